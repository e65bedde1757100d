#include "platform/winpath/host_open_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/winpath/host_fd.h"
#include "platform/winpath/host_file_system.h"
#include "platform/winpath/wildcard.h"
#include "platform/winpath/win_path.h"

namespace platform::winpath {
namespace {

/// How many folders of one walk hold their descriptor at once; a deeper
/// walk lets go of the ancestors' and opens each again from its child when
/// it gets back to it, so any depth fits in the descriptors a process has.
constexpr int kHeldFolders = 64;

/// A folder of a walk, held by its descriptor (OpenFolder).
class HostOpenFolder : public OpenFolder {
 public:
  /// `parent` (null for the walk's first folder) outlives this one.
  HostOpenFolder(Fd fd, std::string host, std::string path, std::shared_ptr<int> held,
                 HostOpenFolder* parent)
      : fd_(fd.release()),
        host_(std::move(host)),
        path_(std::move(path)),
        held_(std::move(held)),
        parent_(parent) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0) device_ = st.st_dev, inode_ = st.st_ino;
    ++*held_;
  }
  ~HostOpenFolder() override {
    if (parent_ && parent_->fd_ < 0) parent_->reopenFrom(fd_);
    closeOwn();
  }
  HostOpenFolder(const HostOpenFolder&) = delete;
  HostOpenFolder& operator=(const HostOpenFolder&) = delete;

  std::vector<FindEntry> findFiles(std::string_view mask) override {
    if (!read_) {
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
        entries_ = readEntries(dir, host_, "*", path_);
      } catch (...) {
        ::closedir(dir);
        throw;
      }
      ::closedir(dir);
      read_ = true;
    }
    std::vector<FindEntry> found;
    for (const FindEntry& e : entries_) {
      if (wildcardMatch(mask, e.name)) found.push_back(e);
    }
    return found;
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
                                                  std::move(path), held_, this);
    if (*held_ > kHeldFolders) closeOwn();
    return child;
  }

 private:
  void closeOwn() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    --*held_;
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
    ++*held_;
  }

  int fd_;
  std::string host_;
  std::string path_;           // the Windows path, for errors
  std::shared_ptr<int> held_;  // the walk's folders holding a descriptor
  HostOpenFolder* parent_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool read_ = false;
  std::vector<FindEntry> entries_;  // every entry, once read_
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
  return std::make_unique<HostOpenFolder>(std::move(fd), host, full, std::make_shared<int>(0),
                                          nullptr);
}

}  // namespace platform::winpath
