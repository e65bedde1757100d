/*
 * Records the entry that undoes a change before the change is made, and keeps a product's entries
 * on disk. An entry goes to the run's journal first and then to four pending lists that grow and
 * shrink together. A flush merges these lists into the product's log, four parallel files in which
 * the same line number means the same entry. The files are replaced as a set through .new files
 * and a commit mark, which is settled before the set is read for a merge. Once the set is written,
 * the pending lists are cleared and the journal is deleted.
 */
#include "setup/engines/undo/native_undo_log.h"

#include <array>
#include <memory>
#include <optional>

#include "platform/loop/job.h"
#include "platform/registry/registry_types.h"
#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/system/installer_cache.h"
#include "setup/engines/undo/native_entry_merge.h"
#include "setup/engines/undo/native_run_journal.h"
#include "setup/script/engine_globals.h"
#include "setup/system/file_helpers.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {

namespace {

using platform::winpath::FileSystem;
using platform::winpath::OpenFile;
using platform::winpath::OpenMode;

/// A forward action and the entry that undoes it.
struct UndoRule {
  std::string_view forward;
  std::string_view inverse;
  std::int64_t weight;  // per listed level for the two walking actions
};

constexpr std::string_view kWriteRegistry = "Write Registry";
constexpr std::string_view kCreateFolder = "Create Folder";
/// The forward actions whose data are the entry's items themselves (a
/// comma text), not one item.
constexpr std::string_view kReplaceFile = "Replace File";
constexpr std::string_view kReplaceRegistry = "Replace Registry";

// RecordNativeUndo finds its entry here by the forward name, so a new action needs a row. Two rows
// may share an inverse: "Create File" and "Replace File" both give "Delete File", and only the
// items tell them apart.
constexpr UndoRule kUndoRules[] = {
    {kWriteRegistry, "Delete Registry", 512},
    {"Create File", "Delete File", 1024},
    {"Register File", "Unregister File", 102400},
    {"Share File", "Unshare File", 512},
    {"Share Self Registering File", "Unshare Self Registering File", 102400},
    {"Install Assembly", "Remove Assembly", 102400},
    {"Create Service", "Delete Service", 5120},
    {"Install ODBC Driver", "Delete ODBC Driver", 10240},
    {"Set Environment", "Delete Environment", 1024},
    {"Edit INI File", "Remove INI Entry", 10240},
    {"Create ODBC DSN", "Remove ODBC DSN", 5120},
    {kCreateFolder, "Delete Folder", 1024},
    {kReplaceFile, "Delete File", 1024},
    {kReplaceRegistry, "Restore Registry", 512},
};

/// The text before the last backslash ("" without one).
std::string undoFolderOf(std::string_view path) {
  std::size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

/// The text after the last backslash (all of it without one).
std::string undoNameOf(std::string_view path) {
  std::size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// An entry is one line in each of the four log files. A line break inside it would shift one file
// against the others, and the set would then be refused as damaged.
bool holdsLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

/// Runs `write` as the job's publish, or at once without a job.
void publishOrRun(platform::loop::Job* job, const std::function<void()>& write) {
  if (!job) {
    write();
    return;
  }
  // Ending in an exception keeps the caller from going on to a change whose entry was not
  // recorded.
  if (job->abandoned() || !job->publish(write)) throw platform::loop::JobStopped{};
}

}  // namespace

// The order of the suffixes is the order of the line lists everywhere: inverse names, data,
// weights, bitness. Writer and parser both rely on it.
std::array<std::string, 4> nativeLogFiles(std::string_view base) {
  std::array<std::string, 4> names;
  for (std::size_t i = 0; i < names.size(); ++i)
    names[i] = std::string(base) + std::string(kNativeLogSuffixes[i]);
  return names;
}

namespace {
// The presence of this file says that all four .new files are whole. Its content is the journal
// text the writer passed, which settleNativeLogSet hands back.
std::string commitMarkOf(std::string_view base) {
  return std::string(base) + ".native.commit";
}
}  // namespace

void writeNativeLogSet(FileSystem& files, std::string_view base,
                       const std::array<const std::vector<std::string>*, 4>& lines,
                       std::string_view journal) {
  std::array<std::string, 4> names = nativeLogFiles(base);
  // Must come before the first .new file is written. A mark left by an earlier write would
  // otherwise make half-written new files count as a whole set.
  settleNativeLogSet(files, base);
  // A name the set cannot take (a folder stands there) is refused first.
  for (const std::string& name : names)
    if (files.isDirectory(name)) throw platform::winpath::FileError(5, "write", name);
  try {
    for (std::size_t i = 0; i < names.size(); ++i)
      files.writeFile(names[i] + ".new", platform::text::joinLines(*lines[i]));
    // Written last, as this is the point where the new set takes effect. A run killed before it
    // leaves the old set in force; one killed after it has the replacing finished by the next
    // settle.
    files.writeFile(commitMarkOf(base), journal);
  } catch (...) {
    // Each delete has its own try, so one failure neither stops the others nor hides the first
    // error, which is thrown on.
    for (const std::string& name : names) {
      try {
        if (files.isFile(name + ".new")) files.deleteFile(name + ".new");
      } catch (...) {
      }
    }
    throw;
  }
  // Written: what still fails here is finished by the next reader.
  try {
    settleNativeLogSet(files, base);
  } catch (const std::exception&) {
  }
}

std::string settleNativeLogSet(FileSystem& files, std::string_view base) {
  std::array<std::string, 4> names = nativeLogFiles(base);
  const std::string mark = commitMarkOf(base);
  // The isFile test lets a settle that was cut short run again. If two names were replaced before
  // a kill, only the other two still have a .new file, and the next call replaces just those.
  if (std::optional<std::string> journal = files.readFile(mark)) {
    // All four new files were written whole: they replace the set.
    for (const std::string& name : names)
      if (files.isFile(name + ".new")) files.replaceFile(name + ".new", name);
    // The mark goes only after all replaces. Without it the .new files still waiting would be
    // taken for leftovers and deleted, leaving a mix of old and new files.
    files.deleteFile(mark);
    return *journal;
  }
  // New files of a write cut short before it was whole: the set stands.
  for (const std::string& name : names)
    if (files.isFile(name + ".new")) files.deleteFile(name + ".new");
  return {};
}

namespace {

/// The set of `base` from the texts of its four files (nothing for a
/// missing one); throws NativeLogError for a missing file or a damaged set.
NativeLogSet parseNativeLogSet(std::string_view base, const std::array<std::string, 4>& names,
                               std::array<std::optional<std::string>, 4>& texts) {
  std::array<std::vector<std::string>, 4> lines;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!texts[i])
      throw NativeLogError("The undo log " + std::string(base) + " is incomplete: " + names[i] +
                           " is missing");
    lines[i] = platform::text::splitLines(*texts[i]);
    // Frees the raw text as soon as it is split, so that a large log is not held twice in full.
    texts[i].reset();
  }
  // Entries are matched by line number alone. With counts such as 5, 5, 4 and 5 nobody can tell
  // which entry lacks its weight, so the whole set is refused.
  if (lines[1].size() != lines[0].size() || lines[2].size() != lines[0].size() ||
      lines[3].size() != lines[0].size())
    throw NativeLogError("The undo log " + std::string(base) + " is damaged: its four files hold " +
                         std::to_string(lines[0].size()) + ", " + std::to_string(lines[1].size()) +
                         ", " + std::to_string(lines[2].size()) + " and " +
                         std::to_string(lines[3].size()) + " lines");
  NativeLogSet set;
  set.elements = std::move(lines[0]);
  set.data = std::move(lines[1]);
  set.weights = std::move(lines[2]);
  set.bitness = std::move(lines[3]);
  return set;
}

std::array<std::optional<std::string>, 4> readNativeLogTexts(
    FileSystem& files, const std::array<std::string, 4>& names) {
  std::array<std::optional<std::string>, 4> texts;
  for (std::size_t i = 0; i < names.size(); ++i) texts[i] = files.readFile(names[i]);
  return texts;
}

}  // namespace

