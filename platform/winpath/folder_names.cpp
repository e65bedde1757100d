#include "platform/winpath/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/text/casefold.h"
#include "platform/text/codepage.h"

namespace platform::winpath {
namespace {

constexpr std::uint32_t kWatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                          IN_DELETE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

bool asciiOnlyName(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// The key of a host name (UTF-8, as the folder holds it).
std::string hostNameKey(std::string_view hostName) {
  return asciiOnlyName(hostName) ? platform::text::upperAscii(hostName)
                                 : platform::text::upper(platform::text::fromUtf8(hostName));
}

/// File systems whose other writers may sit on other machines: the kernel
/// tells nothing of their changes.
bool remoteFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFE534D42:  // SMB2
    case 0xFF534D42:  // CIFS
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
      return true;
    default:
      return false;
  }
}

/// Every name of the open folder `fd` from its start, "." and ".." left
/// out; nothing when it cannot be read whole.
std::optional<std::vector<std::string>> listNames(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  std::vector<std::string> names;
  alignas(dirent64) char buffer[32 * 1024];
  for (;;) {
    ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    if (n == 0) return names;
    for (char* at = buffer; at < buffer + n;) {
      auto* e = reinterpret_cast<dirent64*>(at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    }
  }
}

/// The entry a lookup of `name` takes among `candidates` (host names that
/// fold alike): the one spelt as `name`, else the first in byte order.
std::optional<std::string> pick(const std::vector<std::string>* candidates, std::string_view name) {
  if (!candidates || candidates->empty()) return std::nullopt;
  const std::string exact = platform::text::toUtf8(name);
  if (std::find(candidates->begin(), candidates->end(), exact) != candidates->end()) return exact;
  return *std::min_element(candidates->begin(), candidates->end());
}

}  // namespace

namespace folder_names_detail {
/// A folder: its device and inode.
using FolderId = std::pair<dev_t, ino_t>;

struct Index {
  int watch = -1;
  std::unordered_map<std::string, std::vector<std::string>> names;  // key -> host names
  std::list<FolderId>::iterator used;

  void add(const std::string& hostName) {
    std::vector<std::string>& spellings = names[hostNameKey(hostName)];
    if (std::find(spellings.begin(), spellings.end(), hostName) == spellings.end())
      spellings.push_back(hostName);
  }
  void remove(const std::string& hostName) {
    auto it = names.find(hostNameKey(hostName));
    if (it == names.end()) return;
    std::erase(it->second, hostName);
    if (it->second.empty()) names.erase(it);
  }
};

}  // namespace folder_names_detail

using folder_names_detail::FolderId;
using folder_names_detail::Index;

struct FolderNames::State {
  std::mutex mutex;
  // Everything below is guarded by `mutex`.
  int notices = -1;            // the inotify descriptor; -1 until needed
  bool noticesFailed = false;  // none can be had in this process
  std::map<FolderId, Index> indexes;
  std::unordered_map<int, FolderId> byWatch;
  std::list<FolderId> used;  // most recently used first

  ~State() {
    if (notices >= 0) ::close(notices);
  }

  bool ensureNotices() {
    if (notices >= 0) return true;
    if (noticesFailed) return false;
    notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    noticesFailed = notices < 0;
    return notices >= 0;
  }

  /// Forgets every index (a queue that overflowed has lost notices).
  void dropAll() {
    if (notices >= 0) ::close(notices);
    notices = -1;
    indexes.clear();
    byWatch.clear();
    used.clear();
  }

  void drop(std::map<FolderId, Index>::iterator it) {
    byWatch.erase(it->second.watch);
    used.erase(it->second.used);
    indexes.erase(it);
  }

