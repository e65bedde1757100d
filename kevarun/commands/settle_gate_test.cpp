#include "kevarun/commands/settle_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kevarun {
namespace {

using std::chrono::seconds;

/// What happens to the file at one instant: something the folder watch sees
/// (a writer of any user), a change only its size shows (a writer the watch
/// cannot see), or a look of the gate with what it must say.
enum class GateStep {
  open,
  write,
  closeAfterWrite,
  closeWithoutWrite,
  /// Renamed into the folder from one outside the watch.
  arrive,
  /// Written aside under "A.tmp" by a writer that holds it open, then
  /// renamed to "A.TXT" while still open.
  renameFromAside,
  /// Grows by a byte without an event (a network mount, or no watch).
  grow,
  look,
};

struct GateRow {
  std::int64_t atMs;
  GateStep step;
  bool ready = false;  // for GateStep::look
};

struct GateCase {
  const char* name;
  std::vector<GateRow> rows;
  int settleMs = 1000;
};

/// The watch's view and the gate over a virtual clock, for the file "A.TXT".
TEST(SettleGate, FileIsReadyOnlyOnceItsWritersAreDoneAndTheSettleTimeHasPassed) {
  using enum GateStep;
  const GateCase cases[] = {
      {"seen open and not closed: not ready however long, written or not",
       {{0, open},
        {9000, look, false},
        {9000, write},
        {20000, look, false},
        {20000, closeAfterWrite},
        {20999, look, false},
        {21000, look, true}}},
      {"closed between pieces: the close of the last piece counts",
       {{0, open},
        {0, write},
        {100, closeAfterWrite},
        {600, look, false},
        {700, open},
        {700, write},
        {700, closeAfterWrite},
        {1100, look, false},
        {1699, look, false},
        {1700, look, true}}},
      {"closed, then opened again within the settle time and held",
       {{0, open},
        {0, write},
        {100, closeAfterWrite},
        {700, open},
        {1100, look, false},
        {5000, look, false},
        {5000, write},
        {5000, closeAfterWrite},
        {5999, look, false},
        {6000, look, true}}},
      {"closed, then opened again without writing: the last close counts",
       {{0, open},
        {0, write},
        {100, closeAfterWrite},
        {600, open},
        {900, closeWithoutWrite},
        {1100, look, false},
        {1899, look, false},
        {1900, look, true}}},
      {"changed after its close: not ready until closed again",
       {{0, open},
        {0, write},
        {100, closeAfterWrite},
        {400, write},
        {1100, look, false},
        {9000, look, false},
        {9000, closeAfterWrite},
        {10000, look, true}}},
      {"a reader's close ends no writing",
       {{0, open},
        {0, write},
        {100, open},
        {200, closeWithoutWrite},
        {5000, look, false},
        {5000, closeAfterWrite},
        {6000, look, true}}},
      {"written aside and renamed in while its writer holds it",
       {{0, renameFromAside},
        {100, look, false},
        {2000, write},
        {2000, closeAfterWrite},
        {2999, look, false},
        {3000, look, true}}},
      {"renamed in whole from outside the watch: settles from its arrival",
       {{0, arrive}, {999, look, false}, {1000, look, true}}},
      {"present at start-up: unchanged for the settle time",
       {{0, look, false}, {999, look, false}, {1000, look, true}}},
      {"present at start-up and growing unseen: each change starts over",
       {{0, look, false},
        {500, grow},
        {500, look, false},
        {1499, look, false},
        {1500, look, true}}},
      {"present at start-up, written after the watch began: waits for the close",
       {{0, look, false},
        {100, write},
        {5000, look, false},
        {5000, closeAfterWrite},
        {5999, look, false},
        {6000, look, true}}},
      {"no settle time: ready at the close",
       {{0, open}, {0, look, false}, {0, closeAfterWrite}, {0, look, true}},
       0},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::loop::VirtualClock clock;
    FolderActivity activity(clock);
    SettleGate gate(clock, c.settleMs);
    std::uint64_t size = 10;
    for (const GateRow& row : c.rows) {
      if (row.atMs > clock.nowMs()) clock.advance(row.atMs - clock.nowMs());
      SCOPED_TRACE(row.atMs);
      switch (row.step) {
        case open:
          activity.opened("A.TXT");
          break;
        case write:
          activity.changed("A.TXT");
          ++size;
          break;
        case closeAfterWrite:
          activity.closed("A.TXT", true);
          break;
        case closeWithoutWrite:
          activity.closed("A.TXT", false);
          break;
        case arrive:
          activity.arrived("A.TXT");
          break;
        case renameFromAside:
          activity.opened("A.tmp");
          activity.changed("A.tmp");
          activity.renamed("A.tmp", "A.TXT");
          break;
        case grow:
          ++size;
          break;
        case look: {
          const FileSighting seen{size, platform::winpath::FileTimePoint(seconds(1)), 7, 42};
          EXPECT_EQ(row.ready, gate.settled("A.TXT", seen, activity.find("A.TXT")));
          break;
        }
      }
    }
  }
}

TEST(SettleGate, FileUnseenByTheWatchAndHeldOpenForWritingStartsItsSettleTimeAgain) {
  platform::loop::VirtualClock clock;
  SettleGate gate(clock, 1000);
  const FileSighting seen{10, platform::winpath::FileTimePoint(seconds(1)), 7, 42};
  EXPECT_FALSE(gate.settled("A.TXT", seen, std::nullopt));
  clock.advance(1000);
  EXPECT_TRUE(gate.settled("A.TXT", seen, std::nullopt));
  gate.held("A.TXT");  // a process of this user still writes it (/proc)
  EXPECT_FALSE(gate.settled("A.TXT", seen, std::nullopt));
  clock.advance(1000);
  EXPECT_TRUE(gate.settled("A.TXT", seen, std::nullopt));

  // A file gone from the listing is forgotten: back, it starts anew.
  gate.keepOnly({"B.TXT"});
  EXPECT_FALSE(gate.settled("A.TXT", seen, std::nullopt));
}

}  // namespace
}  // namespace kevarun