NativeLogSet ReadNativeLogSetOrNone(FileSystem& files, std::string_view base) {
  settleNativeLogSet(files, base);
  const std::array<std::string, 4> names = nativeLogFiles(base);
  std::array<std::optional<std::string>, 4> texts = readNativeLogTexts(files, names);
  std::size_t present = 0;
  bool anyLine = false;
  for (const std::optional<std::string>& text : texts) {
    if (!text) continue;
    ++present;
    anyLine = anyLine || !text->empty();
  }
  // No file at all, or an incomplete set whose files are all empty, counts as a log without
  // entries. An incomplete set that holds text goes on to parseNativeLogSet, which throws for the
  // missing file.
  if (present == 0 || (present < 4 && !anyLine)) return {};
  return parseNativeLogSet(base, names, texts);
}

NativeLogSet ReadNativeLogSet(FileSystem& files, std::string_view base) {
  settleNativeLogSet(files, base);
  const std::array<std::string, 4> names = nativeLogFiles(base);
  std::array<std::optional<std::string>, 4> texts = readNativeLogTexts(files, names);
  return parseNativeLogSet(base, names, texts);
}

std::vector<std::string> UnwrapEntryItems(std::string_view dataLine) {
  std::vector<std::string> items = fromCommaText(dataLine);
  // Each pass takes off one layer of quoting while a single item is left. A line whose one item is
  // the comma text a,b becomes the two items a and b after one pass. The pass limit bounds the
  // work on deeply nested text.
  for (int pass = 0; pass < kMaxUnwrapPasses && items.size() == 1; ++pass) {
    std::vector<std::string> inner = fromCommaText(items.front());
    if (inner == items) break;  // reads back as itself
    items = std::move(inner);
  }
  return items;
}

