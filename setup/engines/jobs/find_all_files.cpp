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
constexpr std::int64_t kStepCount = 101;

/// The moving bar's position while folders are entered: process-wide.
std::atomic<std::int64_t> findStep{0};

bool isDotEntry(const platform::winpath::FindEntry& e) {
  return e.name == "." || e.name == "..";
}

/// Appends the listing of `maskPath` to `found`; false when it stopped on
/// a stop request.
bool listInto(DirectoryLister& lister, std::string_view maskPath, bool recursive, bool folders,
              FindProgress* progress, std::vector<std::string>& found) {
  if (progress) {
    std::int64_t step = (findStep.load() + 1) % kStepCount;
    findStep.store(step);
    progress->report(kProgressTextUnchanged, 0, 100, step);
  }
  const std::string folder = AddBackslash(folderPart(maskPath));
  const std::string mask = namePart(maskPath);
  const std::string everything = folder + "*.*";
  std::vector<platform::winpath::FindEntry> entries = lister.list(everything);
  for (const platform::winpath::FindEntry& e : entries) {
    if (isDotEntry(e) || !e.isDirectory()) continue;
    if (recursive && !e.isReparsePoint()) {
      bool whole = listInto(lister, folder + e.name + "\\" + mask, true, folders, progress, found);
      if (!whole || (progress && progress->stopRequested())) return false;
    }
    if (folders) found.push_back(folder + e.name);
  }
  // A search for every name lists what the first pass listed already.
  if (maskPath != everything) entries = lister.list(maskPath);
  for (const platform::winpath::FindEntry& e : entries) {
    if (isDotEntry(e) || e.isDirectory()) continue;
    if (progress) progress->report(folder + e.name, 0, 0, -1);
    found.push_back(folder + e.name);
    if (progress && progress->stopRequested()) return false;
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

std::vector<platform::winpath::FindEntry> FileSystemLister::list(std::string_view pattern) {
  try {
    return files_.findFiles(pattern);
  } catch (const platform::winpath::FileError&) {
    return {};
  }
}

std::vector<std::string> FindAllFiles(DirectoryLister& lister, std::string_view maskPath,
                                      bool recursive, bool folders, FindProgress* progress) {
  std::vector<std::string> found;
  listInto(lister, maskPath, recursive, folders, progress, found);
  return found;
}

std::vector<std::string> ListFilesOrFolders(DirectoryLister& lister, std::string_view maskPath,
                                            bool recursive, bool folders) {
  return FindAllFiles(lister, maskPath, recursive, folders, nullptr);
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
  ScopedThreadRedirectionOff redirectionOff(wow64_);
  JobFindProgress progress(*this);
  found_ = FindAllFiles(lister_, maskPath_, recursive_, folders_, &progress);
  outputs.success = true;
}

void TFindAllFilesThread::onFinished(JobOutputs&) {
  result_ = std::move(found_);
}

}  // namespace setup
