/*
 * Tries TerminalEchoOff on a pseudo-terminal, then on a pipe and on descriptor -1, where it must
 * stay inactive.
 */
#include "platform/forms/terminal_echo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace platform::forms {
namespace {

bool echoes(int fd) {
  termios settings{};
  EXPECT_EQ(0, ::tcgetattr(fd, &settings));
  return (settings.c_lflag & ECHO) != 0;
}

TEST(TerminalEchoOff, ATerminalEchoesAgainWhenItGoes) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // Both calls must precede opening the other end.
  ASSERT_EQ(0, ::grantpt(master));
  ASSERT_EQ(0, ::unlockpt(master));
  int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_TRUE(echoes(terminal));
  {
    // The inner block ends the object's life, so the check after it sees the restored settings.
    TerminalEchoOff hidden(terminal);
    EXPECT_TRUE(hidden.active());
    EXPECT_FALSE(echoes(terminal));
  }
  EXPECT_TRUE(echoes(terminal));
  ::close(terminal);
  ::close(master);
}

TEST(TerminalEchoOff, APipeIsLeftAlone) {
  int pipeEnds[2];
  ASSERT_EQ(0, ::pipe(pipeEnds));
  TerminalEchoOff hidden(pipeEnds[0]);
  EXPECT_FALSE(hidden.active());
  TerminalEchoOff none(-1);
  EXPECT_FALSE(none.active());
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

}  // namespace
}  // namespace platform::forms
