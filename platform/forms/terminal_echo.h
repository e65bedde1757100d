#pragma once
// Typing that the terminal does not show: while a TerminalEchoOff lives,
// what is typed on the terminal of its file descriptor is not echoed (a
// password asked on the terminal); its settings come back when it goes. A
// file descriptor that is no terminal is left alone, so that input from a
// file or a pipe reads as before.

#include <memory>

namespace platform::forms {

class TerminalEchoOff {
 public:
  explicit TerminalEchoOff(int fd);
  ~TerminalEchoOff();
  TerminalEchoOff(const TerminalEchoOff&) = delete;
  TerminalEchoOff& operator=(const TerminalEchoOff&) = delete;

  /// Whether the echo was turned off (the descriptor is a terminal).
  bool active() const { return saved_ != nullptr; }

 private:
  struct Saved;
  int fd_;
  std::unique_ptr<Saved> saved_;  // the settings to restore; null when untouched
};

}  // namespace platform::forms