// `products` may be null; GetProductInstallState then answers kInstallStateUnknown unless the
// native log itself shows the product as installed.
NativeUndoLog::NativeUndoLog(ScriptVariables& variables, PendingUndoLists& pending,
                             FileSystem& files, RegistryHelpers& registry, const Wow64& wow64,
                             InstallerCache& cache, InstallerProducts* products)
    : variables_(variables),
      pending_(pending),
      files_(files),
      registry_(registry),
      wow64_(wow64),
      cache_(cache),
      products_(products),
      journal_(std::make_unique<NativeRunJournal>(files)) {}

NativeUndoLog::~NativeUndoLog() = default;

// The same variable can also hold the base path of a log, which GetNativeLogBase reads. So only
// the false text turns recording off, and an empty value leaves it on.
bool NativeUndoLog::loggingOff() const {
  return platform::text::equalsNoCase(variables_.GetVariable("NATIVE_LOGGING"), kFalseText);
}

template <typename Exists>
std::vector<std::string> NativeUndoLog::missingLevels(std::string path, Exists exists) const {
  // Walks up until a level exists, so the list runs from the deepest level upwards, the order in
  // which an undo can remove them. If only C:\A exists, C:\A\B\C gives C:\A\B\C and then C:\A\B.
  std::vector<std::string> levels;
  path = RemoveBackslash(path);
  while (!exists(path)) {
    std::string parent = RemoveBackslash(undoFolderOf(path));
    // At the top the parent is the path itself. Without this stop the loop would not end when no
    // level exists.
    if (parent == path) break;
    levels.push_back(path);
    path = std::move(parent);
  }
  return levels;
}

