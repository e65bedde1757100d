/*
 * Walks a folder tree depth first and gathers the paths of files that match a mask, along with the
 * folders that could not be read. FindAllFiles splits the mask path, opens the top folder through
 * a DirectoryLister and hands it to listInto, which recurses and appends to one shared Search. An
 * optional FindProgress receives the reports and is polled for a stop, which unwinds the recursion
 * but keeps what was gathered. As a job, the search fills found_ in work(), and onFinished() moves
 * it to result_ for the starter.
 */
#include "setup/engines/jobs/find_all_files.h"

#include <atomic>

#include "platform/winpath/file_system.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_layer.h"
#include "setup/system/wow64.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

constexpr char kFoundPathDelimiter = '|';
// Positions run from 0 to 100, so the modulus is 101: after 99 comes 100, then 0 again.
constexpr std::int64_t kStepCount = 101;
constexpr char kEverything[] = "*.*";

/// The moving bar's position while folders are entered: process-wide.
std::atomic<std::int64_t> findStep{0};

/// One search: its mask, flags and progress, and what it found.
struct Search {
  const std::string mask;
  const bool recursive;
  const bool folders;
  FindProgress* const progress;
  FoundFiles found;

  bool stopRequested() const { return progress && progress->stopRequested(); }
  void unread(std::string folder, const platform::winpath::FileError& e) {
    found.unread.push_back({std::move(folder), e.win32});
  }
};

/// Appends the listing of the folder `dir` (null: one that is not there),
/// whose path is `folder` (ending with "\\"); false when it stopped on a
/// stop request.
bool listInto(std::unique_ptr<platform::winpath::OpenFolder> dir, const std::string& folder,
              Search& s) {
  if (s.progress) {
    std::int64_t step = (findStep.load() + 1) % kStepCount;
    findStep.store(step);
    s.progress->report(kProgressTextUnchanged, 0, 100, step);
  }
  // A folder that is missing or failed to open has still moved the bar by one step; the caller
  // goes on with its next entry.
  if (!dir) return true;
  std::vector<platform::winpath::FindEntry> entries;
  try {
    // The first pass asks for all names, since a subfolder "sub" would not match a mask like
    // "*.dll". Nothing here skips "." or "..", so this listing must not give them as folders.
    entries = dir->findFiles(kEverything);
  } catch (const platform::winpath::FileError& e) {
    s.unread(RemoveBackslash(folder), e);
    return true;
  }
  for (const platform::winpath::FindEntry& e : entries) {
    if (!e.isDirectory()) continue;
    const std::string path = folder + e.name;
    if (s.recursive && !e.isReparsePoint()) {
      std::unique_ptr<platform::winpath::OpenFolder> sub;
      try {
        sub = dir->openSubfolder(e);
      } catch (const platform::winpath::FileError& error) {
        s.unread(path, error);
      }
      // The subfolder is closed again before its parent goes on.
      if (!listInto(std::move(sub), path + "\\", s) || s.stopRequested()) return false;
    }
    if (s.folders) s.found.paths.push_back(path);
  }
  // A search for every name lists what the first pass listed already.
  if (s.mask != kEverything) {
    try {
      entries = dir->findFiles(s.mask);
    } catch (const platform::winpath::FileError& e) {
      s.unread(RemoveBackslash(folder), e);
      // The subfolders' results stay; going on would take the first pass's entries for matches of
      // the mask.
      return true;
    }
  }
  for (const platform::winpath::FindEntry& e : entries) {
    if (e.isDirectory()) continue;
    if (s.progress) s.progress->report(folder + e.name, 0, 0, -1);
    s.found.paths.push_back(folder + e.name);
    // Checked after the push, so the file just reported is part of the result.
    if (s.stopRequested()) return false;
  }
  return true;
}

/// The job's progress: its reports, and its terminate request as the stop.
class JobFindProgress : public FindProgress {
 public:
  explicit JobFindProgress(EngineJob& job) : job_(job) {}
  void report(std::string_view text, std::int64_t minimum, std::int64_t maximum,
              std::int64_t position) override {
    job_.ReportWorkerProgress(text, minimum, maximum, position);
  }
  bool stopRequested() override { return job_.terminateRequested(); }

 private:
  EngineJob& job_;
};

}  // namespace

std::unique_ptr<platform::winpath::OpenFolder> DirectoryLister::open(std::string_view folder) {
  return platform::winpath::openFolderByPatterns(
      std::string(folder), [this](std::string_view pattern) { return list(pattern); });
}

std::vector<platform::winpath::FindEntry> FileSystemLister::list(std::string_view pattern) {
  // Errors become an empty listing here, while open() lets them through, which is how FindAllFiles
  // can name a folder it could not read.
  try {
    return files_.findFiles(pattern);
  } catch (const platform::winpath::FileError&) {
    return {};
  }
}

std::unique_ptr<platform::winpath::OpenFolder> FileSystemLister::open(std::string_view folder) {
  return files_.openFolder(folder);
}

FoundFiles FindAllFiles(DirectoryLister& lister, std::string_view maskPath, bool recursive,
                        bool folders, FindProgress* progress) {
  // "C:\T\*.dll" gives the folder "C:\T\" and the mask "*.dll"; listInto appends names directly,
  // so the backslash must be there.
  const std::string folder = AddBackslash(folderPart(maskPath));
  Search search{namePart(maskPath), recursive, folders, progress, {}};
  std::unique_ptr<platform::winpath::OpenFolder> top;
  try {
    top = lister.open(folder);
  } catch (const platform::winpath::FileError& e) {
    search.unread(RemoveBackslash(folder), e);
  }
  listInto(std::move(top), folder, search);
  return std::move(search.found);
}

std::vector<std::string> ListFilesOrFolders(DirectoryLister& lister, std::string_view maskPath,
                                            bool recursive, bool folders) {
  return FindAllFiles(lister, maskPath, recursive, folders, nullptr).paths;
}

std::string joinFoundPaths(const std::vector<std::string>& paths) {
  return toDelimitedText(paths, kFoundPathDelimiter);
}

TFindAllFilesThread::TFindAllFilesThread(JobProtocol& protocol, DirectoryLister& lister,
                                         Wow64& wow64, std::string maskPath, bool recursive,
                                         bool folders)
    : EngineJob(protocol, JobKindId::FindAllFiles),
      lister_(lister),
      wow64_(wow64),
      maskPath_(std::move(maskPath)),
      recursive_(recursive),
      folders_(folders) {}

void TFindAllFilesThread::work() {
  // Redirection is switched off per thread, so this must happen on the job's thread and last for
  // the whole search.
  ScopedThreadRedirectionOff redirectionOff(wow64_);
  JobFindProgress progress(*this);
  found_ = FindAllFiles(lister_, maskPath_, recursive_, folders_, &progress);
  // Set also after a stop or with folders left unread.
  outputs.success = true;
}

void TFindAllFilesThread::onFinished(JobOutputs&) {
  result_ = std::move(found_);
}

}  // namespace setup
