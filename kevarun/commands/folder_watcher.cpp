#include "kevarun/commands/folder_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kevarun {

namespace {

constexpr std::uint32_t kChanges = IN_MODIFY | IN_CREATE | IN_ATTRIB;
constexpr std::uint32_t kEnds = IN_CLOSE_WRITE | IN_MOVED_TO;
constexpr std::uint32_t kGone = IN_DELETE | IN_MOVED_FROM;
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

}  // namespace

FolderWatcher::FolderWatcher(platform::loop::EventLoop& loop, const std::string& hostFolder)
    : loop_(loop) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  if (::inotify_add_watch(fd_, hostFolder.c_str(),
                          kChanges | kEnds | kGone | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) <
      0) {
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

bool FolderWatcher::writerDone(const std::string& hostName) {
  drain();
  if (!active()) return false;
  const auto it = done_.find(hostName);
  return it != done_.end() && it->second;
}

void FolderWatcher::drain() {
  if (fd_ < 0) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & (IN_Q_OVERFLOW | kFolderGone)) {
        lost_ = true;
        done_.clear();
        continue;
      }
      if (event->len == 0) continue;
      const std::string name(event->name, ::strnlen(event->name, event->len));
      if (event->mask & kGone) {
        done_.erase(name);
      } else if (event->mask & kEnds) {
        done_[name] = true;
      } else if (event->mask & kChanges) {
        done_[name] = false;
      }
    }
  }
}

}  // namespace kevarun