// Must be called before the change is made: the missing key or folder levels are those found at
// this moment, and afterwards they would all exist. With logging on, a forward action without a
// rule throws invalid_argument.
void NativeUndoLog::RecordNativeUndo(std::string_view forwardAction, std::string_view data,
                                     platform::loop::Job* job) {
  if (job && job->abandoned()) throw platform::loop::JobStopped{};
  if (loggingOff()) return;
  const UndoRule* rule = nullptr;
  for (const UndoRule& r : kUndoRules)
    if (r.forward == forwardAction) rule = &r;
  if (!rule) throw std::invalid_argument("no undo entry for " + std::string(forwardAction));

  std::vector<std::string> items;
  std::int64_t weight = rule->weight;
  if (forwardAction == kWriteRegistry) {
    items = fromCommaText(data);
    // Pads short data and cuts longer data, so that the missing key levels start at item 3 in any
    // entry.
    items.resize(3);  // root code, key, value name
    std::optional<std::int32_t> code = parseInteger(items[0]);
    platform::registry::HKEY root = code ? platform::registry::rootFromCode(*code) : 0;
    for (std::string& level : missingLevels(
             items[1], [&](const std::string& key) { return registry_.RegKeyExists(root, key); })) {
      items.push_back(std::move(level));
      // The value itself weighs 512 and each key level the write will make adds 512: two missing
      // levels give 512 + 2 * 512 = 1536.
      weight += rule->weight;
    }
  } else if (forwardAction == kCreateFolder) {
    items = missingLevels(std::string(data),
                          [&](const std::string& folder) { return files_.isDirectory(folder); });
    if (items.empty()) return;  // the folder is there: nothing to take back
    // Here only the levels count, with no share for the action itself: three missing folders weigh
    // 3 * 1024 = 3072.
    weight = rule->weight * static_cast<std::int64_t>(items.size());
  } else if (forwardAction == kReplaceFile || forwardAction == kReplaceRegistry) {
    items = fromCommaText(data);
  } else {
    // The data stays one item even when it holds commas; toCommaText quotes it below. This is the
    // extra layer that UnwrapEntryItems takes off.
    items.emplace_back(data);
  }

  std::string dataLine = toCommaText(items);
  std::string platform = wow64_.platform();
  if (holdsLineBreak(dataLine) || holdsLineBreak(platform))
    throw NativeLogError("The change cannot be recorded for its undo: its data holds a line break");
  std::string inverse(rule->inverse);
  std::string weightText = std::to_string(weight);
  publishOrRun(job, [&] {
    // In the file before the change: a run killed after it is taken back.
    ensureJournal();
    // A journal that cannot be written throws here, before the lists are touched. The entry is
    // then not pending, and the exception stops the caller before the change.
    journal_->appendEntry(inverse, dataLine, weightText, platform);
    pending_.inverseNames.add(inverse);
    pending_.data.add(dataLine);
    pending_.weights.add(weightText);
    pending_.bitness.add(platform);
  });
}

// Gives the cache root, then a folder named by the revision, then the product code as the start of
// the file names. olderLogToJoin takes a path of this same shape apart, so the two must change
// together.
std::string NativeUndoLog::defaultLogBase() {
  std::string root = cache_.GetInstallerCacheRoot(cache_.CachedSetupDataIsAllUsers());
  return root + variables_.GetVariable("REVISIONCODE") + "\\" +
         variables_.GetVariable("PRODUCTCODE");
}

// Called with the first entry and not at construction, so that a run which records nothing makes
// neither folder nor journal.
void NativeUndoLog::ensureJournal() {
  if (journal_->isOpen()) return;
  const std::string base = defaultLogBase();
  std::string folder = undoFolderOf(base);
  if (folder.empty()) throw NativeLogError("The undo log has no folder: " + base);
  // The cache folder is never reached through a link.
  for (std::string level = folder; !level.empty(); level = undoFolderOf(level)) {
    std::optional<platform::winpath::FileInfo> info = files_.fileInfo(level);
    if (info && (info->attributes & platform::winpath::FILE_ATTRIBUTE_REPARSE_POINT))
      throw NativeLogError("The undo log cannot be kept: " + level + " is a link");
    // The walk goes upwards and ends at the first level that exists; the levels below it are still
    // to be made by this run.
    if (info) break;
  }
  // Listed before the folders are created, as afterwards none would be missing. endRun uses the
  // list to remove them again.
  madeLevels_ = missingLevels(folder, [&](const std::string& f) { return files_.isDirectory(f); });
  if (!madeLevels_.empty()) files_.createFolders(folder);
  journal_->open(NativeRunJournal::pathFor(base));
}

