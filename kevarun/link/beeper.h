#pragma once
// The local beep: the operator's attention when the register needs a hand
// (paper, cover, a busy or switched-off register). The sound itself goes
// through a Beeper, so that a run on a terminal rings its bell, a run
// without one stays quiet, and a test counts the beeps.

#include "platform/loop/event_loop.h"

namespace kevarun {

/// One system beep. Loop thread only.
class Beeper {
 public:
  virtual ~Beeper() = default;
  virtual void beep() = 0;
};

/// Rings the bell of the terminal on `fd` (standard error by default) when
/// `fd` is a terminal; otherwise does nothing. Never fails.
class TerminalBeeper final : public Beeper {
 public:
  explicit TerminalBeeper(int fd = 2) : fd_(fd) {}
  void beep() override;

 private:
  int fd_;
};

/// A beeper that makes no sound.
class SilentBeeper final : public Beeper {
 public:
  void beep() override {}
};

/// `TRIPLOBEEP`: beep, 180 ms, beep, 180 ms, beep. The pauses block the
/// thread: nothing is dispatched while the beeps sound (with a virtual clock
/// the clock moves on by 360 ms).
void TRIPLOBEEP(Beeper& beeper, platform::loop::EventLoop& loop);

}  // namespace kevarun