  /// Applies every notice the kernel has queued.
  void readNotices() {
    if (notices < 0) return;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      ssize_t n = ::read(notices, buffer, sizeof buffer);
      if (n <= 0) return;  // EAGAIN: nothing more
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        at += sizeof(inotify_event) + event->len;
        if (event->mask & IN_Q_OVERFLOW) {
          dropAll();
          return;
        }
        auto watched = byWatch.find(event->wd);
        if (watched == byWatch.end()) continue;
        auto it = indexes.find(watched->second);
        if (it == indexes.end()) continue;
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
          if (!(event->mask & IN_IGNORED)) ::inotify_rm_watch(notices, event->wd);
          drop(it);
          continue;
        }
        if (event->len == 0) continue;
        const std::string name(event->name);  // NUL-padded
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) it->second.add(name);
        if (event->mask & (IN_DELETE | IN_MOVED_FROM)) it->second.remove(name);
      }
      // Room left for the longest notice: the queue was emptied, and every
      // change made before this read is in it (a notice is queued by the
      // change's own call). No second read to hear EAGAIN.
      if (static_cast<std::size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer)
        return;
    }
  }

  /// Indexes the open folder `fd` (identity `id`), listed as `names` an
  /// instant before; false when it cannot be watched. Takes no ownership.
  bool index(int fd, const FolderId& id) {
    if (remoteFileSystem(fd) || !ensureNotices()) return false;
    // The watch goes on the very folder listed, whatever its path does now.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int watch = ::inotify_add_watch(notices, self.c_str(), kWatchedChanges);
    if (watch < 0) return false;
    if (byWatch.count(watch) != 0) {
      // Another identity under the same watch: the kernel knows better.
      ::inotify_rm_watch(notices, watch);
      return false;
    }
    // Listed again now that every change from here on is noticed: a change
    // made between the two listings is in the second one or in a notice.
    std::optional<std::vector<std::string>> names = listNames(fd);
    if (!names) {
      ::inotify_rm_watch(notices, watch);
      return false;
    }
    while (used.size() >= kMaxIndexedFolders) {
      auto oldest = indexes.find(used.back());
      ::inotify_rm_watch(notices, oldest->second.watch);
      drop(oldest);
    }
    Index& index = indexes[id];
    index.watch = watch;
    for (const std::string& name : *names) index.add(name);
    used.push_front(id);
    index.used = used.begin();
    byWatch[watch] = id;
    return true;
  }
};

FolderNames::FolderNames() : state_(std::make_unique<State>()) {}

FolderNames::~FolderNames() = default;

std::string folderNameKey(std::string_view name) {
  return platform::text::upper(name);
}

std::optional<std::string> FolderNames::find(const std::string& folder, std::string_view name) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return find(folder, st.st_dev, st.st_ino, name);
}

std::optional<std::string> FolderNames::find(const std::string& folder, dev_t dev, ino_t ino,
                                             std::string_view name) {
  const FolderId id{dev, ino};
  const std::string key = folderNameKey(name);
  std::lock_guard lock(state_->mutex);
  state_->readNotices();
  if (auto it = state_->indexes.find(id); it != state_->indexes.end()) {
    state_->used.splice(state_->used.begin(), state_->used, it->second.used);
    auto spellings = it->second.names.find(key);
    return pick(spellings == it->second.names.end() ? nullptr : &spellings->second, name);
  }
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{fd};
  struct stat st {};
  const bool same = ::fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
  std::optional<std::vector<std::string>> names = listNames(fd);
  if (!names) return std::nullopt;
  if (same && names->size() >= kMinIndexedEntries && state_->index(fd, id)) {
    state_->readNotices();
    if (auto it = state_->indexes.find(id); it != state_->indexes.end()) {
      auto spellings = it->second.names.find(key);
      return pick(spellings == it->second.names.end() ? nullptr : &spellings->second, name);
    }
  }
  std::vector<std::string> candidates;
  for (const std::string& entry : *names)
    if (hostNameKey(entry) == key) candidates.push_back(entry);
  return pick(&candidates, name);
}

std::size_t FolderNames::indexedFolders() {
  std::lock_guard lock(state_->mutex);
  state_->readNotices();
  return state_->indexes.size();
}

FolderNames& FolderNames::shared() {
  static FolderNames names;
  return names;
}

}  // namespace platform::winpath
