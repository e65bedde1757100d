/*
 * Switches off a terminal's echo for an object's lifetime; saved_ is filled only after the change
 * succeeds, so the destructor restores nothing otherwise.
 */
#include "platform/forms/terminal_echo.h"

#include <termios.h>
#include <unistd.h>

namespace platform::forms {

struct TerminalEchoOff::Saved {
  termios settings;
};

TerminalEchoOff::TerminalEchoOff(int fd) : fd_(fd) {
  if (fd < 0 || !::isatty(fd)) return;
  auto saved = std::make_unique<Saved>();
  if (::tcgetattr(fd, &saved->settings) != 0) return;
  termios quiet = saved->settings;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
  // TCSAFLUSH also discards input typed but not yet read.
  if (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0) return;
  saved_ = std::move(saved);
}

TerminalEchoOff::~TerminalEchoOff() {
  if (saved_) ::tcsetattr(fd_, TCSAFLUSH, &saved_->settings);
}

}  // namespace platform::forms
