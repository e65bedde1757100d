#pragma once
// The undo replay (`ReplayNativeLog`): takes back what the native engine
// did by running the entries of the undo log newest first, for the jobs
// "UNINSTALL" (cancellable) and "ROLLBACK" (runs to its end whatever the
// user does). Pending entries are flushed to the log first; each entry runs
// on the platform it was recorded on (its registry view, redirection off);
// every way out puts back the platform, the progress total and
// NATIVE_PROGRESS, and a log folder the replay itself had to make goes
// again with its four files.
//
// Deletions run under the native error prompt: retried while it answers
// retry, an abort ends the replay (0). A file, folder, value or key that is
// already gone counts as removed. Only what the log records as made by
// this product goes: key levels and folder levels the run created, when
// they are empty (a level that is already gone is passed over, so the
// levels above it still go); the text "Set Environment" and "Edit INI
// File" added is cut only where it stands as a whole item.
//
// Threads: the native job's thread only, while the main thread waits.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_types.h"
#include "setup/engines/native/native_spooler.h"
#include "setup/engines/undo/native_undo_log.h"

namespace platform::registry {
class Registry;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

class AssemblyCacheStore;
class DotNetFrameworkFolders;
class EnvironmentBroadcast;
class LockedFiles;
class NativePermissionOverride;
class NativeUndoLog;
class RegistryHelpers;
class RegistryServiceManager;
class ScriptVariables;
class SelfRegistrar;
class SystemLibraries;
class Wow64;

/// What the replay works on; all must outlive it.
/// The folder levels made by the run that an uninstall's replay found still
/// holding something: the target folder keeps the identification tag, which
/// goes after the replay, and with it the levels above (C:\Shop of a target
/// C:\Shop\App) would stay. Once the tag is gone, these go too when empty,
/// deepest first, and nothing else.
class FolderLevelsLeft {
 public:
  /// `files` as the replay sees them; must outlive this.
  explicit FolderLevelsLeft(platform::winpath::FileSystem& files) : files_(files) {}
  void add(std::string folder) { levels_.push_back(std::move(folder)); }
  const std::vector<std::string>& levels() const { return levels_; }
  /// Removes each level that is empty now; failures are passed over.
  void removeEmpty();

 private:
  platform::winpath::FileSystem& files_;
  std::vector<std::string> levels_;
};

struct NativeReplayParts {
  /// The machine's files as the entries name them (through the WOW64
  /// redirection).
  platform::winpath::FileSystem& files;
  /// The files of the undo log itself.
  platform::winpath::FileSystem& logFiles;
  NativeUndoLog& undo;
  NativeEngineState& state;
  Wow64& wow64;
  RegistryHelpers& registry;
  LockedFiles& locked;
  /// Unregisters self-registering files (`RegisterExeServer`, the
  /// registration tool's /u).
  SelfRegistrar& registrar;
  EnvironmentBroadcast& broadcast;
  ScriptVariables& variables;
  /// The permission override (may be null: security left as it is).
  NativePermissionOverride* security = nullptr;
  /// The trace log's append (may be empty).
  std::function<void(std::string_view)> trace;

  /// The stores of the service, ODBC and assembly kinds; an entry whose
  /// store is missing is passed over.
  struct Stores {
    RegistryServiceManager* services = nullptr;
    platform::registry::Registry* registry = nullptr;  // ODBC data sources
    const SystemLibraries* libraries = nullptr;
    AssemblyCacheStore* assemblies = nullptr;
    DotNetFrameworkFolders* dotNetFolders = nullptr;
    /// The product code (an assembly's install reference).
    std::function<std::string()> productCode;
  } stores{};
  /// Where the levels left holding something are noted (may be null).
  FolderLevelsLeft* levelsLeft = nullptr;
  /// The trace log's append of the lines of one change in one write (may
  /// be empty: they go one by one through `trace`).
  std::function<void(const std::vector<std::string>&)> traceLines = {};
};

/// What a run killed half-way left to take back (native_recovery.h): the
/// next replay job takes it in place of its own.
struct NativeReplayRecovery {
  /// An uninstall of the log at `base` to finish; else the killed run's
  /// `entries` to roll back.
  bool uninstall = false;
  std::string base;
  NativeLogSet entries;
  /// What was already taken back (by index).
  std::set<std::size_t> skip;
};

class NativeReplay : public NativeLogReplay {
 public:
  explicit NativeReplay(NativeReplayParts parts) : p_(std::move(parts)) {}

  /// The next ReplayNativeLog finishes this in place of its own work, and
  /// runs to its end whatever the user does.
  void recoverNext(NativeReplayRecovery recovery) { recovery_ = std::move(recovery); }

  /// `ReplayNativeLog`: 1 when every entry was handled, 0 when an abort (or
  /// a cancel while `cancellable`) stopped it early. The uninstall
  /// (`cancellable`) replays the product's log, first joined by this run's
  /// entries; every entry it takes back leaves the log (a stopped uninstall
  /// leaves the rest installed). The rollback replays only this run's own
  /// entries and lets them go; the kept copies it did not give back go.
  /// No log at all replays as an empty one (1). A damaged log (some of its
  /// files missing, files of different lengths, a weight that is no 32-bit
  /// number) raises NativeLogError before anything is changed.
  std::int32_t ReplayNativeLog(TNativeThread& thread, bool cancellable) override;

