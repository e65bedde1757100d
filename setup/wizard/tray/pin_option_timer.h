#pragma once
// `PinOptionTimer` of the hidden main form: every 100 ms, from the first
// queued shortcut to the end of the run on Windows 8 (6.2) and later, gives
// each shortcut of the pin queue that exists by now the start pin option
// "no pin on install" and takes it off the queue; a shortcut that does not
// exist yet waits for a later tick. Before Windows 8 the timer switches
// itself off at its first tick and the queue stays as it is.
//
// Threads: the timer runs on the loop's thread; the interpreter (any
// thread) adds to the queue under ScriptEngineGlobals::pinQueueLock. The
// queue is copied under the lock and the shortcuts are written outside it.

#include <string_view>

#include "platform/loop/event_loop.h"
#include "platform/machine/os_facts.h"
#include "setup/interpreter/pin_option_timer.h"

namespace setup {
struct ScriptEngineGlobals;
class ShortcutPinning;
class FileHelpers;
}  // namespace setup

namespace setup::wizard {

inline constexpr int kPinOptionInterval = 100;

class PinOptionTimer : public PinOptionTimerPort {
 public:
  /// Everything must outlive the timer.
  PinOptionTimer(platform::loop::EventLoop& loop, ScriptEngineGlobals& globals,
                 ShortcutPinning& pinning, FileHelpers& fileHelpers,
                 platform::machine::OsFacts facts);

  void EnablePinOptionTimer() override { timer_.setEnabled(true); }
  bool enabled() const { return timer_.enabled(); }
  /// `PinOptionTimerTimer`: one tick.
  void PinOptionTimerTimer();

 private:
  ScriptEngineGlobals& globals_;
  ShortcutPinning& pinning_;
  FileHelpers& fileHelpers_;
  platform::machine::OsFacts facts_;
  platform::loop::Timer timer_;
};

}  // namespace setup::wizard
