#pragma once
// Listing every file (and optionally every folder) that matches a mask in a
// folder and, optionally, in all its subfolders: the file search of "Find
// All Files", which runs as the job `TFindAllFilesThread` with progress and
// a cancel, and the same listing without either for "Delete Files
// Recursive".
//
// Order: depth first, the contents of each subfolder before the subfolder
// itself, and a folder's matching files after everything found in its
// subfolders; the entries of a folder in the order its listing gives them.
// Folders are listed whatever their names; only files are matched against
// the mask. A folder that cannot be listed contributes nothing, and is named
// among the folders not read.
//
// Each folder is opened from its parent (OpenFolder): the walk costs the same
// at any depth and no host path length cuts it short; the results still
// carry their Windows paths.
//
// A link or mount point (a reparse point) that leads to a folder is never
// entered: a tree that links back into itself cannot make the listing loop,
// and nothing outside the tree is listed (so a deletion of what is listed
// stays inside it). With folders asked for, such a link is listed as a folder
// of its tree.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winpath/file_info.h"
#include "setup/engines/jobs/job_protocol.h"

namespace platform::winpath {
class FileSystem;
class OpenFolder;
}  // namespace platform::winpath

namespace setup {

class Wow64;

/// Where a search reads its folders.
class DirectoryLister {
 public:
  virtual ~DirectoryLister() = default;
  /// The listing of one search pattern ("folder\*.*", "folder\mask"), as the
  /// find-first and find-next calls give it ("." and ".." included); empty
  /// when the folder cannot be listed.
  virtual std::vector<platform::winpath::FindEntry> list(std::string_view pattern) = 0;
  /// The folder `folder` (ending with "\") opened for a walk: nothing when it
  /// does not exist; throws FileError when it cannot be opened. This default
  /// walks by the patterns of list().
  virtual std::unique_ptr<platform::winpath::OpenFolder> open(std::string_view folder);
};

/// The lister of a file system (FileSystem::findFiles, FileSystem::openFolder).
class FileSystemLister : public DirectoryLister {
 public:
  /// `files` must outlive the lister.
  explicit FileSystemLister(platform::winpath::FileSystem& files) : files_(files) {}
  std::vector<platform::winpath::FindEntry> list(std::string_view pattern) override;
  std::unique_ptr<platform::winpath::OpenFolder> open(std::string_view folder) override;

 private:
  platform::winpath::FileSystem& files_;
};

/// How a running search reports its progress and learns that it must stop.
class FindProgress {
 public:
  virtual ~FindProgress() = default;
  /// `ReportWorkerProgress`
  virtual void report(std::string_view text, std::int64_t minimum, std::int64_t maximum,
                      std::int64_t position) = 0;
  /// The job has been asked to terminate.
  virtual bool stopRequested() = 0;
};

/// A folder a search could not read: its Windows path and the Win32 code.
struct UnreadFolder {
  std::string path;
  std::uint32_t code = 0;
  bool operator==(const UnreadFolder&) const = default;
};

/// What a search found: the full paths, and the folders it could not read
/// (whose entries the paths lack).
struct FoundFiles {
  std::vector<std::string> paths;
  std::vector<UnreadFolder> unread;
};

/// `FindAllFiles`. Each folder entered moves the process-wide step counter
/// (0 to 100) and reports it with the text "$IGNORE$"; each file found is
/// reported as text only. With `progress`, a stop request ends the listing
/// after the subfolder or file in hand, with what was found so far.
FoundFiles FindAllFiles(DirectoryLister& lister, std::string_view maskPath, bool recursive,
                        bool folders, FindProgress* progress);
/// `ListFilesOrFolders`: the paths of the same listing, without progress
/// and stop.
std::vector<std::string> ListFilesOrFolders(DirectoryLister& lister, std::string_view maskPath,
                                            bool recursive, bool folders);

/// The statement's result: the paths joined with "|", each holding a blank,
/// a control character, a double quote or "|" in double quotes (inner ones
/// doubled); no paths give "".
std::string joinFoundPaths(const std::vector<std::string>& paths);

/// `TFindAllFilesThread`: FindAllFiles as a job of kind FindAllFiles, with
/// WOW64 file-system redirection off for its thread. After the wait the
/// starter reads result(): the paths found, also after a cancel that the
/// job honoured; none when its kill timer gave it up; and unread(): the
/// folders it could not read.
class TFindAllFilesThread : public EngineJob {
 public:
  /// The lister and the WOW64 state must outlive the job.
  TFindAllFilesThread(JobProtocol& protocol, DirectoryLister& lister, Wow64& wow64,
                      std::string maskPath, bool recursive, bool folders);
  /// Main thread, after the wait.
  const std::vector<std::string>& result() const { return result_.paths; }
  const std::vector<UnreadFolder>& unread() const { return result_.unread; }

 protected:
  void work() override;
  void onFinished(JobOutputs& outputs) override;

 private:
  DirectoryLister& lister_;
  Wow64& wow64_;
  const std::string maskPath_;
  const bool recursive_;
  const bool folders_;
  FoundFiles found_;   // the job's thread
  FoundFiles result_;  // main thread
};

}  // namespace setup
