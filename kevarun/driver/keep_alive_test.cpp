/*
 * Drives the keep-alive state machine with hand-picked times instead of a clock, so each boundary
 * is checked to the millisecond. The cases cover a peer not yet heard, the run of pings up to the
 * verdict, a restart on new signs of life, early pings, and the watch reset or switched off.
 */
#include "kevarun/driver/keep_alive.h"

#include <gtest/gtest.h>

namespace kevarun::driver {
namespace {

using Action = KeepAlive::Action;

TEST(KeepAlive, AnUnheardPeerIsNeverPingedNorDead) {
  KeepAlive watch({1000, 3000});
  EXPECT_FALSE(watch.nextDueMs());
  EXPECT_EQ(Action::kNone, watch.poll(1'000'000));
}

TEST(KeepAlive, PingsAQuietPeerThenGivesItUpOnce) {
  KeepAlive watch({1000, 3500});
  watch.heard(100);
  EXPECT_EQ(1100, watch.nextDueMs());
  EXPECT_EQ(Action::kNone, watch.poll(1099));
  EXPECT_EQ(Action::kPing, watch.poll(1100));
  EXPECT_EQ(Action::kNone, watch.poll(1100));
  EXPECT_EQ(2100, watch.nextDueMs());
  EXPECT_EQ(Action::kPing, watch.poll(2100));
  EXPECT_EQ(Action::kPing, watch.poll(3100));
  // Another ping would be due at 4100, after the verdict at 100 + 3500 = 3600, so the verdict is
  // next.
  EXPECT_EQ(3600, watch.nextDueMs());
  EXPECT_EQ(Action::kNone, watch.poll(3599));
  EXPECT_EQ(Action::kDead, watch.poll(3600));
  EXPECT_FALSE(watch.nextDueMs());
  EXPECT_EQ(Action::kNone, watch.poll(99'999));
  // Heard again: watched again.
  watch.heard(100'000);
  EXPECT_EQ(Action::kDead, watch.poll(103'500));
}

TEST(KeepAlive, EachSignOfLifeStartsTheWatchOver) {
  KeepAlive watch({1000, 3000});
  watch.heard(0);
  EXPECT_EQ(Action::kPing, watch.poll(1000));
  watch.heard(1500);
  EXPECT_EQ(Action::kNone, watch.poll(2499));
  EXPECT_EQ(Action::kPing, watch.poll(2500));
  EXPECT_EQ(Action::kPing, watch.poll(3500));
  EXPECT_EQ(Action::kNone, watch.poll(4499));
  // The ping at 3500 moved the next one to 4500, the same moment as the verdict at 1500 + 3000.
  // poll() checks for death first, so kDead wins.
  EXPECT_EQ(Action::kDead, watch.poll(4500));
}

TEST(KeepAlive, APingMayGoEarlyTheVerdictComesOnTime) {
  KeepAlive watch({1000, 3500});
  watch.heard(0);
  EXPECT_TRUE(watch.pingNext());
  // 700 + 250 = 950 falls short of the ping due at 1000; 800 + 250 = 1050 reaches it.
  EXPECT_EQ(Action::kNone, watch.poll(700, 250));
  EXPECT_EQ(Action::kPing, watch.poll(800, 250));
  EXPECT_EQ(1800, watch.nextDueMs());  // a period after the early ping
  EXPECT_EQ(Action::kPing, watch.poll(1600, 250));
  EXPECT_EQ(Action::kPing, watch.poll(2400, 250));
  EXPECT_EQ(Action::kPing, watch.poll(3200, 250));
  EXPECT_FALSE(watch.pingNext());  // the next ping would come after the verdict
  EXPECT_EQ(3500, watch.nextDueMs());
  EXPECT_EQ(Action::kNone, watch.poll(3499, 250));
  EXPECT_EQ(Action::kDead, watch.poll(3500, 250));
}

TEST(KeepAlive, ResetAndSwitchedOff) {
  KeepAlive watch({1000, 3000});
  watch.heard(0);
  watch.reset();
  EXPECT_EQ(Action::kNone, watch.poll(10'000));
  KeepAlive off({1000, 0});
  // With deadAfterMs at 0, heard() leaves the peer marked as unheard, so nothing ever falls due.
  off.heard(0);
  EXPECT_FALSE(off.nextDueMs());
  EXPECT_EQ(Action::kNone, off.poll(10'000));
}

}  // namespace
}  // namespace kevarun::driver
