#include "kevarun/link/beeper.h"

#include <unistd.h>

namespace kevarun {

namespace {
constexpr int kPauseMs = 180;
}  // namespace

void TerminalBeeper::beep() {
  if (!isatty(fd_)) return;
  const char bell = '\a';
  // A bell that cannot be written is no failure: the beep is a courtesy.
  [[maybe_unused]] ssize_t written = write(fd_, &bell, 1);
}

void TRIPLOBEEP(Beeper& beeper, platform::loop::EventLoop& loop) {
  beeper.beep();
  loop.sleep(kPauseMs);
  beeper.beep();
  loop.sleep(kPauseMs);
  beeper.beep();
}

}  // namespace kevarun
