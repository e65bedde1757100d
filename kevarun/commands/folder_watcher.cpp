/*
 * Turns raw inotify events on one folder and chosen sub-folders into a per-name record in
 * activity_. The constructor sets up all watches or none, then has the loop call drain() when the
 * descriptor is readable; activity() calls drain() too, so its answer includes what is already
 * queued. drain() hands events one by one to take(), which keeps a half-read rename in leaving_
 * until the next event or the end of the read settles it. Once lost_ is set it stays set, and a
 * caller needs a new watcher.
 */
#include "kevarun/commands/folder_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace kevarun {

namespace {

constexpr std::uint32_t kFileEvents = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY |
                                      IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                      IN_MOVED_TO;
// The kernel sends IN_IGNORED and IN_UNMOUNT unasked, so only the other two are requested when a
// watch is added.
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

}  // namespace

FolderWatcher::FolderWatcher(platform::loop::EventLoop& loop, const std::string& hostFolder,
                             const std::vector<std::string>& subfolders)
    : loop_(loop), activity_(loop.clock()) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  auto add = [&](const std::string& path, const std::string& prefix) {
    const int wd = ::inotify_add_watch(fd_, path.c_str(),
                                       kFileEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (wd >= 0) prefixes_[wd] = prefix;
    return wd >= 0;
  };
  bool all = add(hostFolder, "");
  for (const std::string& sub : subfolders) all = all && add(hostFolder + "/" + sub, sub + "/");
  // One failed watch gives up the rest: closing the descriptor drops those already added, and fd_
  // = -1 makes active() false.
  if (!all) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  watch_ = loop_.watchFd(fd_, platform::loop::kReadable, [this](unsigned) { drain(); });
}

FolderWatcher::~FolderWatcher() {
  if (fd_ < 0) return;
  loop_.unwatchFd(watch_);
  ::close(fd_);
}

std::optional<NameActivity> FolderWatcher::activity(const std::string& key) {
  // Must come before the active() test, since reading may itself reveal that the watch is lost.
  drain();
  if (!active()) return std::nullopt;
  return activity_.find(key);
}

void FolderWatcher::drain() {
  if (fd_ < 0) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // len counts the name's padding zeros, so this lands on the next header: "A.TXT" padded to
      // 16 bytes advances 16 + 16 = 32.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      take(*event);
    }
    // A read that left room took the whole queue; what comes later makes
    // the descriptor readable again.
    if (static_cast<std::size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) break;
  }
  // A rename whose arrival is not queued took the file out of the watch.
  if (leaving_) activity_.gone(leaving_->second);
  leaving_.reset();
}

void FolderWatcher::take(const inotify_event& event) {
  if (event.mask & (IN_Q_OVERFLOW | kFolderGone)) {
    lost_ = true;
    activity_.clear();
    return;
  }
  // The folder's own events and those of folders in it tell nothing of files.
  if (event.len == 0 || (event.mask & IN_ISDIR)) return;
  const auto prefix = prefixes_.find(event.wd);
  if (prefix == prefixes_.end()) return;
  const std::string name =
      prefix->second + std::string(event.name, ::strnlen(event.name, event.len));

  if (leaving_ && !((event.mask & IN_MOVED_TO) && event.cookie == leaving_->first)) {
    activity_.gone(leaving_->second);
    leaving_.reset();
  }
  if (event.mask & IN_MOVED_FROM) {
    leaving_.emplace(event.cookie, name);
  } else if (event.mask & IN_MOVED_TO) {
    // A name still pending here has this event's cookie, as the check above dropped any other:
    // "A.TXT" then "InCorso/A.TXT" is one rename.
    if (leaving_) {
      activity_.renamed(leaving_->second, name);
      leaving_.reset();
    } else {
      activity_.arrived(name);
    }
  } else if (event.mask & IN_DELETE) {
    activity_.gone(name);
  } else if (event.mask & IN_OPEN) {
    activity_.opened(name);
  } else if (event.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
    activity_.closed(name, event.mask & IN_CLOSE_WRITE);
  } else if (event.mask & IN_MODIFY) {
    activity_.changed(name);
  } else if (event.mask & (IN_ATTRIB | IN_CREATE)) {
    activity_.touched(name);
  }
}

}  // namespace kevarun
