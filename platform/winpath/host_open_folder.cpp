#include "platform/winpath/host_open_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <utility>

#include "platform/text/codepage.h"
#include "platform/winpath/host_fd.h"
#include "platform/winpath/host_file_system.h"
#include "platform/winpath/path_mapper.h"
#include "platform/winpath/wildcard.h"
#include "platform/winpath/win_path.h"

namespace platform::winpath {
namespace {

/// How many folders of one walk hold their descriptor at once; a deeper
/// walk lets go of the ancestors' and opens each again from its child when
/// it gets back to it, so any depth fits in the descriptors a process has.
constexpr int kHeldFolders = 64;

/// What the folders of one walk share.
struct Walk {
  int held = 0;  // the folders holding a descriptor
  /// Throws as the file system refuses a change `op` of the walk's first
  /// folder (then of anything below it, which the walk reaches without
  /// links); asked once, until it allows.
  std::function<void(const char* op)> checkChange;
  bool changesAllowed = false;
};

/// Whether `st` is the entry a listing gave, as far as the listing tells:
/// the same file (by its number alone where the listing read no volume), or
/// for a link listed as one, the link itself or what it leads to now.
bool isListed(int folder, const char* name, const struct stat& st, const FindEntry& entry) {
  auto same = [&](const struct stat& s) {
    return (entry.volume == 0 || static_cast<std::uint64_t>(s.st_dev) == entry.volume) &&
           static_cast<std::uint64_t>(s.st_ino) == entry.fileIndex;
  };
  if (!S_ISLNK(st.st_mode)) return same(st);
  if (!entry.isReparsePoint()) return false;
  struct stat target {};
  return same(st) || (::fstatat(folder, name, &target, 0) == 0 && same(target));
}

/// A host path that reaches the file an O_PATH descriptor holds.
std::string pathOfDescriptor(int fd, const std::string& fallback) {
  static const bool viaProc = ::access("/proc/self/fd", X_OK) == 0;
  return viaProc ? "/proc/self/fd/" + std::to_string(fd) : fallback;
}

/// A folder of a walk, held by its descriptor (OpenFolder).
class HostOpenFolder : public OpenFolder {
 public:
  /// `parent` (null for the walk's first folder) outlives this one.
  HostOpenFolder(Fd fd, std::string host, std::string path, std::shared_ptr<Walk> walk,
                 HostOpenFolder* parent)
      : fd_(fd.release()),
        host_(std::move(host)),
        path_(std::move(path)),
        walk_(std::move(walk)),
        parent_(parent) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0) device_ = st.st_dev, inode_ = st.st_ino;
    ++walk_->held;
  }
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }
  ~HostOpenFolder() override {
    if (parent_ && parent_->fd_ < 0) parent_->reopenFrom(fd_);
    closeOwn();
  }
  HostOpenFolder(const HostOpenFolder&) = delete;
  HostOpenFolder& operator=(const HostOpenFolder&) = delete;

  std::vector<FindEntry> findFiles(std::string_view mask) override {
    return matching(Reading::Whole, mask);
  }
  std::vector<FindEntry> findNames(std::string_view mask) override {
    return matching(Reading::Names, mask);
  }

  std::unique_ptr<OpenFolder> openSubfolder(const FindEntry& entry) override {
    if (!entry.isDirectory() || entry.isReparsePoint()) return nullptr;
    std::string path = path_ + "\\" + entry.name;
    if (fd_ < 0) throw FileError(ERROR_PATH_NOT_FOUND, "find", path_);
    // Never through a link, even one put in the folder's place since it
    // was listed.
    Fd fd(::openat(fd_, entry.hostName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok()) {
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return nullptr;
      throw FileError(win32FromErrno(errno), "find", path);
    }
    // A folder swapped for another (a mount point put there) is not entered.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || st.st_dev != entry.volume || st.st_ino != entry.fileIndex)
      return nullptr;
    auto child = std::make_unique<HostOpenFolder>(std::move(fd), host_ + "/" + entry.hostName,
                                                  std::move(path), walk_, this);
    if (walk_->held > kHeldFolders) closeOwn();
    return child;
  }

  void deleteEntry(const FindEntry& entry) override {
    const std::string path = changing("delete", entry);
    const char* name = entry.hostName.c_str();
    struct stat st {};
    // The lock probe's descriptor also tells what the name holds now, and
    // its lock is held over the unlink; a file nobody may read is judged
    // without one, as deleteFile does.
    Fd probe(::openat(fd_, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (probe.ok() ? ::fstat(probe.get(), &st) != 0
                   : ::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      throw FileError(win32FromErrno(errno), "delete", path);
    if (!isListed(fd_, name, st, entry)) throw FileError(ERROR_FILE_NOT_FOUND, "delete", path);
    if (S_ISLNK(st.st_mode)) {
      // The link goes whatever its target's attributes; the target stays.
      struct stat target {};
      if (::fstatat(fd_, name, &target, 0) == 0 && S_ISDIR(target.st_mode))
        throw FileError(ERROR_ACCESS_DENIED, "delete", path);
    } else {
      if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))
        throw FileError(ERROR_ACCESS_DENIED, "delete", path);
      if (probe.ok()) hostcalls::takeLock(probe.get(), true, ShareMode::Exclusive, "delete", path);
    }
    if (::unlinkat(fd_, name, 0) != 0) throw FileError(win32FromErrno(errno), "delete", path);
  }

  void deleteNamedFile(std::string_view name) override {
    const std::string path = path_ + "\\" + std::string(name);
    if (name.empty() || name == "." || name == ".." || isInvalidName(name))
      throw FileError(ERROR_INVALID_NAME, "delete", path);
    changing("delete", path);
    const std::string host = platform::text::toUtf8(name);
    // The lock probe's lock is held over the unlink. What the name holds is
    // not looked at: a link refuses the open, a folder the unlink.
    Fd probe(::openat(fd_, host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!probe.ok())
      throw FileError(errno == ELOOP ? ERROR_ACCESS_DENIED : win32FromErrno(errno), "delete", path);
    hostcalls::takeLock(probe.get(), true, ShareMode::Exclusive, "delete", path);
    if (::unlinkat(fd_, host.c_str(), 0) != 0)
      throw FileError(errno == EISDIR ? ERROR_ACCESS_DENIED : win32FromErrno(errno), "delete", path);
  }

  void setEntryAttributes(const FindEntry& entry, std::uint32_t attributes) override {
    const std::string path = changing("setattr", entry);
    if (entry.isReparsePoint()) throw FileError(ERROR_ACCESS_DENIED, "setattr", path);
    Fd fd(::openat(fd_, entry.hostName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0)
      throw FileError(win32FromErrno(errno), "setattr", path);
    if (S_ISLNK(st.st_mode)) throw FileError(ERROR_ACCESS_DENIED, "setattr", path);
    if (!isListed(fd_, entry.hostName.c_str(), st, entry))
      throw FileError(ERROR_FILE_NOT_FOUND, "setattr", path);
    hostcalls::applyAttributes(pathOfDescriptor(fd.get(), host_ + "/" + entry.hostName), st,
                               attributes, "setattr", path);
  }

  void removeSubfolder(const FindEntry& entry) override {
    const std::string path = changing("rmdir", entry);
    const char* name = entry.hostName.c_str();
    struct stat st {};
    if (::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      throw FileError(win32FromErrno(errno), "rmdir", path);
    if (!isListed(fd_, name, st, entry)) throw FileError(ERROR_FILE_NOT_FOUND, "rmdir", path);
    int flags = AT_REMOVEDIR;
    if (S_ISLNK(st.st_mode)) {
      // A link to a folder goes whatever its target's attributes; the target stays.
      struct stat target {};
      if (::fstatat(fd_, name, &target, 0) != 0 || !S_ISDIR(target.st_mode))
        throw FileError(ERROR_DIRECTORY, "rmdir", path);
      flags = 0;
    } else if (!S_ISDIR(st.st_mode)) {
      throw FileError(ERROR_DIRECTORY, "rmdir", path);
    } else if (hostcalls::storedBitsAt(fd_, name, host_ + "/" + entry.hostName).value_or(0) &
               FILE_ATTRIBUTE_READONLY) {
      throw FileError(ERROR_ACCESS_DENIED, "rmdir", path);
    }
    if (::unlinkat(fd_, name, flags) != 0) throw FileError(win32FromErrno(errno), "rmdir", path);
  }

 private:
  enum class Reading { None, Names, Whole };
  /// The entries `mask` matches, of a reading of the folder at least as
  /// whole as `wanted`: the folder is read once for each.
  std::vector<FindEntry> matching(Reading wanted, std::string_view mask) {
    if (read_ < wanted) {
      if (fd_ < 0) throw FileError(ERROR_PATH_NOT_FOUND, "find", path_);
      // The stream takes a descriptor of its own, so this one stays open
      // for the subfolders.
      int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
      DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
      if (!dir) {
        int err = errno;
        if (copy >= 0) ::close(copy);
        throw FileError(win32FromErrno(err), "find", path_);
      }
      try {
        entries_ = readEntries(dir, host_, "*", path_, wanted == Reading::Names);
      } catch (...) {
        ::closedir(dir);
        throw;
      }
      ::closedir(dir);
      read_ = wanted;
    }
    std::vector<FindEntry> found;
    for (const FindEntry& e : entries_) {
      if (wildcardMatch(mask, e.name)) found.push_back(e);
    }
    return found;
  }
  /// The Windows path of `entry` for a change `op` of it, once the change
  /// is allowed here.
  std::string changing(const char* op, const FindEntry& entry) {
    std::string path = path_ + "\\" + entry.name;
    changing(op, path);
    return path;
  }
  /// Throws unless a change `op` of `path`, here, is allowed.
  void changing(const char* op, const std::string& path) {
    if (fd_ < 0) throw FileError(ERROR_PATH_NOT_FOUND, op, path);
    if (!walk_->changesAllowed) {
      walk_->checkChange(op);
      walk_->changesAllowed = true;
    }
  }
  void closeOwn() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    --walk_->held;
  }
  /// Opens this folder again as the parent of the open folder `child`; it
  /// stays closed (its later calls fail with 3) when the tree was moved
  /// meanwhile and that is no longer this folder.
  void reopenFrom(int child) {
    if (child < 0) return;
    Fd fd(::openat(child, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_)
      return;
    fd_ = fd.release();
    ++walk_->held;
  }

  int fd_;
  std::string host_;
  std::string path_;  // the Windows path, for errors
  std::shared_ptr<Walk> walk_;
  HostOpenFolder* parent_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  Reading read_ = Reading::None;
  std::vector<FindEntry> entries_;  // every entry, as read_ says
};

}  // namespace

std::unique_ptr<OpenFolder> HostFileSystem::openFolder(std::string_view path) {
  std::string full = fullPath(path);
  while (full.size() > rootLength(full) && (full.back() == '\\' || full.back() == '/'))
    full.pop_back();
  std::string host = mapper_.toHost(full);
  Fd fd(::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) {
    if (errno == ENOENT || errno == ENOTDIR) return nullptr;
    throw FileError(win32FromErrno(errno), "find", std::string(path));
  }
  auto walk = std::make_shared<Walk>();
  auto top = std::make_unique<HostOpenFolder>(std::move(fd), host, full, walk, nullptr);
  // Changes below the folder are the machine's as far as changes of the
  // folder itself are: asked of its path as given (a relative one may lead
  // off the machine) once, and only while that path still leads to the
  // folder held open.
  walk->checkChange = [this, given = std::string(path), device = top->device(),
                       inode = top->inode()](const char* op) {
    const std::string changed = hostForChange(given, op, true);
    struct stat st {};
    if (::stat(changed.c_str(), &st) != 0 || st.st_dev != device || st.st_ino != inode)
      throw FileError(ERROR_ACCESS_DENIED, op, given);
  };
  return top;
}

}  // namespace platform::winpath