// Only picks a name; the caller makes the file. The counter moves past a returned name at once, so
// two calls differ even if the first file was not made yet. With .kept.0 and .kept.1 on disk and
// the counter at 0, the result is .kept.2 and the next search starts at 3.
std::string NativeUndoLog::newKeptPath() {
  ensureJournal();
  const std::string base = defaultLogBase();
  for (;; ++nextKept_) {
    std::string path = base + ".kept." + std::to_string(nextKept_);
    if (!files_.exists(path)) {
      ++nextKept_;
      return path;
    }
  }
}

bool NativeUndoLog::productLogCovers(std::string_view inverse, std::string_view item) {
  // The targets are read from disk once and then answered from memory. The flushes reset the set,
  // because they change the logs it was built from.
  if (!productTargets_) {
    productTargets_.emplace();
    // The older revision's log, which a done install takes over, counts too.
    std::vector<std::string> bases = {GetNativeLogBase()};
    if (std::optional<std::string> older = olderLogToJoin()) bases.push_back(*older);
    for (const std::string& base : bases) {
      try {
        NativeLogSet log = ReadNativeLogSetOrNone(files_, base);
        for (std::size_t i = 0; i < log.size(); ++i)
          productTargets_->insert(undoEntryTarget(log.elements[i], log.data[i], log.bitness[i]));
      } catch (const std::exception&) {
        // A log that cannot be read covers nothing.
      }
    }
  }
  // The item is wrapped like the data of a plain recorded action, so that undoEntryTarget builds
  // the same text for the question as for a logged entry.
  return productTargets_->count(
             undoEntryTarget(inverse, toCommaText({std::string(item)}), wow64_.platform())) != 0;
}

// Copies the lists and does not empty them, so a flush that fails later still finds its entries
// pending.
NativeLogSet NativeUndoLog::pendingSet() const {
  NativeLogSet set;
  set.elements = pending_.inverseNames.lines();
  set.data = pending_.data.lines();
  set.weights = pending_.weights.lines();
  set.bitness = pending_.bitness.lines();
  return set;
}

void NativeUndoLog::clearPending() {
  pending_.inverseNames.clear();
  pending_.data.clear();
  pending_.weights.clear();
  pending_.bitness.clear();
}

void NativeUndoLog::deleteKept(const std::vector<std::string>& kept) {
  for (const std::string& path : kept) {
    try {
      if (files_.isFile(path)) files_.deleteFile(path);
    } catch (const std::exception&) {
      // A kept copy left behind goes with the cache folder.
    }
  }
}

void NativeUndoLog::endRun() {
  // Comes after the log is written: until then the journal is what lets a later run take the
  // changes back.
  journal_->remove();
  nextKept_ = 0;
  // The cache folder levels the journal made go when nothing else came.
  for (const std::string& level : madeLevels_) {
    try {
      std::vector<platform::winpath::FindEntry> entries = files_.findFiles(level + "\\*");
      bool empty = true;
      for (const platform::winpath::FindEntry& entry : entries)
        if (entry.name != "." && entry.name != "..") empty = false;
      // The levels run from the deepest upwards. A folder that holds something stops the walk,
      // since its parents hold at least that folder.
      if (!empty) break;
      files_.removeFolder(level);
    } catch (const std::exception&) {
      break;
    }
  }
  madeLevels_.clear();
}

void NativeUndoLog::DropLastNativeUndo(platform::loop::Job* job) {
  if (job && job->abandoned()) throw platform::loop::JobStopped{};
  if (loggingOff()) return;
  publishOrRun(job, [&] {
    // With nothing pending there is no entry to cancel, so no drop line may be written either.
    if (pending_.inverseNames.empty()) return;
    try {
      journal_->appendDrop();
    } catch (const std::exception&) {
      // The journal then names a change that was not made: its undo finds
      // the target as it was and leaves it.
    }
    // Happens even when the journal line failed, so that a flush does not log an entry for a
    // change that was not made.
    for (TextList* list :
         {&pending_.inverseNames, &pending_.data, &pending_.weights, &pending_.bitness})
      if (!list->empty()) list->erase(list->size() - 1);
  });
}

