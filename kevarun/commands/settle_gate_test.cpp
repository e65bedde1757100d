#include "kevarun/commands/settle_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kevarun {
namespace {

using std::chrono::seconds;

/// One look at the file: when, what it was, and what the gate says.
struct Look {
  std::int64_t atMs;
  std::uint64_t size;
  int mtimeSeconds;
  bool writerDone;
  bool settled;
};

struct Case {
  const char* name;
  int settleMs;
  std::vector<Look> looks;
};

FileSighting sighting(const Look& look) {
  return {look.size, platform::winpath::FileTimePoint(seconds(look.mtimeSeconds)), 7, 42};
}

TEST(SettleGate, AFileIsTakenOnceItsWriterIsDoneOrItStoppedChangingForTheSettleTime) {
  const Case cases[] = {
      {"unchanged for the settle time",
       1000,
       {{0, 10, 1, false, false}, {999, 10, 1, false, false}, {1000, 10, 1, false, true}}},
      {"growing over four ticks, then still",
       1000,
       {{0, 10, 1, false, false},
        {500, 20, 2, false, false},
        {1000, 30, 3, false, false},
        {1500, 40, 4, false, false},
        {2000, 40, 4, false, false},
        {2500, 40, 4, false, true}}},
      {"a new modification time alone restarts it",
       1000,
       {{0, 10, 1, false, false},
        {800, 10, 2, false, false},
        {1700, 10, 2, false, false},
        {1800, 10, 2, false, true}}},
      {"the writer's close counts at once", 1000, {{0, 10, 1, true, true}}},
      {"no settle time", 0, {{0, 10, 1, false, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::loop::VirtualClock clock;
    SettleGate gate(clock, c.settleMs);
    for (const Look& look : c.looks) {
      clock.advance(look.atMs - clock.nowMs());
      SCOPED_TRACE(look.atMs);
      EXPECT_EQ(look.settled, gate.settled("A.TXT", sighting(look), look.writerDone));
    }
  }
}

TEST(SettleGate, AFileHeldOpenForWritingStartsItsSettleTimeAgain) {
  platform::loop::VirtualClock clock;
  SettleGate gate(clock, 1000);
  const FileSighting seen = sighting({0, 10, 1, false, false});
  EXPECT_FALSE(gate.settled("A.TXT", seen, false));
  clock.advance(1000);
  EXPECT_TRUE(gate.settled("A.TXT", seen, false));
  gate.held("A.TXT");  // a process still writes it
  EXPECT_FALSE(gate.settled("A.TXT", seen, false));
  clock.advance(1000);
  EXPECT_TRUE(gate.settled("A.TXT", seen, false));

  // A file gone from the listing is forgotten: back, it starts anew.
  gate.keepOnly({"B.TXT"});
  EXPECT_FALSE(gate.settled("A.TXT", seen, false));
}

}  // namespace
}  // namespace kevarun
