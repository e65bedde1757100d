#pragma once
// The native engine's undo log. Before each change a native action makes to
// the machine, it records the action that takes the change back; the
// pending entries are appended to four parallel line files in the installer
// cache; the uninstall and the rollback replay them backwards.
//
// The four files of a log base B: B.native.elements.log (the undo action),
// B.native.data.log (its items as comma text), B.native.weight.log (its
// progress weight) and B.native.bitness.log (the platform string when it was
// recorded). Line i of each belongs to entry i, oldest first; every line
// ends with CR LF; 8-bit text. A set is complete when all four exist.
//
// The files never get out of step: a flush opens or creates all four before
// it writes, and on any failure leaves the four as they were (removing a
// file it created, cutting back one it appended to) and keeps the pending
// entries; an entry that holds a line break is refused when it is recorded.
// Readers of the replay refuse a set whose files hold different numbers of
// lines (ReadNativeLogSet).
//
// Threads: the pending entries are written by the native engine's job while
// the main thread waits for it, and read by the main thread between jobs.
// A job records and drops through its publish (platform/loop/job.h), so an
// abandoned job's late entry is dropped and it stops there.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "setup/interpreter/native_log_services.h"

namespace platform::loop {
class Job;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

class InstallerCache;
class InstallerProducts;
class NativeRunJournal;
class RegistryHelpers;
class ScriptVariables;
class Wow64;
struct PendingUndoLists;

inline constexpr std::array<std::string_view, 4> kNativeLogSuffixes = {
    ".native.elements.log", ".native.data.log", ".native.weight.log", ".native.bitness.log"};

/// The four file names of a log base, in the order elements, data, weight,
/// bitness.
std::array<std::string, 4> nativeLogFiles(std::string_view base);

/// Writes the four files of a log set so that a process killed on the way
/// leaves the old set or the new one whole: the new files are written
/// beside the set, a commit mark follows, then each replaces its file.
/// The mark names `journal`, the journal whose replay the new set follows
/// (its marks of entries taken back no longer count once the set is in).
/// Throws the FileError of a file that cannot be written (the set stands).
void writeNativeLogSet(platform::winpath::FileSystem& files, std::string_view base,
                       const std::array<const std::vector<std::string>*, 4>& lines,
                       std::string_view journal = {});
/// Finishes the write a kill cut short after its commit mark (giving back
/// the journal the mark names), or drops the new files of one cut short
/// before it (""). ReadNativeLogSet does it first.
std::string settleNativeLogSet(platform::winpath::FileSystem& files, std::string_view base);

/// A damaged or incomplete log set, or an entry that cannot be kept in one.
class NativeLogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One log set as lines, entry i at line i of each.
struct NativeLogSet {
  std::vector<std::string> elements;
  std::vector<std::string> data;
  std::vector<std::string> weights;
  std::vector<std::string> bitness;
  std::size_t size() const { return elements.size(); }
};

/// Reads a complete set for a replay. Throws NativeLogError when a file is
/// missing or the files hold different numbers of lines (the set is then out
/// of step and no entry can be trusted to belong to its neighbours).
NativeLogSet ReadNativeLogSet(platform::winpath::FileSystem& files, std::string_view base);

/// The same, after a write a kill cut short is settled; no set at all, or
/// what a removal killed half-way left of a set taken back whole (some of
/// its files, all empty), reads as no entry.
NativeLogSet ReadNativeLogSetOrNone(platform::winpath::FileSystem& files, std::string_view base);

/// The items of an entry's data line for the replay of the entries whose data
/// is itself one comma text: as long as the list holds exactly one item, that
/// item is read again as comma text; it stops when an item reads back as
/// itself, and after kMaxUnwrapPasses passes.
std::vector<std::string> UnwrapEntryItems(std::string_view dataLine);
inline constexpr int kMaxUnwrapPasses = 8;

/// The held copy of a log set (`HeldNativeLog`), kept while the installer
/// cache folder that holds it is deleted and rebuilt.
struct HeldNativeLog {
  std::string base;
  std::array<std::vector<std::string>, 4> lines;
};

class NativeUndoLog : public NativeLogServices {
 public:
  /// Everything must outlive the log; `products` may be null (no Windows
  /// Installer: product state unknown).
  NativeUndoLog(ScriptVariables& variables, PendingUndoLists& pending,
                platform::winpath::FileSystem& files, RegistryHelpers& registry, const Wow64& wow64,
                InstallerCache& cache, InstallerProducts* products = nullptr);
  ~NativeUndoLog() override;

  /// `RecordNativeUndo`: appends the undo entry of the forward action about
  /// to run, unless NATIVE_LOGGING is "FALSE". "Write Registry" keeps root,
  /// key and value name of its comma-text data and lists the key levels that
  /// do not exist yet (deepest first; weight 512 + 512 per level); "Create
  /// Folder" lists the folder levels that do not exist yet (1024 per level)
  /// and records nothing when the folder exists; the other actions keep
  /// their data as one item with their fixed weight. Throws
  /// std::invalid_argument for a name that is no forward action and
  /// NativeLogError for an entry that would hold a line break. From a job,
  /// pass the job: an abandoned job records nothing and stops (JobStopped).
  void RecordNativeUndo(std::string_view forwardAction, std::string_view data,
                        platform::loop::Job* job = nullptr);
  /// `DropLastNativeUndo`: removes the last pending entry, unless
  /// NATIVE_LOGGING is "FALSE". Nothing when none is pending.
  void DropLastNativeUndo(platform::loop::Job* job = nullptr);