 private:
  struct Run;
  std::int32_t replayRunEntries(Run& run, const NativeLogSet& log,
                                const std::set<std::size_t>& skip);
  std::int32_t replayProductLog(Run& run, const std::string& base,
                                const std::set<std::size_t>& skipped, bool recovering);
  std::int32_t replayEntries(Run& run, const NativeLogSet& log, const std::set<std::size_t>& skip,
                             const std::function<void(std::size_t, bool harmlessTwice)>& handled);
  NativeLogSet readLogForReplay(const std::string& base);
  /// Rewrites the log at `base` without the `handled` entries; false when it
  /// cannot.
  bool compactLog(const std::string& base, const NativeLogSet& log,
                  const std::vector<char>& handled);
  void runEntry(Run& run, const std::string& name, const std::vector<std::string>& items,
                std::int64_t weight);
  /// Writes `line`, after the lines held for it in the same write.
  void trace(const std::string& line);
  /// Holds `line` back until the next trace line, which tells of the same
  /// change: no change may come between (a line that tells of a change must
  /// be in the file before the next one is made).
  void holdTrace(std::string line);
  /// Writes the lines held back, if any.
  void flushTrace();

  // The kinds.
  void deleteRegistry(Run& run, const std::vector<std::string>& items, std::int64_t weight);
  void deleteFileEntry(Run& run, const std::vector<std::string>& items, std::int64_t weight);
  /// A file the run replaced, moved or deleted: given back when it is still
  /// as the run left it.
  void giveBackFile(Run& run, const std::vector<std::string>& items);
  void removeStagingFiles(Run& run, const std::string& path);
  /// The part files a killed copy left in `folder` (ending with its
  /// separator), from one listing of it per run.
  std::vector<std::string>& leftoversIn(Run& run, const std::string& folder);
  /// Deletes the file at `path`, spelt as on disk, in the folder the run
  /// holds open for it; false when that cannot be done (then the file is
  /// settled by its path).
  bool deleteHeldFile(Run& run, const std::string& path);
  struct HeldFolder;
  /// The folder the run holds open, now `folder` (opened unless it was).
  HeldFolder& holdFolder(Run& run, std::string_view folder);
  void restoreRegistry(Run& run, const std::vector<std::string>& items, std::int64_t weight);
  void unshareFile(Run& run, const std::vector<std::string>& items, std::int64_t weight,
                   bool selfRegistering);
  void unregisterEntry(Run& run, const std::vector<std::string>& items, std::int64_t weight);
  void removeAssembly(Run& run, const std::vector<std::string>& items, std::int64_t weight);
  void deleteService(Run& run, const std::vector<std::string>& items, std::int64_t weight);
  void deleteOdbcDriver(Run& run, const std::vector<std::string>& items, std::int64_t weight);
  void removeOdbcDsn(Run& run, const std::vector<std::string>& items, std::int64_t weight);
  void deleteEnvironment(Run& run, const std::vector<std::string>& items, std::int64_t weight);
  void takeBackEnvironmentValue(Run& run, const std::vector<std::string>& items,
                                std::int64_t weight);
  void removeIniEntry(Run& run, const std::vector<std::string>& items, std::int64_t weight);
  void deleteFolder(Run& run, const std::vector<std::string>& items, std::int64_t weight);

  // The shared steps.
  /// One deletion under the error prompt; false when it failed and the
  /// prompt let it go. An abort raises the replay's stop.
  bool underPrompt(Run& run, const std::function<std::uint32_t()>& operation,
                   const std::function<bool()>& gone, const std::string& object);
  /// The key levels a change made (deepest first), each removed when it
  /// holds nothing; the walk stops at the first that holds something.
  void removeKeyLevels(Run& run, platform::registry::HKEY root,
                       const std::vector<std::string>& levels);
  /// A progress report; a refusal stops a cancellable replay.
  void progress(Run& run, std::string_view text, std::int64_t weight);
  /// Deletes a file; a file still in use is left for the next restart.
  bool deleteFile(Run& run, const std::string& path);
  void unregisterFile(const std::string& path);

  NativeReplayParts p_;
  std::optional<NativeReplayRecovery> recovery_;
  std::vector<std::string> heldTrace_;
};

/// "Delete Environment": `current` without `added` where it stands as a
/// whole item (at the start or after a ";", and at the end or before a
/// ";", the separators `added` carries counted); the first such place.
/// Nothing when there is none.
std::optional<std::string> cutEnvironmentItem(std::string_view current, std::string_view added);

/// "Remove INI Entry": `current` without the first comma-separated item
/// equal to `added` (trimmed, ignoring case) and one comma beside it (the
/// one after it, else the one before), the rest kept as it stands. Nothing
/// when no item is `added`; "" when it was the only item.
std::optional<std::string> cutIniItem(std::string_view current, std::string_view added);

}  // namespace setup
