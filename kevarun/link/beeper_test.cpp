/*
 * Checks the rhythm of the triple beep on a virtual clock, and the terminal bell against a real
 * pipe and a pseudo-terminal.
 */
#include "kevarun/link/beeper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/loop/loop_test_util.h"

namespace kevarun {
namespace {

/// Notes the virtual time of each beep.
class ClockedBeeper : public Beeper {
 public:
  explicit ClockedBeeper(platform::loop::VirtualLoop& bench) : bench_(bench) {}
  void beep() override { times.push_back(bench_.now()); }
  std::vector<std::int64_t> times;

 private:
  platform::loop::VirtualLoop& bench_;
};

TEST(TripleBeep, ThreeBeeps180msApartWithoutDispatching) {
  platform::loop::VirtualLoop bench;
  ClockedBeeper beeper(bench);
  bool timerRan = false;
  // Due at 100 ms, within the first pause. It must still not have run at 360 ms, which shows that
  // the pauses dispatch nothing.
  platform::loop::Timer due(
      bench.loop, [&] { timerRan = true; }, 100, true);

  TRIPLOBEEP(beeper, bench.loop);

  EXPECT_EQ((std::vector<std::int64_t>{0, 180, 360}), beeper.times);
  EXPECT_FALSE(timerRan);
}

TEST(TerminalBeeper, RingsOnlyOnATerminal) {
  int pipeFds[2];
  ASSERT_EQ(0, pipe(pipeFds));
  TerminalBeeper(pipeFds[1]).beep();
  // With the write end closed, read returns 0 for an empty pipe instead of blocking.
  close(pipeFds[1]);
  char c;
  EXPECT_EQ(0, read(pipeFds[0], &c, 1));
  close(pipeFds[0]);

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(0, grantpt(master));
  ASSERT_EQ(0, unlockpt(master));
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  TerminalBeeper(slave).beep();
  // Room for more than one byte, so a second bell would show up in n.
  std::string got(8, '\0');
  ssize_t n = read(master, got.data(), got.size());
  close(slave);
  close(master);
  ASSERT_EQ(1, n);
  EXPECT_EQ('\a', got[0]);
}

}  // namespace
}  // namespace kevarun