// Returns the log folder with a trailing backslash when this call had to make it, and empty text
// otherwise. A missing folder with nothing pending stays missing.
std::string NativeUndoLog::FlushNativeLog(std::string_view base) {
  std::string created;
  std::string folder = undoFolderOf(base);
  bool nothingPending = pending_.inverseNames.empty();
  if (!folder.empty() && !files_.isDirectory(folder)) {
    if (nothingPending) return created;
    files_.createFolders(folder);
    created = AddBackslash(folder);
  }

  // With nothing pending, a whole set stays as it is, unread: an
  // uninstall reads it next.
  bool whole = nothingPending;
  // Nothing pending is not enough to skip the write. A product without log files still gets four
  // empty ones, which NativeLogInstalled later looks for.
  for (const std::string& name : nativeLogFiles(base)) whole = whole && files_.isFile(name);
  if (!whole) {
    NativeLogSet log = ReadNativeLogSetOrNone(files_, base);
    std::vector<std::string> unusedKept;
    mergeUndoEntries(log, pendingSet(), unusedKept);
    // All four or none, whatever stops the run: on a failure the set stands
    // and the entries stay pending.
    writeNativeLogSet(files_, base, {&log.elements, &log.data, &log.weights, &log.bitness});
    // Only now, as the journal's entries named these copies until the merged set was written.
    deleteKept(unusedKept);
  }
  clearPending();
  productTargets_.reset();
  endRun();
  return created;
}

// Accepts NATIVE_OLDLOG only as a revision folder directly under one of the two cache roots, with
// a GUID other than the current revision as its name and this product code as the base name. The
// checks are strict because a join deletes the older log's files and hands its folder to the
// caller.
std::optional<std::string> NativeUndoLog::olderLogToJoin() {
  const std::string older = variables_.GetVariable("NATIVE_OLDLOG");
  const std::string product = variables_.GetVariable("PRODUCTCODE");
  const std::string folder = undoFolderOf(older);
  const std::string revision = undoNameOf(folder);
  if (older.empty() || !isGuidText(revision) ||
      platform::text::equalsNoCase(revision, variables_.GetVariable("REVISIONCODE")) ||
      !platform::text::equalsNoCase(undoNameOf(older), product))
    return std::nullopt;
  const std::string parent = AddBackslash(undoFolderOf(folder));
  if (!platform::text::equalsNoCase(parent, cache_.GetInstallerCacheRoot(true)) &&
      !platform::text::equalsNoCase(parent, cache_.GetInstallerCacheRoot(false)))
    return std::nullopt;
  std::optional<platform::winpath::FileInfo> info = files_.fileInfo(folder);
  // A link could lead out of the cache root that the path was just compared with, so only a real
  // folder is accepted.
  if (!info || !info->isDirectory() ||
      (info->attributes & platform::winpath::FILE_ATTRIBUTE_REPARSE_POINT))
    return std::nullopt;
  // With `create` false nothing is made: an older log that lacks one of its four files is not
  // joined.
  if (!EnsureNativeLogFiles(older, false)) return std::nullopt;
  return older;
}

