#pragma once
// The journal of one native run: the undo entries the run recorded, in the
// file before the change each covers, so that a run killed half-way can be
// taken back by the next run of the product. One line per event, one append
// each (no flush to the platter: what the kernel holds survives the
// process), 8-bit comma text ending with CR LF:
//   E,<inverse>,<data>,<weight>,<bitness>   an undo entry of this run
//   D                                        the last entry is dropped
//   R,<i>                                    the rollback took back entry i
//   B,<log base>                             an uninstall of that log began
//   U,<i>                                    the uninstall took back entry i
//   C                                        that uninstall was carried out whole
// It lies beside the product's undo log, `<log base>.native.journal.log`,
// with the kept copies of what the run's changes replaced,
// `<log base>.kept.<N>`.
//
// A live run holds its journal open with a sharing lock; the next run takes
// over a journal only when it can have it exclusively, so never while the
// run that writes it is alive.
//
// Threads: written by the native job's thread while the main thread waits,
// and by the main thread between jobs; never both at once.

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "setup/engines/undo/native_undo_log.h"

namespace platform::winpath {
class FileSystem;
class OpenFile;
}  // namespace platform::winpath

namespace setup {

inline constexpr std::string_view kNativeJournalSuffix = ".native.journal.log";

/// What a journal holds.
struct NativeJournalContents {
  /// The entries recorded and not dropped, oldest first.
  NativeLogSet entries;
  /// Entries (by index in `entries`) the rollback already took back.
  std::set<std::size_t> rolledBack;
  /// Entries of the uninstalled log (by line) the uninstall took back.
  std::set<std::size_t> uninstalled;
  bool uninstallBegun = false;
  /// The log base the uninstall replayed.
  std::string uninstallBase;
  bool uninstallDone = false;
  bool empty() const { return entries.size() == 0 && !uninstallBegun; }
};

class NativeRunJournal {
 public:
  /// `files` must outlive the journal.
  explicit NativeRunJournal(platform::winpath::FileSystem& files) : files_(files) {}
  ~NativeRunJournal();
  NativeRunJournal(const NativeRunJournal&) = delete;
  NativeRunJournal& operator=(const NativeRunJournal&) = delete;

  static std::string pathFor(std::string_view logBase) {
    return std::string(logBase) + std::string(kNativeJournalSuffix);
  }

  /// Opens (creating) the journal at `path` for appending and holds it; its
  /// folder must exist. Another journal held is closed first. Throws the
  /// FileError (32 while another live run holds it).
  void open(const std::string& path);
  bool isOpen() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

  /// One undo entry; throws the FileError (the change it covers must then
  /// not be made).
  void appendEntry(std::string_view inverse, std::string_view data, std::string_view weight,
                   std::string_view bitness);
  /// Throws the FileError.
  void appendDrop();
  /// Progress of a replay: best effort, as a replay must need no new disk
  /// space (an entry taken back twice is harmless for all but the counts).
  void appendRolledBack(std::size_t index) noexcept;
  void appendUninstalled(std::size_t index) noexcept;
  void appendUninstallBegun(std::string_view logBase) noexcept;
  void appendUninstallDone() noexcept;
  /// As appendRolledBack and appendUninstalled for an entry whose taking
  /// back is harmless twice: the mark waits to go out in one write with the
  /// next line, at close, or once a few kilobytes wait. A killed replay
  /// then takes back a few such entries again.
  void holdRolledBack(std::size_t index) noexcept;
  void holdUninstalled(std::size_t index) noexcept;

  /// Lets the journal go and deletes it (best effort).
  void remove() noexcept;
  /// Lets it go, the file kept.
  void close() noexcept;

  /// Reads a journal; nothing when the file does not exist. A line that
  /// cannot be read (a cut last line of a killed run) ends the reading.
  static std::optional<NativeJournalContents> read(platform::winpath::FileSystem& files,
                                                   std::string_view path);
  static NativeJournalContents parse(std::string_view text);
  /// The journal a killed run left at `path`, taken over (held exclusively,
  /// appends go to its end): nothing when there is none; throws the
  /// FileError 32 while the run that writes it is alive.
  std::optional<NativeJournalContents> takeOver(const std::string& path);

 private:
  void appendLine(const std::string& line);
  void appendQuietly(const std::string& line) noexcept;
  void hold(const std::string& line) noexcept;

  platform::winpath::FileSystem& files_;
  std::string path_;
  std::unique_ptr<platform::winpath::OpenFile> file_;
  std::string held_;  // marks held back, each ending with CR LF
};

}  // namespace setup
