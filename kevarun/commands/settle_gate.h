#pragma once
// When a command file may be taken: only once its writer is done with it.
// The shop software writes a file in pieces, and on Linux nothing keeps a
// reader out meanwhile (on Windows the writer's share mode did), so a file
// taken too early runs cut short: its last lines (the payment of a receipt)
// would be lost.
//
// Where the folder watch saw the file (folder_activity.h), it is ready when
// no writer holds it open, nothing was written since its last close after
// writing, and the settle time (`SettleTime`) has passed since that close and
// every later change: a writer that closes between pieces and opens again
// within the settle time is still writing.
//
// Where the watch saw nothing of it (a file present at start-up, a folder
// without a watch such as a network mount), it is ready once it has been
// seen with the same size, modification time and identity for the settle
// time. There the settle time is the only guard against a writer that holds
// the file open without writing: the caller also asks /proc, which shows the
// writers of this user (of every user for root), and calls held() for a
// file one of them holds.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kevarun/commands/folder_activity.h"
#include "platform/loop/clock.h"
#include "platform/winpath/file_info.h"

namespace kevarun {

/// What the gate compares between two sightings of a file.
struct FileSighting {
  std::uint64_t size = 0;
  platform::winpath::FileTimePoint lastWriteTime;
  std::uint64_t volume = 0;
  std::uint64_t fileIndex = 0;
  bool operator==(const FileSighting&) const = default;

  static FileSighting of(const platform::winpath::FileInfo& info) {
    return {info.size, info.lastWriteTime, info.volume, info.fileIndex};
  }
};

/// Loop thread only. The clock must outlive the gate.
class SettleGate {
 public:
  SettleGate(const platform::loop::Clock& clock, int settleMs)
      : clock_(clock), settleMs_(settleMs) {}
  void setSettleMs(int ms) { settleMs_ = ms; }

  /// Whether the file `key` (its name), seen now as `seen`, may be taken as
  /// far as its writers go: by `activity` when the watch saw it, otherwise
  /// once it has been seen unchanged for the settle time (a settle time of 0
  /// takes it at its first sighting). The caller then asks whether a process
  /// holds it open for writing, and calls held() when one does.
  bool settled(const std::string& key, const FileSighting& seen,
               const std::optional<NameActivity>& activity);
  /// A process holds `key` open for writing: its settle time starts again.
  void held(const std::string& key);
  /// Forgets every file but `keys` (the ones the last listing found).
  void keepOnly(const std::vector<std::string>& keys);

 private:
  struct Sighting {
    FileSighting state;
    std::int64_t sinceMs = 0;
  };

  const platform::loop::Clock& clock_;
  int settleMs_;
  std::map<std::string, Sighting> seen_;
};

}  // namespace kevarun