// Returns the older log's folder with a trailing backslash when its entries were taken over, and
// empty text when the pending entries were flushed without a join.
std::string NativeUndoLog::FlushInstalledNativeLog() {
  const std::string inForce = GetNativeLogBase();
  const std::string own = defaultLogBase();
  std::optional<std::string> older = olderLogToJoin();
  // A join needs the log in force to be this revision's or the older one. When NATIVE_LOGGING
  // selects a third log, the entries go there and the older log stays untouched.
  if (!older || (!platform::text::equalsNoCase(inForce, own) &&
                 !platform::text::equalsNoCase(inForce, *older))) {
    FlushNativeLog(inForce);
    return {};
  }
  NativeLogSet joined;
  try {
    joined = ReadNativeLogSetOrNone(files_, *older);
  } catch (const NativeLogError&) {
    // A damaged older log is not taken over: it stays where it is.
    FlushNativeLog(own);
    return {};
  }
  // The older log's kept copies go with its folder: copies of them come
  // beside this revision's log, and its entries name those.
  const std::string olderFolder = AddBackslash(undoFolderOf(*older));
  std::vector<std::string> copies;
  std::vector<std::string> unusedKept;
  try {
    for (std::size_t i = 0; i < joined.size(); ++i) {
      const std::string kept = keptCopyOf(joined.elements[i], joined.data[i]);
      // Only copies that exist below the older folder are moved over. An entry whose copy lies
      // elsewhere, or is gone, keeps its data as it is.
      if (kept.size() <= olderFolder.size() || !files_.isFile(kept) ||
          !platform::text::equalsNoCase(kept.substr(0, olderFolder.size()), olderFolder))
        continue;
      std::string copy = newKeptPath();
      files_.copyFile(kept, copy, true);
      // Remembered so that a failure further down can delete the new copies again.
      copies.push_back(copy);
      std::vector<std::string> items = fromCommaText(joined.data[i]);
      // Item 1 surely exists here, as keptCopyOf read the non-empty path from that place.
      items[1] = copy;
      joined.data[i] = toCommaText(items);
    }
    // The order of the merges matters, because the first entry of a target wins: the older log's
    // earliest state stands before this revision's log, and that before the pending entries.
    mergeUndoEntries(joined, ReadNativeLogSetOrNone(files_, own), unusedKept);
    mergeUndoEntries(joined, pendingSet(), unusedKept);
    // All four or none: until this is written, both logs stand as they were.
    writeNativeLogSet(files_, own,
                      {&joined.elements, &joined.data, &joined.weights, &joined.bitness});
  } catch (...) {
    // The renamed copies are known only to `joined` in memory. The older log on disk still names
    // its own copies, so the new ones can go.
    deleteKept(copies);
    throw;
  }
  deleteKept(unusedKept);
  // Taken over: the older log goes, so that nothing replays it again.
  for (const std::string& name : nativeLogFiles(*older)) {
    try {
      if (files_.isFile(name)) files_.deleteFile(name);
    } catch (const std::exception&) {
      // Its folder goes whole after this.
    }
  }
  clearPending();
  productTargets_.reset();
  endRun();
  return olderFolder;
}

// Holds the lines of the log in force until SaveNativeLog writes them back to the same base, even
// if the variables change in between. A missing file is held as empty. The member is replaced only
// at the end, so a failed read leaves an earlier held log as it was.
void NativeUndoLog::LoadNativeLog() {
  HeldNativeLog held;
  held.base = GetNativeLogBase();
  std::array<std::string, 4> names = nativeLogFiles(held.base);
  for (std::size_t i = 0; i < names.size(); ++i)
    held.lines[i] = platform::text::splitLines(files_.readFile(names[i]).value_or(""));
  held_ = std::move(held);
}

void NativeUndoLog::SaveNativeLog() {
  if (!held_) return;
  std::string folder = undoFolderOf(held_->base);
  if (!folder.empty()) files_.createFolders(folder);
  std::array<std::string, 4> names = nativeLogFiles(held_->base);
  std::array<std::optional<std::string>, 4> before;
  std::size_t written = 0;
  try {
    for (; written < names.size(); ++written) {
      // Each file's former text is read just before it is overwritten, as the catch block needs it
      // to put the file back.
      before[written] = files_.readFile(names[written]);
      files_.writeFile(names[written], platform::text::joinLines(held_->lines[written]));
    }
  } catch (...) {
    // Includes the index that failed, since its write may have stopped half-way. If index 2 fails,
    // files 0, 1 and 2 are gone through and file 3 was never touched.
    for (std::size_t i = 0; i <= written && i < names.size(); ++i) {
      try {
        if (before[i])
          files_.writeFile(names[i], *before[i]);
        else if (files_.isFile(names[i]))
          files_.deleteFile(names[i]);
      } catch (...) {
      }
    }
    throw;
  }
  // Reached only after all four writes. After a failure the lines stay held and can be saved
  // again; after success another save does nothing.
  held_.reset();
}