  /// `FlushNativeLog`: joins the pending entries (this run's) to the log of
  /// `base` (native_entry_merge.h: one entry per target), empties them and
  /// ends the run's journal. When the folder of `base` is missing: with no
  /// entry pending nothing happens, otherwise the folder is made and given
  /// back (with its trailing backslash); "" otherwise. With an existing
  /// folder and nothing pending, missing files are created empty. On a
  /// file error the set is left as it was, the entries stay pending, and the
  /// platform::winpath::FileError is raised; a damaged set raises
  /// NativeLogError.
  std::string FlushNativeLog(std::string_view base) override;
  /// After a done install: the run's entries join the product's log, as
  /// FlushNativeLog(GetNativeLogBase()) does. When the product's older
  /// revision left its log (NATIVE_OLDLOG, see olderLogToJoin) and the log
  /// in force is this revision's own or that one, the older log is taken
  /// over: its entries come first (they hold what stood there before the
  /// product came), its kept copies are copied beside this revision's log,
  /// the whole is written at this revision's base in one step, and then the
  /// older log's files go. Gives back the older log's folder (with its
  /// trailing backslash) when it was taken over, else "". A failure leaves
  /// both logs as they were and the entries pending, and raises the error.
  std::string FlushInstalledNativeLog() override;
  /// NATIVE_OLDLOG when it names a complete log of this product in the
  /// cache folder of another revision (a folder named by a revision code
  /// right below a cache root, not a link), else nothing.
  std::optional<std::string> olderLogToJoin();

  /// <cache root><REVISIONCODE>\<PRODUCTCODE>: the product's own log base,
  /// beside which the run's journal and kept copies lie.
  std::string defaultLogBase();
  /// The run's journal, opened (its cache folder made, never through a
  /// link) at the first entry.
  NativeRunJournal& journal() { return *journal_; }
  /// Opens the journal when it is not yet; throws what keeps it from being
  /// written.
  void ensureJournal();
  /// A free name in the cache folder for a kept copy of what a change
  /// replaces (made by the caller, by a rename). Opens the journal.
  std::string newKeptPath();
  /// Whether the product's undo log already holds an entry `inverse` for
  /// `item` (a count the product already holds is not raised again).
  bool productLogCovers(std::string_view inverse, std::string_view item);
  /// This run's entries (pending), oldest first.
  NativeLogSet pendingSet() const;
  void clearPending();
  /// Deletes kept copies no entry needs any more (best effort).
  void deleteKept(const std::vector<std::string>& kept);
  /// The run's entries are taken back or joined to the log: the journal
  /// goes, and the cache folder levels it made when they are empty.
  void endRun();

  /// `LoadNativeLog`: holds the four files at the current log base.
  void LoadNativeLog() override;
  /// `SaveNativeLog`: writes the held files back to their base (making its
  /// folder), all four or none, and lets them go. Nothing when none is held.
  /// A failure raises the file error and keeps the held copy.
  void SaveNativeLog() override;
  const std::optional<HeldNativeLog>& heldNativeLog() const { return held_; }

  /// `EnsureNativeLogFiles`: true when the set of `base` is complete. With
  /// `create`, a set of which no file exists is created empty (all four or,
  /// on a failure, none); a partial set stays and gives false. A base with
  /// no folder part gives false.
  bool EnsureNativeLogFiles(std::string_view base, bool create) override;
  /// `NativeLogInstalled`: the set at the current log base is complete and
  /// the product's identity key names a cache folder whose last name is the
  /// revision code.
  bool NativeLogInstalled() override;
  /// `GetProductInstallState`: 5 when NativeLogInstalled, whatever the code;
  /// else the Windows Installer's state of the product (-1 without one).
  int GetProductInstallState(std::string_view productCode) override;
  /// `GetNativeLogBase`: NATIVE_LOGGING when it names a complete set in an
  /// existing folder (and is neither "" nor "FALSE"); otherwise
  /// <cache root><REVISIONCODE>\<PRODUCTCODE>.
  std::string GetNativeLogBase() override;

 private:
  bool loggingOff() const;
  /// The levels of `path` (one trailing backslash removed) that do not
  /// exist yet, deepest first.
  template <typename Exists>
  std::vector<std::string> missingLevels(std::string path, Exists exists) const;
  std::optional<std::string> identityFolder(bool allUsers);

  ScriptVariables& variables_;
  PendingUndoLists& pending_;
  platform::winpath::FileSystem& files_;
  RegistryHelpers& registry_;
  const Wow64& wow64_;
  InstallerCache& cache_;
  InstallerProducts* products_;
  std::optional<HeldNativeLog> held_;
  std::unique_ptr<NativeRunJournal> journal_;
  std::vector<std::string> madeLevels_;
  std::size_t nextKept_ = 0;
  std::optional<std::unordered_set<std::string>> productTargets_;
};

}  // namespace setup
