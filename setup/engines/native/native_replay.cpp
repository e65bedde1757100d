#include "setup/engines/native/native_replay.h"

#include <map>

#include "platform/profile/private_profile.h"
#include "platform/profile/winpath_profile_files.h"
#include "platform/registry/registry_types.h"
#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "platform/winpath/file_system.h"
#include "platform/winpath/wildcard.h"
#include "setup/engines/native/assembly_cache.h"
#include "setup/engines/native/native_actions.h"
#include "setup/engines/native/native_kept_state.h"
#include "setup/engines/stores/odbc_sources.h"
#include "setup/engines/system/self_registration.h"
#include "setup/engines/system/service_table.h"
#include "setup/engines/undo/locked_files.h"
#include "setup/engines/undo/native_entry_merge.h"
#include "setup/engines/undo/native_run_journal.h"
#include "setup/engines/undo/native_undo_log.h"
#include "setup/engines/undo/permission_override.h"
#include "setup/script/engine_globals.h"
#include "setup/system/file_helpers.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {

namespace fsw = platform::winpath;
namespace reg = platform::registry;

namespace {

constexpr std::string_view kReplayProgressVariable = "NATIVE_PROGRESS";
constexpr std::string_view kReplaySharedDllsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
constexpr std::string_view kReplaySharedDllsPath =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls\\";
/// The count of a SharedDlls value that cannot be read.
constexpr std::uint32_t kReplayUnreadableCount = 10000;
constexpr std::size_t kReplayIniBuffer = 266240;
constexpr std::uint32_t kReplayRegSz = 1;
constexpr std::uint32_t kReplayRegDword = 4;
/// A write that failed without a system code.
constexpr std::uint32_t kReplayGeneralFailure = 31;  // ERROR_GEN_FAILURE
/// The kinds whose data is one comma text kept as one item.
constexpr std::string_view kReplayWrappedKinds[] = {"Delete ODBC Driver", "Remove ODBC DSN",
                                                    "Delete Environment", "Remove INI Entry"};

/// Where the key levels a "Set Environment" made begin in its entry's items.
constexpr std::size_t kEnvironmentLevelsAt = 11;

/// The replay's stop: an abort from a prompt, a cancel of an uninstall.
struct ReplayStop {};

std::string itemReplay(const std::vector<std::string>& items, std::size_t at) {
  return at < items.size() ? items[at] : std::string();
}

std::uint32_t regCodeReplay(const RegResult& result) {
  if (result) return 0;
  return result.error ? result.error : kReplayGeneralFailure;
}

template <typename Call>
std::uint32_t fileCodeReplay(Call&& call) {
  try {
    call();
    return 0;
  } catch (const fsw::FileError& error) {
    return error.win32 ? error.win32 : kReplayGeneralFailure;
  }
}

/// The root of a stored root code; 0 for anything but the four roots.
reg::HKEY rootOfCodeReplay(std::string_view text) {
  std::optional<std::int32_t> code = parseInteger(text);
  if (!code) return 0;
  reg::HKEY root = reg::rootFromCode(*code);
  return root >= reg::HKEY_CLASSES_ROOT && root <= reg::HKEY_USERS ? root : 0;
}

bool isTrueReplay(std::string_view flag) {
  return platform::text::equalsNoCase(flag, "TRUE") || flag == "-1";
}

/// The text before the last backslash ("" without one).
std::string parentOfReplay(std::string_view path) {
  std::size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

/// `IsFolderEmpty`: nothing but "." and ".." in it.
/// A folder that cannot be read counts as holding something.
bool folderEmptyReplay(fsw::FileSystem& files, const std::string& folder) {
  try {
    for (const fsw::FindEntry& entry : files.findFiles(AddBackslash(folder) + "*"))
      if (entry.name != "." && entry.name != "..") return false;
    return true;
  } catch (const fsw::FileError&) {
    return false;
  }
}

std::string trimReplay(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

/// Once the product's key is gone, an INI file that holds nothing but
/// section headers and blank lines holds nothing of anyone's: it goes (the
/// file the product's key made). A file that cannot be read or deleted
/// stays as it is.
void removeEmptiedIniFileReplay(fsw::FileSystem& files, const std::string& file) {
  try {
    std::optional<std::string> text = files.readFile(file);
    if (!text) return;
    for (const std::string& line : platform::text::splitLines(*text)) {
      std::string trimmed = trimReplay(line);
      if (!trimmed.empty() && !(trimmed.front() == '[' && trimmed.back() == ']')) return;
    }
    files.deleteFile(file);
  } catch (const std::exception&) {
    // Left in place: nothing of the product's is in it any more.
  }
}

/// Whether the INI file holds nothing but section headers, blank lines and
/// `key` (in any section).
bool iniHoldsOnlyKeyReplay(fsw::FileSystem& files, const std::string& file,
                           const std::string& key) {
  try {
    std::optional<std::string> text = files.readFile(file);
    if (!text) return false;
    for (const std::string& line : platform::text::splitLines(*text)) {
      std::string trimmed = trimReplay(line);
      if (trimmed.empty() || (trimmed.front() == '[' && trimmed.back() == ']')) continue;
      std::size_t eq = trimmed.find('=');
      if (eq == std::string::npos ||
          !platform::text::equalsNoCase(trimReplay(trimmed.substr(0, eq)), key))
        return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<std::string> cutEnvironmentItem(std::string_view current, std::string_view added) {
  if (added.empty()) return std::nullopt;
  const bool leads = added.front() == ';';
  const bool trails = added.back() == ';';
  for (std::size_t at = current.find(added); at != std::string_view::npos;
       at = current.find(added, at + 1)) {
    const std::size_t end = at + added.size();
    const bool startsItem = leads || at == 0 || current[at - 1] == ';';
    const bool endsItem = trails || end == current.size() || current[end] == ';';
    if (startsItem && endsItem)
      return std::string(current.substr(0, at)) + std::string(current.substr(end));
  }
  return std::nullopt;
}

std::optional<std::string> cutIniItem(std::string_view current, std::string_view added) {
  // Items as [start, end) between the commas.
  std::vector<std::pair<std::size_t, std::size_t>> items;
  for (std::size_t at = 0;;) {
    std::size_t comma = current.find(',', at);
    std::size_t end = comma == std::string_view::npos ? current.size() : comma;
    items.emplace_back(at, end);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  const std::string wanted = trimReplay(added);
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto [start, end] = items[i];
    if (!platform::text::equalsNoCase(trimReplay(current.substr(start, end - start)), wanted))
      continue;
    if (items.size() == 1) return std::string();
    std::string out(current);
    if (i + 1 < items.size()) {
      // The item, its comma and the blanks up to the next item: "b, " of "a, b, c".
      std::size_t from = current.find_first_not_of(" \t", start);
      std::size_t next = current.find_first_not_of(" \t", items[i + 1].first);
      if (next == std::string_view::npos || next > items[i + 1].second) next = items[i + 1].second;
      from = std::min(from, end);
      out.erase(from, next - from);
    } else {
      // The last item goes with the comma before it: ", c" of "a, b, c".
      std::size_t from = items[i - 1].second;
      out.erase(from, end - from);
    }
    return out;
  }
  return std::nullopt;
}

// ---- The run --------------------------------------------------------------------------

/// A folder held open: a folder's files come one after another, and each
/// is then deleted in it, with no lookup of its path.
struct NativeReplay::HeldFolder {
  std::string path;  // as first asked
  std::string key;   // the folder's path folded
  std::unique_ptr<fsw::OpenFolder> folder;  // null when it cannot be held
};

struct NativeReplay::Run {
  Run(TNativeThread& runThread, bool canCancel) : thread(runThread), cancellable(canCancel) {}
  TNativeThread& thread;
  bool cancellable;
  /// A step of the entry under way failed and was passed over.
  bool entryFailed = false;
  /// Entries a rollback could not take back whole.
  std::size_t failedEntries = 0;
  /// Per folder (its name folded), the part files a killed copy left there,
  /// from one listing of the folder: a folder's files are taken back one by
  /// one, and a listing per file would cost the square of its size.
  std::map<std::string, std::vector<std::string>> leftovers;
  /// The folder (as asked) whose leftovers were asked last, and those.
  std::string leftoversAsked;
  std::vector<std::string>* lastLeftovers = nullptr;
  /// The folder whose files were last deleted.
  std::optional<HeldFolder> held;
};

void NativeReplay::trace(const std::string& line) {
  if (heldTrace_.empty()) {
    if (p_.trace) p_.trace(line);
    return;
  }
  heldTrace_.push_back(line);
  flushTrace();
}

void NativeReplay::flushTrace() {
  if (heldTrace_.empty()) return;
  std::vector<std::string> lines = std::move(heldTrace_);
  heldTrace_.clear();
  if (p_.traceLines) {
    p_.traceLines(lines);
  } else if (p_.trace) {
    for (const std::string& held : lines) p_.trace(held);
  }
}

void NativeReplay::holdTrace(std::string line) {
  heldTrace_.push_back(std::move(line));
}

void NativeReplay::progress(Run& run, std::string_view text, std::int64_t weight) {
  if (!run.thread.NativeProgressStep(text, weight) && run.cancellable) throw ReplayStop{};
}

bool NativeReplay::underPrompt(Run& run, const std::function<std::uint32_t()>& operation,
                               const std::function<bool()>& gone, const std::string& object) {
  for (;;) {
    std::uint32_t code = operation();
    if (code == 0 || (gone && gone())) return true;
    bool retry = false;
    bool abort = run.thread.errorPrompt(nativeSystemErrorText(code) + "\r\r" + object, retry, code);
    run.thread.checkAbandoned();
    // A rollback stopped half-way would leave the rest of the run's changes
    // with nothing to take them back: it goes on, and what failed stays for
    // the next run.
    if (abort && run.cancellable) throw ReplayStop{};
    if (abort || !retry) {
      run.entryFailed = true;
      return false;
    }
    if (run.cancellable && run.thread.terminateRequested()) throw ReplayStop{};
  }
}

std::int32_t NativeReplay::ReplayNativeLog(TNativeThread& thread, bool cancellable) {
  std::optional<NativeReplayRecovery> recovery = std::move(recovery_);
  recovery_.reset();
  if (recovery) {
    Run run{thread, false};
    return recovery->uninstall ? replayProductLog(run, recovery->base, recovery->skip, true)
                               : replayRunEntries(run, recovery->entries, recovery->skip);
  }
  Run run{thread, cancellable};
  if (cancellable) return replayProductLog(run, p_.undo.GetNativeLogBase(), {}, false);
  return replayRunEntries(run, p_.undo.pendingSet(), {});
}

std::int32_t NativeReplay::replayRunEntries(Run& run, const NativeLogSet& log,
                                            const std::set<std::size_t>& skip) {
  NativeRunJournal& journal = p_.undo.journal();
  std::int32_t result = 0;
  try {
    result = replayEntries(run, log, skip, [&](std::size_t i, bool harmlessTwice) {
      if (harmlessTwice) {
        journal.holdRolledBack(i);
      } else {
        journal.appendRolledBack(i);
      }
    });
  } catch (...) {
    p_.undo.clearPending();
    journal.close();
    throw;
  }
  p_.undo.clearPending();
  if (result != 1 || run.failedEntries > 0) {
    // Not all taken back: the journal keeps what is still to do, for the
    // next run, and the rollback has failed.
    journal.close();
    if (run.failedEntries > 0)
      throw NativeLogError(std::to_string(run.failedEntries) +
                           " of its changes could not be taken back");
    return result;
  }
  // What was not given back (a target changed since) is not needed now.
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < log.size(); ++i)
    if (std::string copy = keptCopyOf(log.elements[i], log.data[i]); !copy.empty())
      kept.push_back(copy);
  p_.undo.deleteKept(kept);
  p_.undo.endRun();
  return result;
}

std::int32_t NativeReplay::replayProductLog(Run& run, const std::string& base,
                                            const std::set<std::size_t>& skipped, bool recovering) {
  // The log folder levels the flush is about to make: they go again at the
  // end, as they hold nothing of the machine's.
  std::vector<std::string> madeLevels;
  {
    std::string level = RemoveBackslash(parentOfReplay(base));
    while (!level.empty() && !p_.logFiles.isDirectory(level)) {
      std::string parent = RemoveBackslash(parentOfReplay(level));
      if (parent == level) break;
      madeLevels.push_back(level);
      level = parent;
    }
  }
  // This run's own entries join the log first (a run finishing a killed
  // one has none, and must keep the journal it took over).
  const std::string madeFolder = recovering ? std::string() : p_.undo.FlushNativeLog(base);
  if (madeFolder.empty()) madeLevels.clear();
  struct RemoveMadeLog {
    NativeReplay& self;
    const std::string& base;
    const std::vector<std::string>& madeLevels;
    ~RemoveMadeLog() {
      if (madeLevels.empty()) return;
      try {
        for (const std::string& name : nativeLogFiles(base))
          if (self.p_.logFiles.isFile(name)) self.p_.logFiles.deleteFile(name);
        for (const std::string& level : madeLevels) {
          if (!folderEmptyReplay(self.p_.logFiles, level)) break;
          self.p_.logFiles.removeFolder(level);
        }
      } catch (const std::exception&) {
        // What cannot go stays; the replay's answer stands.
      }
    }
  } removeMadeLog{*this, base, madeLevels};

  NativeLogSet log = readLogForReplay(base);
  // By entry: taken back (or passed over before), so it leaves the log.
  std::vector<char> handled(log.size(), 0);
  for (std::size_t i : skipped)
    if (i < handled.size()) handled[i] = 1;
  NativeRunJournal& journal = p_.undo.journal();
  if (log.size() > 0) {
    p_.undo.ensureJournal();
    journal.appendUninstallBegun(base);
    for (std::size_t i : skipped) journal.appendUninstalled(i);
  }
  // Every way out: what was taken back leaves the log, so that no entry is
  // ever taken back twice (a count lowered twice); the journal goes once
  // the log says so.
  struct Compact {
    NativeReplay& self;
    const std::string& base;
    const NativeLogSet& log;
    const std::vector<char>& handled;
    ~Compact() {
      if (log.size() == 0) return;
      if (self.compactLog(base, log, handled)) {
        self.p_.undo.endRun();
      } else {
        // The journal, kept for the next run, is let go: a removal of the
        // cache folder that follows must not find it in use.
        self.p_.undo.journal().close();
      }
    }
  } compact{*this, base, log, handled};
  return replayEntries(run, log, skipped, [&](std::size_t i, bool harmlessTwice) {
    handled[i] = 1;
    if (harmlessTwice) {
      journal.holdUninstalled(i);
    } else {
      journal.appendUninstalled(i);
    }
  });
}

NativeLogSet NativeReplay::readLogForReplay(const std::string& base) {
  return ReadNativeLogSetOrNone(p_.logFiles, base);
}

bool NativeReplay::compactLog(const std::string& base, const NativeLogSet& log,
                              const std::vector<char>& handled) {
  std::array<std::vector<std::string>, 4> lines;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (handled[i] != 0) continue;
    lines[0].push_back(log.elements[i]);
    lines[1].push_back(log.data[i]);
    lines[2].push_back(log.weights[i]);
    lines[3].push_back(log.bitness[i]);
  }
  try {
    writeNativeLogSet(p_.logFiles, base, {&lines[0], &lines[1], &lines[2], &lines[3]},
                      p_.undo.journal().path());
  } catch (const std::exception&) {
    // The journal keeps what was taken back: the next run leaves it out.
    return false;
  }
  return true;
}

std::int32_t NativeReplay::replayEntries(Run& run, const NativeLogSet& log,
                                         const std::set<std::size_t>& skip,
                                         const std::function<void(std::size_t, bool)>& handled) {
  const std::string savedPlatform = p_.wow64.platform();
  const std::int64_t savedTotal = p_.state.progressTotal;
  const std::string savedProgress = p_.variables.GetVariable(kReplayProgressVariable);
  bool progressSaved = false;
  // Every way out: the platform, the total and NATIVE_PROGRESS come back.
  struct Restore {
    NativeReplay& self;
    const std::string& platform;
    std::int64_t total;
    const std::string& progress;
    const bool& progressSaved;
    ~Restore() {
      try {
        self.flushTrace();
      } catch (const std::exception&) {
        // The trace log is past writing to; the replay's own end stands.
      }
      self.p_.wow64.setPlatform(platform);
      self.p_.state.progressTotal = total;
      if (progressSaved)
        self.p_.variables.SetVariable(kReplayProgressVariable, progress, "Native Engine Replay");
    }
  } restore{*this, savedPlatform, savedTotal, savedProgress, progressSaved};

  std::vector<std::int64_t> weights;
  std::int64_t total = 0;
  for (const std::string& line : log.weights) {
    std::optional<std::int32_t> weight = parseInteger(line);
    if (!weight)
      throw NativeLogError("The undo log is damaged: the weight \"" + line + "\" is no number");
    weights.push_back(*weight);
    total += *weight;
  }
  p_.variables.SetVariable(kReplayProgressVariable, "0", "Native Engine Replay");
  progressSaved = true;
  p_.state.progressTotal = total;

  for (std::size_t i = log.size(); i-- > 0;) {
    if (skip.count(i) != 0) continue;
    const std::string& name = log.elements[i];
    // The entry's name and items go out together, before its change.
    holdTrace("        <" + name + ">");
    p_.wow64.setPlatform(log.bitness[i]);
    p_.wow64.DisableFsRedirection(true);
    p_.wow64.ApplyRegistryView();
    bool stopped = false;
    try {
      bool wrapped = false;
      for (std::string_view kind : kReplayWrappedKinds) wrapped = wrapped || kind == name;
      std::vector<std::string> items =
          wrapped ? UnwrapEntryItems(log.data[i]) : fromCommaText(log.data[i]);
      trace("        < " + toCommaText(items) + " >");
      // The other kinds may change the folder held.
      if (name != "Delete File") run.held.reset();
      runEntry(run, name, items, weights[i]);
    } catch (const ReplayStop&) {
      stopped = true;
    } catch (...) {
      trace("        </" + name + ">");
      p_.wow64.Use32BitRegistryView();
      p_.wow64.RevertFsRedirection(true);
      throw;
    }
    // The entry's end goes out with the next entry's name, before its
    // change: no change comes between.
    holdTrace("        </" + name + ">");
    p_.wow64.Use32BitRegistryView();
    p_.wow64.RevertFsRedirection(true);
    if (stopped) return 0;
    if (run.entryFailed) {
      ++run.failedEntries;
      run.entryFailed = false;
      if (!run.cancellable) continue;  // left for the next run
    }
    // A file deleted twice, or given back twice, ends as once.
    handled(i, name == "Delete File");
  }
  return 1;
}

void NativeReplay::runEntry(Run& run, const std::string& name,
                            const std::vector<std::string>& items, std::int64_t weight) {
  if (name == "Delete Registry") {
    deleteRegistry(run, items, weight);
  } else if (name == "Restore Registry") {
    restoreRegistry(run, items, weight);
  } else if (name == "Delete File") {
    deleteFileEntry(run, items, weight);
  } else if (name == "Unshare File") {
    unshareFile(run, items, weight, false);
  } else if (name == "Unshare Self Registering File") {
    unshareFile(run, items, weight, true);
  } else if (name == "Unregister File") {
    unregisterEntry(run, items, weight);
  } else if (name == "Remove Assembly") {
    removeAssembly(run, items, weight);
  } else if (name == "Delete Service") {
    deleteService(run, items, weight);
  } else if (name == "Delete ODBC Driver") {
    deleteOdbcDriver(run, items, weight);
  } else if (name == "Remove ODBC DSN") {
    removeOdbcDsn(run, items, weight);
  } else if (name == "Delete Environment") {
    deleteEnvironment(run, items, weight);
  } else if (name == "Remove INI Entry") {
    removeIniEntry(run, items, weight);
  } else if (name == "Delete Folder") {
    deleteFolder(run, items, weight);
  }
}

// ---- Files ----------------------------------------------------------------------------

bool NativeReplay::deleteFile(Run& run, const std::string& path) {
  fsw::FileSystem& files = p_.files;
  return underPrompt(
      run,
      [&]() -> std::uint32_t {
        std::uint32_t code = fileCodeReplay([&] {
          try {
            files.deleteFile(path);
            return;
          } catch (const fsw::FileError& error) {
            // A read-only file goes once its attributes are cleared.
            if (error.win32 != fsw::ERROR_ACCESS_DENIED) throw;
            const std::optional<fsw::FileInfo> info = files.fileInfo(path);
            if (!info || info->isDirectory() || !info->isReadOnly()) throw;
          }
          try {
            files.setAttributes(path, 0);
          } catch (const fsw::FileError&) {
            // The deletion says what is wrong.
          }
          files.deleteFile(path);
        });
        if (code == 0 || !files.exists(path)) return 0;
        bool movedAside = false;
        std::optional<std::string> security;
        if (p_.locked.ReleaseBusyFile(path, true, movedAside, security)) {
          // Still in use: it goes at the next restart.
          p_.locked.ReplaceFileAtReboot(path, "");
          p_.locked.setRebootPending();
          return 0;
        }
        return movedAside || !files.exists(path) ? 0 : code;
      },
      [&] { return !files.exists(path); }, path);
}

NativeReplay::HeldFolder& NativeReplay::holdFolder(Run& run, std::string_view folder) {
  if (run.held && run.held->path == folder) return *run.held;
  std::string key = platform::text::upper(folder);
  if (run.held && run.held->key == key) return *run.held;
  run.held.reset();
  HeldFolder& held = run.held.emplace();
  held.path = std::string(folder);
  held.key = std::move(key);
  try {
    held.folder = p_.files.openFolder(folder);
  } catch (const std::exception&) {
    // Each file is then settled by its path.
  }
  return held;
}

bool NativeReplay::deleteHeldFile(Run& run, const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return false;
  HeldFolder& held = holdFolder(run, std::string_view(path).substr(0, slash));
  if (!held.folder) return false;
  try {
    held.folder->deleteNamedFile(std::string_view(path).substr(slash + 1));
  } catch (const std::exception&) {
    return false;  // settled by its path: in another letter case, in use, read-only...
  }
  return true;
}

void NativeReplay::removeStagingFiles(Run& run, const std::string& path) {
  std::size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return;
  const std::string folder = path.substr(0, slash + 1);
  if (!run.lastLeftovers || run.leftoversAsked != folder) {
    run.lastLeftovers = &leftoversIn(run, folder);
    run.leftoversAsked = folder;
  }
  // A copy killed half-way leaves its part file beside the target
  // ("~<name>.<N>.tmp"), a file written whole beside its name
  // ("<name>.<pid>-<N>.new", a link): they are the run's too.
  std::vector<std::string>& names = *run.lastLeftovers;
  if (names.empty()) return;
  const std::string name = path.substr(slash + 1);
  for (auto it = names.begin(); it != names.end();) {
    bool part = fsw::wildcardMatch(name + ".*-*.new", *it);
    for (int n = 0; n < 4 && !part; ++n)
      part = platform::text::equalsNoCase(*it, "~" + name + "." + std::to_string(n) + ".tmp");
    if (!part) {
      ++it;
      continue;
    }
    try {
      if (p_.files.isFile(folder + *it)) p_.files.deleteFile(folder + *it);
    } catch (const std::exception&) {
      // Left as it is: the folder that holds it then stays.
    }
    it = names.erase(it);
  }
}

std::vector<std::string>& NativeReplay::leftoversIn(Run& run, const std::string& folder) {
  auto listed = run.leftovers.find(platform::text::upper(folder));
  if (listed != run.leftovers.end()) return listed->second;
  std::vector<std::string> names;
  const char* masks[] = {"~*.tmp", "*.*-*.new"};
  try {
    // Listed once, names and kinds only, in the folder held for the
    // deletes that follow; by their masks where it cannot be held.
    if (const HeldFolder& held = holdFolder(run, folder.substr(0, folder.size() - 1));
        held.folder) {
      for (const fsw::FindEntry& entry : held.folder->findNames("*"))
        for (const char* mask : masks)
          if (!entry.isDirectory() && fsw::wildcardMatch(mask, entry.name)) {
            names.push_back(entry.name);
            break;
          }
    } else {
      for (const char* mask : masks)
        for (const fsw::FindEntry& entry : p_.files.findFiles(folder + mask))
          if (!entry.isDirectory()) names.push_back(entry.name);
    }
  } catch (const std::exception&) {
    // No folder, none left there.
  }
  return run.leftovers.emplace(platform::text::upper(folder), std::move(names)).first->second;
}

void NativeReplay::deleteFileEntry(Run& run, const std::vector<std::string>& items,
                                   std::int64_t weight) {
  const std::string path = itemReplay(items, 0);
  removeStagingFiles(run, path);
  if (!itemReplay(items, 1).empty() || !itemReplay(items, 4).empty()) {
    giveBackFile(run, items);
    progress(run, path, weight);
    return;
  }
  std::optional<std::string> security;
  FileSecurity* keeper = p_.security;
  if (keeper && keeper->overrides() && p_.files.isFile(path)) {
    security = keeper->save(path);
    keeper->openUp(path);
  }
  // In the folder held for the files before it where it can be, else by
  // its path, which settles whatever stands in the way.
  const bool held = !keeper || !keeper->overrides();
  if ((held && deleteHeldFile(run, path)) || deleteFile(run, path)) {
    // Written with the entry's end, which follows with no change between.
    holdTrace("          < " + path + " >");
  } else if (keeper && security && p_.files.exists(path)) {
    keeper->restore(path, *security);
  }
  progress(run, path, weight);
}

void NativeReplay::giveBackFile(Run& run, const std::vector<std::string>& items) {
  fsw::FileSystem& files = p_.files;
  const std::string path = itemReplay(items, 0);
  const std::string kept = itemReplay(items, 1);
  const FileStamp written{itemReplay(items, 2), itemReplay(items, 3)};
  const std::string from = itemReplay(items, 4);
  std::optional<FileStamp> now = fileStampAt(files, path);
  // The run left nothing there (it deleted the file), or wrote `written`.
  const bool asLeft =
      written.size == "*" || (written.size.empty() ? !now : (!now || *now == written));
  if (!asLeft) {
    trace("          < " + path + ": changed since the change, it stays >");
    return;
  }
  if (!from.empty() && now) {
    // Moved here by the run: it goes back where it came from.
    if (files.exists(from)) {
      trace("          < " + from + ": in the way, " + path + " stays >");
      return;
    }
    if (!underPrompt(
            run, [&] { return fileCodeReplay([&] { files.moveFile(path, from); }); },
            [&] { return !files.exists(path) && files.exists(from); }, path))
      return;
    trace("          < " + path + " -> " + from + " >");
    now.reset();
  }
  if (kept.empty()) return;
  if (!files.isFile(kept)) {
    trace("          < " + path + ": its earlier file was not kept >");
    return;
  }
  bool done = underPrompt(
      run,
      [&] {
        return fileCodeReplay([&] {
          if (files.exists(path)) {
            files.setAttributes(path, 0);
            files.replaceFile(kept, path);
          } else {
            files.moveFile(kept, path);
          }
        });
      },
      [&] { return !files.exists(kept) && files.exists(path); }, path);
  if (done) trace("          < " + path + " given back >");
}

void NativeReplay::unregisterFile(const std::string& path) {
  Wow64& wow64 = p_.wow64;
  wow64.RevertFsRedirection(true);
  if (platform::text::equalsNoCase(ExtractExtNoDot(path), "EXE")) {
    const bool off = wow64.platform() != kPlatformWin32;
    if (off) wow64.DisableFsRedirection(true);
    p_.registrar.RegisterExeServer(path, false);
    if (off) wow64.RevertFsRedirection(true);
  } else {
    // The system's tool of the file's own bitness.
    const std::string platform = wow64.platform();
    wow64.setPlatform(IsImage64Bit(p_.files, path) ? "x64" : std::string(kPlatformWin32));
    wow64.DisableFsRedirection(true);
    try {
      p_.registrar.RegisterDllServer(path, false);
    } catch (...) {
      wow64.RevertFsRedirection(true);
      wow64.setPlatform(platform);
      wow64.DisableFsRedirection(true);
      throw;
    }
    wow64.RevertFsRedirection(true);
    wow64.setPlatform(platform);
  }
  wow64.DisableFsRedirection(true);
}

void NativeReplay::unregisterEntry(Run& run, const std::vector<std::string>& items,
                                   std::int64_t weight) {
  const std::string path = itemReplay(items, 0);
  progress(run, "unregsvr32 " + path, weight);
  unregisterFile(path);
  trace("        < " + path + " >");
}

void NativeReplay::unshareFile(Run& run, const std::vector<std::string>& items, std::int64_t weight,
                               bool selfRegistering) {
  const std::string path = itemReplay(items, 0);
  const std::string object = std::string(kReplaySharedDllsPath) + path;
  progress(run, object, weight);
  RegistryHelpers& reg = p_.registry;
  const reg::HKEY hklm = reg::HKEY_LOCAL_MACHINE;
  if (!reg.RegValueExists(hklm, kReplaySharedDllsKey, path)) return;
  std::uint32_t count = kReplayUnreadableCount;
  RegRead<DWORD> type = reg.RegGetValueType(hklm, kReplaySharedDllsKey, path);
  if (type && type.value == kReplayRegDword) {
    RegRead<std::uint32_t> read = reg.RegGetDWord(hklm, kReplaySharedDllsKey, path);
    if (read) count = read.value;
  }
  count = count == 0 ? 0 : count - 1;
  if (count > 0) {
    underPrompt(
        run,
        [&] { return regCodeReplay(reg.RegPutDWord(hklm, kReplaySharedDllsKey, path, count)); }, {},
        object);
    trace("        < " + path + " >");
    return;
  }
  if (!underPrompt(
          run, [&] { return regCodeReplay(reg.RegRemoveValue(hklm, kReplaySharedDllsKey, path)); },
          {}, object))
    return;
  if (selfRegistering) {
    progress(run, "unregsvr32 " + path, 0);
    unregisterFile(path);
  }
  if (deleteFile(run, path)) trace("        < " + path + " >");
}

void NativeReplay::deleteFolder(Run& run, const std::vector<std::string>& items,
                                std::int64_t weight) {
  fsw::FileSystem& files = p_.files;
  for (const std::string& folder : items) {
    // A level already gone is passed over: the levels above it are still
    // this run's and go when they are empty.
    if (!files.isDirectory(folder)) continue;
    if (!folderEmptyReplay(files, folder)) {
      if (p_.levelsLeft) {
        for (auto level = std::find(items.begin(), items.end(), folder); level != items.end();
             ++level)
          p_.levelsLeft->add(*level);
      }
      break;
    }
    if (!underPrompt(
            run, [&] { return fileCodeReplay([&] { files.removeFolder(folder); }); },
            [&] { return !files.exists(folder); }, folder))
      break;
    trace("          < " + folder + " >");
  }
  progress(run, itemReplay(items, 0), weight);
}

void FolderLevelsLeft::removeEmpty() {
  // The levels of one entry run from the deepest up; entries came newest
  // first, so a later entry's levels can lie below an earlier one's.
  std::vector<std::string> deepestFirst = levels_;
  std::stable_sort(deepestFirst.begin(), deepestFirst.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& folder : deepestFirst) {
    try {
      if (files_.isDirectory(folder) && folderEmptyReplay(files_, folder))
        files_.removeFolder(folder);
    } catch (const std::exception&) {
      // What cannot go stays, as the replay itself would have left it.
    }
  }
  levels_.clear();
}

// ---- Registry, environment, INI files ----------------------------------------------

void NativeReplay::deleteRegistry(Run& run, const std::vector<std::string>& items,
                                  std::int64_t weight) {
  const reg::HKEY root = rootOfCodeReplay(itemReplay(items, 0));
  const std::string key = itemReplay(items, 1);
  const std::string value = itemReplay(items, 2);
  const std::string rootText =
      root ? std::string(reg::rootName(root)) : "(root " + itemReplay(items, 0) + ")";
  const std::string object = rootText + "\\" + key + "\\" + value;
  RegistryHelpers& reg = p_.registry;
  if (root) {
    // The key's security, opened up for the work, goes back onto it.
    std::unique_ptr<TSecurityStuff> saved =
        p_.security ? p_.security->SaveRegistryPermissions(root, key) : nullptr;
    bool removed = underPrompt(
        run, [&] { return regCodeReplay(reg.RegRemoveValue(root, key, value)); },
        [&] { return !reg.RegValueExists(root, key, value); }, object);
    if (saved) p_.security->RestorePermissions(*saved, "");
    if (removed) trace("          < " + object + " >");
    removeKeyLevels(run, root,
                    {items.begin() + std::min<std::size_t>(3, items.size()), items.end()});
  }
  progress(run, object, weight);
}

void NativeReplay::removeKeyLevels(Run& run, reg::HKEY root,
                                   const std::vector<std::string>& levels) {
  RegistryHelpers& reg = p_.registry;
  const std::string rootText(reg::rootName(root));
  for (const std::string& level : levels) {
    if (!reg.RegKeyExists(root, level)) continue;  // gone: the levels above still go
    RegRead<std::vector<std::string>> keys = reg.RegNameList(root, level, true);
    RegRead<std::vector<std::string>> values = reg.RegNameList(root, level, false);
    if (!keys || !values || !keys.value.empty() || !values.value.empty()) break;
    const std::string levelObject = rootText + "\\" + level;
    // The key's security, opened up for the deletion, goes back onto a key
    // that stays.
    std::unique_ptr<TSecurityStuff> saved =
        p_.security ? p_.security->SaveRegistryPermissions(root, level) : nullptr;
    bool gone = underPrompt(
        run, [&] { return regCodeReplay(reg.RegRemoveKey(root, level)); },
        [&] { return !reg.RegKeyExists(root, level); }, levelObject);
    if (saved && !gone) p_.security->RestorePermissions(*saved, "");
    if (!gone) break;
    trace("          < " + levelObject + " >");
  }
}

void NativeReplay::restoreRegistry(Run& run, const std::vector<std::string>& items,
                                   std::int64_t weight) {
  const reg::HKEY root = rootOfCodeReplay(itemReplay(items, 0));
  const std::string key = itemReplay(items, 1);
  const std::string value = itemReplay(items, 2);
  const std::string object =
      (root ? std::string(reg::rootName(root)) : "(root " + itemReplay(items, 0) + ")") + "\\" +
      key + "\\" + value;
  auto stateOf = [&](std::size_t at) -> std::optional<RegistryValueState> {
    std::optional<std::int32_t> type = parseInteger(itemReplay(items, at));
    if (!type) return std::nullopt;
    return RegistryValueState{static_cast<reg::DWORD>(*type),
                              HexToBytes(itemReplay(items, at + 1))};
  };
  const std::optional<RegistryValueState> old = stateOf(3);
  const std::optional<RegistryValueState> written = stateOf(5);
  RegistryHelpers& reg = p_.registry;
  if (root && old && written) {
    std::optional<RegistryValueState> now = readRegistryValue(reg, root, key, value);
    if (now && *now == *written) {
      std::unique_ptr<TSecurityStuff> saved =
          p_.security ? p_.security->SaveRegistryPermissions(root, key) : nullptr;
      bool done = underPrompt(
          run,
          [&] { return regCodeReplay(reg.RegPutValue(root, key, value, old->data, old->type)); },
          {}, object);
      if (saved) p_.security->RestorePermissions(*saved, "");
      if (done) trace("          < " + object + " given back >");
    } else if (!now || *now != *old) {
      trace("          < " + object + ": changed since the change, it stays >");
    }
  }
  progress(run, object, weight);
}

void NativeReplay::deleteEnvironment(Run& run, const std::vector<std::string>& items,
                                     std::int64_t weight) {
  const reg::HKEY root = rootOfCodeReplay(itemReplay(items, 0));
  if (!root) return;
  takeBackEnvironmentValue(run, items, weight);
  // The key levels the run made, once the value has gone and they are empty.
  if (items.size() > kEnvironmentLevelsAt)
    removeKeyLevels(run, root, {items.begin() + kEnvironmentLevelsAt, items.end()});
}

void NativeReplay::takeBackEnvironmentValue(Run& run, const std::vector<std::string>& items,
                                            std::int64_t weight) {
  const reg::HKEY root = rootOfCodeReplay(itemReplay(items, 0));
  const std::string key = itemReplay(items, 1);
  const std::string name = itemReplay(items, 2);
  const std::string added = itemReplay(items, 3);
  const bool plain = parseInteger(itemReplay(items, 4)).value_or(0) == kReplayRegSz;
  RegistryHelpers& reg = p_.registry;
  std::string now;
  bool done = false;
  const bool whole = isTrueReplay(itemReplay(items, 5));
  if (items.size() >= 10) {
    // What the run left is still there (the value it wrote, or no value
    // where it removed one): the value as it was comes back.
    const bool existed = isTrueReplay(itemReplay(items, 6));
    const bool removedByRun = isTrueReplay(itemReplay(items, 10));
    RegRead<DWORD> type = reg.RegGetValueType(root, key, name);
    RegRead<std::string> current;
    if (type)
      current = type.value == kReplayRegSz ? reg.RegGetString(root, key, name)
                                           : reg.RegGetExpandString(root, key, name);
    const bool asLeft = removedByRun ? !reg.RegValueExists(root, key, name)
                                     : current && current.value == itemReplay(items, 9);
    if (asLeft) {
      if (removedByRun && !existed) return;  // nothing was there, nothing is
      now = existed ? itemReplay(items, 8) : std::string();
      const bool oldPlain =
          parseInteger(itemReplay(items, 7)).value_or(kReplayRegSz) == kReplayRegSz;
      done = underPrompt(
          run,
          [&] {
            if (!existed) return regCodeReplay(reg.RegRemoveValue(root, key, name));
            return regCodeReplay(oldPlain ? reg.RegPutString(root, key, name, now)
                                          : reg.RegPutExpandString(root, key, name, now));
          },
          [&] { return !existed && !reg.RegValueExists(root, key, name); }, name + "=" + now);
      if (done) {
        trace("        < " + name + "=" + now + " >");
        p_.broadcast.environmentChanged();
      }
      progress(run, name + "=" + now, weight);
      return;
    }
    if (whole || removedByRun || !current) {
      trace("          < " + name + ": changed since the change, it stays >");
      return;
    }
  }
  if (whole) {
    done = underPrompt(
        run, [&] { return regCodeReplay(reg.RegRemoveValue(root, key, name)); },
        [&] { return !reg.RegValueExists(root, key, name); }, name + "=");
  } else {
    RegRead<std::string> current =
        plain ? reg.RegGetString(root, key, name) : reg.RegGetExpandString(root, key, name);
    if (!current || current.value.empty()) return;
    std::optional<std::string> cut = cutEnvironmentItem(current.value, added);
    if (!cut) return;
    now = *cut;
    done = underPrompt(
        run,
        [&] {
          return regCodeReplay(plain ? reg.RegPutString(root, key, name, now)
                                     : reg.RegPutExpandString(root, key, name, now));
        },
        {}, name + "=" + now);
  }
  if (done) {
    trace("        < " + name + "=" + now + " >");
    p_.broadcast.environmentChanged();
  }
  progress(run, name + "=" + now, weight);
}

void NativeReplay::removeIniEntry(Run& run, const std::vector<std::string>& items,
                                  std::int64_t weight) {
  const std::string file = itemReplay(items, 0);
  const std::string section = itemReplay(items, 1);
  const std::string key = itemReplay(items, 2);
  const std::string added = itemReplay(items, 3);
  platform::profile::WinPathProfileFiles profiles(p_.files);
  std::string now;
  const bool extended = items.size() >= 8;
  const bool fileMade = extended && !isTrueReplay(itemReplay(items, 6));
  if (extended) {
    std::string current = platform::profile::getPrivateProfileString(profiles, section, key, "",
                                                                     kReplayIniBuffer, file);
    if (current == itemReplay(items, 7) && fileMade && !isTrueReplay(itemReplay(items, 4)) &&
        iniHoldsOnlyKeyReplay(p_.files, file, key)) {
      // The run made the file for this key: it goes whole, which needs no
      // write (a full disk does not keep it).
      const std::string object = file + ": [" + section + "] " + key + "=";
      if (underPrompt(
              run, [&] { return fileCodeReplay([&] { p_.files.deleteFile(file); }); },
              [&] { return !p_.files.exists(file); }, object))
        trace("        < " + object + " >");
      progress(run, object, weight);
      return;
    }
    if (current == itemReplay(items, 7)) {
      // What the run wrote is still there: the key as it was comes back.
      const bool existed = isTrueReplay(itemReplay(items, 4));
      now = existed ? itemReplay(items, 5) : std::string();
      const std::string object = file + ": [" + section + "] " + key + "=" + now;
      bool done = underPrompt(
          run,
          [&]() -> std::uint32_t {
            bool written =
                existed ? platform::profile::writePrivateProfileString(profiles, section, key, now,
                                                                       file)
                        : platform::profile::deletePrivateProfileKey(profiles, section, key, file);
            return written ? 0 : fsw::ERROR_ACCESS_DENIED;
          },
          {}, object);
      if (done) trace("        < " + object + " >");
      if (done && !existed && fileMade) removeEmptiedIniFileReplay(p_.files, file);
      progress(run, object, weight);
      return;
    }
    if (added.empty()) {
      trace("          < " + file + ": [" + section + "] " + key +
            ": changed since the change, it stays >");
      return;
    }
  }
  if (!added.empty()) {
    std::string current = platform::profile::getPrivateProfileString(profiles, section, key, "",
                                                                     kReplayIniBuffer, file);
    if (current.empty()) return;
    std::optional<std::string> cut = cutIniItem(current, added);
    if (!cut) return;
    now = *cut;
  }
  const bool remove = now.empty();
  const std::string object = file + ": [" + section + "] " + key + "=" + now;
  bool done = underPrompt(
      run,
      [&]() -> std::uint32_t {
        bool written =
            remove
                ? platform::profile::deletePrivateProfileKey(profiles, section, key, file)
                : platform::profile::writePrivateProfileString(profiles, section, key, now, file);
        return written ? 0 : fsw::ERROR_ACCESS_DENIED;
      },
      {}, object);
  if (done) trace("        < " + object + " >");
  // A file that stood before keeps its place, whatever is left in it.
  if (done && remove && (!extended || fileMade)) removeEmptiedIniFileReplay(p_.files, file);
  progress(run, object, weight);
}

// ---- Services, ODBC, assemblies -----------------------------------------------------

void NativeReplay::removeAssembly(Run& run, const std::vector<std::string>& items,
                                  std::int64_t weight) {
  const std::string assembly = itemReplay(items, 0);
  const NativeReplayParts::Stores& st = p_.stores;
  if (st.assemblies && st.dotNetFolders && st.libraries) {
    TAssemblyCacheInfo cache(st.assemblies, *st.dotNetFolders, *st.libraries);
    if (cache.UninstallAssembly(assembly, st.productCode ? st.productCode() : std::string(), false))
      trace("        < GAC: " + assembly + " >");
  }
  progress(run, "GAC: " + assembly, weight);
}

void NativeReplay::deleteService(Run& run, const std::vector<std::string>& items,
                                 std::int64_t weight) {
  const std::string name = itemReplay(items, 0);
  RegistryServiceManager* manager = p_.stores.services;
  // A service that is gone already (never made by a killed run) is done.
  if (manager && !manager->queryServiceState("", name)) manager = nullptr;
  if (manager) {
    ScHandle scm = 0;
    ScHandle service = 0;
    struct Close {
      RegistryServiceManager& manager;
      ScHandle& scm;
      ScHandle& service;
      ~Close() {
        if (service != 0) manager.CloseServiceHandle(service);
        if (scm != 0) manager.CloseServiceHandle(scm);
      }
    };
    bool done = false;
    {
      Close close{*manager, scm, service};
      done = underPrompt(
                 run, [&] { return manager->OpenSCManager("", SC_MANAGER_ALL_ACCESS, &scm); }, {},
                 name) &&
             underPrompt(
                 run, [&] { return manager->OpenService(scm, name, SERVICE_ALL_ACCESS, &service); },
                 {}, name) &&
             underPrompt(
                 run, [&] { return manager->DeleteService(service); }, {}, name);
    }
    if (done) trace("        < " + name + " >");
    if (done && manager->queryServiceState("", name)) {
      // Still running: marked, it goes when it stops; a restart stops it.
      trace("          < " + name + ": marked for deletion, it goes when it stops >");
      p_.locked.setRebootPending();
    }
  }
  progress(run, name, weight);
}

void NativeReplay::deleteOdbcDriver(Run& run, const std::vector<std::string>& items,
                                    std::int64_t weight) {
  const std::string driver = itemReplay(items, 0);
  const std::string driverFile = itemReplay(items, 1);
  const std::string setupFile = itemReplay(items, 2);
  progress(run, driver, weight);
  RegistryHelpers& reg = p_.registry;
  const reg::HKEY hklm = reg::HKEY_LOCAL_MACHINE;
  const std::string key = std::string(kOdbcDriversKey) + "\\" + driver;
  // A driver whose key is gone has no count to lower: nothing of it is
  // touched, and its key is never made again.
  if (driver.empty() || !reg.RegKeyExists(hklm, key)) return;
  std::uint32_t count = 1;
  RegRead<DWORD> type = reg.RegGetValueType(hklm, key, "UsageCount");
  if (type && type.value == kReplayRegDword) {
    RegRead<std::uint32_t> read = reg.RegGetDWord(hklm, key, "UsageCount");
    if (read) count = read.value;
  }
  count = count == 0 ? 0 : count - 1;
  if (count > 0) {
    underPrompt(
        run, [&] { return regCodeReplay(reg.RegPutDWord(hklm, key, "UsageCount", count)); }, {},
        key + "\\UsageCount\\" + std::to_string(count));
    return;
  }
  for (const std::string& file : {driverFile, setupFile})
    if (!file.empty() && deleteFile(run, file)) trace("          < " + file + " >");
  if (!underPrompt(
          run, [&] { return regCodeReplay(reg.RegRemoveKey(hklm, key)); }, {}, key))
    return;
  trace("          < " + key + " >");
  const std::string list = std::string(kOdbcDriversKey) + "\\ODBC Drivers";
  if (underPrompt(
          run, [&] { return regCodeReplay(reg.RegRemoveValue(hklm, list, driver)); }, {}, key))
    trace("          < " + list + "\\" + driver + " >");
}

void NativeReplay::removeOdbcDsn(Run& run, const std::vector<std::string>& items,
                                 std::int64_t weight) {
  const std::string name = itemReplay(items, 0);
  const std::string driver = itemReplay(items, 1);
  const bool system = isTrueReplay(itemReplay(items, 2));
  progress(run, name, weight);
  const NativeReplayParts::Stores& st = p_.stores;
  if (!st.registry || !st.libraries) return;
  std::string attributes = "DSN=" + name;
  attributes.append(2, '\0');
  if (ConfigureOdbcDataSource(*st.registry, *st.libraries, 0,
                              system ? ODBC_REMOVE_SYS_DSN : ODBC_REMOVE_DSN, driver, attributes))
    trace("        < " + name + " >");
}

}  // namespace setup
