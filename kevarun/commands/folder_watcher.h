#pragma once
// The kernel's word that the writer of a command file is done with it: an
// inotify watch on the input folder, its descriptor watched by the loop. For
// each name it keeps whether the last thing the folder showed was a change
// (written, created, its times or attributes set) or the end of one (closed
// after writing, moved into the folder). A file present before the watch
// began, or on a file system whose changes inotify does not see (a network
// mount written from elsewhere), never shows an end: the caller then falls
// back on waiting for the file to stop changing.

#include <cstdint>
#include <map>
#include <string>

#include "platform/loop/event_loop.h"

namespace kevarun {

/// Loop thread only. The loop must outlive the watcher.
class FolderWatcher {
 public:
  /// Watches the host folder `hostFolder`. When inotify cannot watch it (the
  /// folder is missing, the watch limit is reached) the watcher is inactive
  /// and reports no ends.
  FolderWatcher(platform::loop::EventLoop& loop, const std::string& hostFolder);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  /// False once the folder itself is gone or moved, or the kernel dropped
  /// events (queue overflow): nothing it says can be trusted then.
  bool active() const { return fd_ >= 0 && !lost_; }

  /// True when the entry `hostName` (as the folder holds it) was closed after
  /// writing, or moved in, after its last change that the watch saw. Reads
  /// the events queued so far first.
  bool writerDone(const std::string& hostName);

 private:
  void drain();

  platform::loop::EventLoop& loop_;
  int fd_ = -1;
  platform::loop::WatchId watch_ = 0;
  bool lost_ = false;
  /// Per name: true after an end, false after a change.
  std::map<std::string, bool> done_;
};

}  // namespace kevarun
