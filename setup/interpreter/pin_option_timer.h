#pragma once
// The timer of the hidden main form that gives each shortcut of the
// no-pin-on-install list (ScriptEngineGlobals::pinQueue, under its lock) the
// start pin option "no pin on install" once the shortcut exists (Windows 6.2
// or later). Main thread only.

namespace setup {

class PinOptionTimerPort {
 public:
  virtual ~PinOptionTimerPort() = default;

  /// Switches the 100 ms `PinOptionTimer` on.
  virtual void EnablePinOptionTimer() = 0;
};

}  // namespace setup