// True only if all four files are there at the end. A set with one to three files is not filled up
// even with `create`, as empty files beside filled ones would give unequal line counts.
bool NativeUndoLog::EnsureNativeLogFiles(std::string_view base, bool create) {
  if (undoFolderOf(base).empty()) return false;
  std::array<std::string, 4> names = nativeLogFiles(base);
  int present = 0;
  for (const std::string& name : names) present += files_.isFile(name) ? 1 : 0;
  if (present == 4) return true;
  if (!create || present > 0) return false;
  std::size_t made = 0;
  try {
    for (; made < names.size(); ++made) files_.writeFile(names[made], "");
  } catch (...) {
    // Only files made by this call are deleted: `made` counts the finished writes, and none of the
    // four names existed before.
    for (std::size_t i = 0; i < made; ++i) {
      try {
        files_.deleteFile(names[i]);
      } catch (...) {
      }
    }
    return false;
  }
  return true;
}

std::optional<std::string> NativeUndoLog::identityFolder(bool allUsers) {
  std::string key = std::string(kIdentCacheKey) + variables_.GetVariable("PRODUCTCODE");
  auto read = [&](platform::registry::HKEY root) -> std::optional<std::string> {
    RegRead<std::string> value = registry_.RegGetString(root, key, "");
    // A registered folder that is gone from disk counts like a missing value, so the other root
    // still gets its turn.
    if (!value || !files_.isDirectory(value.value)) return std::nullopt;
    return value.value;
  };
  // The root that fits the install mode is asked first; the other one finds a product registered
  // in the opposite mode.
  platform::registry::HKEY first =
      allUsers ? platform::registry::HKEY_LOCAL_MACHINE : platform::registry::HKEY_CURRENT_USER;
  platform::registry::HKEY second =
      allUsers ? platform::registry::HKEY_CURRENT_USER : platform::registry::HKEY_LOCAL_MACHINE;
  if (std::optional<std::string> folder = read(first)) return folder;
  return read(second);
}

bool NativeUndoLog::NativeLogInstalled() {
  try {
    std::string base = GetNativeLogBase();
    // Finishes a write that had reached its commit mark, so that its files are counted below.
    settleNativeLogSet(files_, base);
    for (const std::string& name : nativeLogFiles(base))
      if (!files_.isFile(name)) return false;
    std::optional<std::string> folder = identityFolder(cache_.CachedSetupDataIsAllUsers());
    if (!folder) return false;
    std::string cacheFolder = RemoveBackslash(*folder);
    std::size_t slash = cacheFolder.rfind('\\');
    std::string last = slash == std::string::npos ? cacheFolder : cacheFolder.substr(slash + 1);
    // The registered cache folder must end in this revision. For C:\Cache\R1 the last part is R1,
    // so a product registered with R2 does not count as installed here, even when the four files
    // exist.
    return last == variables_.GetVariable("REVISIONCODE");
  } catch (...) {
    // A failed read answers "not installed" and does not stop the caller.
    return false;
  }
}

int NativeUndoLog::GetProductInstallState(std::string_view productCode) {
  // The native log is asked first, so Windows Installer is queried only when the log does not show
  // this revision as installed. The given product code plays no part in the first test.
  if (NativeLogInstalled()) return kInstallStateDefault;
  return products_ ? products_->MsiQueryProductState(productCode) : kInstallStateUnknown;
}

std::string NativeUndoLog::GetNativeLogBase() {
  std::string logging = variables_.GetVariable("NATIVE_LOGGING");
  // NATIVE_LOGGING names the log only if its folder and all four files exist already. An empty
  // value, the false text or an incomplete set falls through to the default place, and asking
  // makes no files.
  if (!logging.empty() && !platform::text::equalsNoCase(logging, kFalseText) &&
      files_.isDirectory(undoFolderOf(logging)) && EnsureNativeLogFiles(logging, false))
    return logging;
  // The same path as defaultLogBase builds, which lets FlushInstalledNativeLog compare the two
  // bases as text.
  std::string root = cache_.GetInstallerCacheRoot(cache_.CachedSetupDataIsAllUsers());
  return root + variables_.GetVariable("REVISIONCODE") + "\\" +
         variables_.GetVariable("PRODUCTCODE");
}

}  // namespace setup
