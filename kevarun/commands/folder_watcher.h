#pragma once
// The kernel's account of who opens, writes and closes the command files: an
// inotify watch on the input folder (and on folders below it that the
// intake moves files into), its descriptor watched by the loop, its events
// counted name by name (folder_activity.h). Unlike /proc, which shows only
// the processes of this user, the watch sees the writers of every user on
// this machine.
//
// What it cannot see: a file present before the watch began, until it is
// touched again; the writes of other machines to a network mount. The caller
// then falls back on waiting for the file to stop changing.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kevarun/commands/folder_activity.h"
#include "platform/loop/event_loop.h"

struct inotify_event;

namespace kevarun {

/// Loop thread only. The loop must outlive the watcher.
class FolderWatcher {
 public:
  /// Watches the host folder `hostFolder` and its sub-folders `subfolders`
  /// (which must exist). When inotify cannot watch them (a folder is
  /// missing, the watch limit is reached) the watcher is inactive.
  FolderWatcher(platform::loop::EventLoop& loop, const std::string& hostFolder,
                const std::vector<std::string>& subfolders = {});
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  /// False once a watched folder is gone or moved, or the kernel dropped
  /// events (queue overflow): nothing it says can be trusted then.
  bool active() const { return fd_ >= 0 && !lost_; }

  /// What the watch saw of the entry `hostName` of the folder ("VENDITA.TXT"),
  /// or of a sub-folder's entry ("InCorso/VENDITA.TXT"); nothing when it saw
  /// nothing of it or is inactive. Reads the events queued so far first.
  std::optional<NameActivity> activity(const std::string& key);

  /// Reads the events queued so far. The loop does so by itself when there
  /// are any; a caller that has just touched the folder itself (listed it)
  /// takes what that did at once, so that the loop does not wake for it.
  void drain();

 private:
  void take(const ::inotify_event& event);

  platform::loop::EventLoop& loop_;
  FolderActivity activity_;
  int fd_ = -1;
  platform::loop::WatchId watch_ = 0;
  bool lost_ = false;
  /// The prefix of each watch's names: "" for the folder, "SUB/" below it.
  std::map<int, std::string> prefixes_;
  /// The name a rename left, until its arrival (same cookie) is read.
  std::optional<std::pair<std::uint32_t, std::string>> leaving_;
};

}  // namespace kevarun
