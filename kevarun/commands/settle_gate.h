#pragma once
// When a command file may be taken: only once its writer is done with it.
// The shop software writes a file in pieces, and on Linux nothing keeps a
// reader out meanwhile (on Windows the writer's share mode did), so a file
// taken too early runs cut short: its last lines (the payment of a receipt)
// would be lost.
//
// A file is ready when no process holds it open for writing and either
//  - the folder showed that its writer closed it (or moved it in) after its
//    last change, or
//  - it was seen with the same size, modification time and identity for
//    the settle time (`SettleTime`): a file present at start-up, or on a
//    network mount whose writer the folder watch and /proc cannot see.
// A file seen held open for writing starts its settle time again.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

  /// Whether the file `key` (its path), seen now as `seen`, may be taken as
  /// far as its changes go: at once when `writerDone`; otherwise once it has
  /// been seen unchanged for the settle time (a settle time of 0 takes it at
  /// its first sighting). The caller then asks whether a process holds it
  /// open for writing, and calls held() when one does.
  bool settled(const std::string& key, const FileSighting& seen, bool writerDone);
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
