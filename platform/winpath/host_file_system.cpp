#include "platform/winpath/host_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/machine/program_folder.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "platform/winpath/folder_names.h"
#include "platform/winpath/host_fd.h"
#include "platform/winpath/host_open_folder.h"
#include "platform/winpath/wildcard.h"
#include "platform/winpath/win_path.h"

namespace platform::winpath {
namespace {

constexpr char kAttributesName[] = "user.kevarun.attributes";
constexpr std::uint32_t kFileStoredBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                          FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY;
constexpr std::uint32_t kFolderStoredBits = kFileStoredBits | FILE_ATTRIBUTE_READONLY;

std::string hostParent(const std::string& host) {
  std::size_t slash = host.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : host.substr(0, slash);
}

bool hostIsDirectory(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// The Win32 code for a failed call on `host`: ENOENT reads 3 when the
/// folder is missing, else 2.
std::uint32_t codeFor(int err, const std::string& host) {
  if (err == ENOENT && !hostIsDirectory(hostParent(host))) return ERROR_PATH_NOT_FOUND;
  return win32FromErrno(err);
}

[[noreturn]] void fail(int err, const char* op, std::string_view path, const std::string& host) {
  throw FileError(codeFor(err, host), op, std::string(path));
}

[[noreturn]] void failCode(std::uint32_t code, const char* op, std::string_view path) {
  throw FileError(code, op, std::string(path));
}

/// The bits kept in the extended attribute, or nothing when it is absent.
std::optional<std::uint32_t> storedBits(const std::string& host) {
  char buf[32] = {};
  ssize_t n = ::getxattr(host.c_str(), kAttributesName, buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(std::strtoul(buf, nullptr, 10));
}

/// Stores `bits` (removes the attribute when they are the default). 0 or errno.
int storeBits(const std::string& host, std::uint32_t bits, std::uint32_t defaults) {
  if (bits == defaults) {
    if (::removexattr(host.c_str(), kAttributesName) != 0 && errno != ENODATA) return errno;
    return 0;
  }
  std::string text = std::to_string(bits);
  return ::setxattr(host.c_str(), kAttributesName, text.data(), text.size(), 0) == 0 ? 0 : errno;
}

/// storeBits on an open file.
int storeBitsOn(int fd, std::uint32_t bits, std::uint32_t defaults) {
  if (bits == defaults) {
    if (::fremovexattr(fd, kAttributesName) != 0 && errno != ENODATA) return errno;
    return 0;
  }
  std::string text = std::to_string(bits);
  return ::fsetxattr(fd, kAttributesName, text.data(), text.size(), 0) == 0 ? 0 : errno;
}

/// The mode setAttributes gives a file of mode `mode`: READONLY clears every
/// write bit, its absence sets the owner's.
mode_t modeForAttributes(mode_t mode, std::uint32_t attributes) {
  return (attributes & FILE_ATTRIBUTE_READONLY) ? mode & ~mode_t(0222) : mode | S_IWUSR;
}

/// The mode a file made with 0666 gets: the process's file mode mask read
/// once, from /proc (asking umask() would set it for an instant, under
/// other threads' creates); nothing where /proc does not tell.
std::optional<mode_t> madeFileMode() {
  static const std::optional<mode_t> mode = []() -> std::optional<mode_t> {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return std::nullopt;
    char line[256];
    std::optional<mode_t> found;
    while (std::fgets(line, sizeof line, status))
      if (std::strncmp(line, "Umask:", 6) == 0) {
        found = static_cast<mode_t>(0666 & ~std::strtoul(line + 6, nullptr, 8));
        break;
      }
    std::fclose(status);
    return found;
  }();
  return mode;
}

/// The failure to store `bits` (errno `err`, 0: none) as setAttributes
/// reports it: a file system without extended attributes refuses only the
/// bits that cannot live elsewhere.
void checkStored(int err, std::uint32_t bits, bool folder, const char* op, std::string_view path,
                 const std::string& host) {
  if (err == 0) return;
  std::uint32_t needsStore =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | (folder ? FILE_ATTRIBUTE_READONLY : 0);
  bool unsupported = err == ENOTSUP;
  if (!unsupported || (bits & needsStore))
    failCode(unsupported ? ERROR_NOT_SUPPORTED : codeFor(err, host), op, path);
}

/// A write sets ARCHIVE again.
void markArchive(const std::string& host) {
  if (auto bits = storedBits(host); bits && !(*bits & FILE_ATTRIBUTE_ARCHIVE))
    storeBits(host, *bits | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE);
}

FileTimePoint toTimePoint(const struct statx_timestamp& t) {
  return FileTimePoint(std::chrono::seconds(t.tv_sec) + std::chrono::duration_cast<FileTimeTicks>(
                                                            std::chrono::nanoseconds(t.tv_nsec)));
}

bool isLink(const std::string& host) {
  struct stat st;
  return ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

/// What a delete, move or replace asks of an entry, without the stored
/// attributes that infoOf reads too. A link's target decides, but for a
/// link whose target is gone.
struct EntryKind {
  bool link = false;
  bool folder = false;
  bool readOnly = false;  // a file without the owner write bit
};

std::optional<EntryKind> kindOf(const std::string& host) {
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) return std::nullopt;
  EntryKind kind;
  kind.link = S_ISLNK(st.st_mode);
  if (kind.link) {
    struct stat target;
    if (::stat(host.c_str(), &target) == 0) st = target;
  }
  kind.folder = S_ISDIR(st.st_mode);
  kind.readOnly = !kind.folder && !(st.st_mode & S_IWUSR);
  return kind;
}

/// kindOf, from what a change's lookup saw of the entry an instant ago
/// where it looked at it.
std::optional<EntryKind> kindSeen(const PathMapper::Seen& seen, const std::string& host) {
  if (!seen.entry) return kindOf(host);
  EntryKind kind;
  kind.folder = seen.folder;
  kind.readOnly = seen.readOnly;
  return kind;
}

/// The stored bits of the entry `name` of the open folder `folder`, whose
/// host path is `host`: looked up from the folder by its /proc name, so a
/// listing does not walk each entry's path from the root.
std::optional<std::uint32_t> storedBitsAt(int folder, const char* name, const std::string& host) {
  static const bool viaProc = ::access("/proc/self/fd", X_OK) == 0;
  if (!viaProc) return storedBits(host);
  return storedBits("/proc/self/fd/" + std::to_string(folder) + "/" + name);
}

/// Links and mount points are reparse points, as Windows' symbolic links
/// and mounted folders are: the data is the target's, except for a link
/// whose target is gone, which shows as itself.
/// `host` is looked up as the entry `name` of the open folder `folder`
/// when that is given (a listing's), else by its whole path.
std::optional<FileInfo> infoOf(const std::string& host, int folder = -1,
                               const char* name = nullptr) {
  constexpr unsigned kWanted = STATX_BASIC_STATS | STATX_BTIME;
  const int at = name ? folder : AT_FDCWD;
  const char* looked = name ? name : host.c_str();
  struct statx sx;
  if (::statx(at, looked, AT_SYMLINK_NOFOLLOW, kWanted, &sx) != 0) return std::nullopt;
  bool reparse = S_ISLNK(sx.stx_mode);
  if (reparse) {
    struct statx target;
    if (::statx(at, looked, 0, kWanted, &target) == 0) sx = target;
  }
  FileInfo info;
  bool isFolder = S_ISDIR(sx.stx_mode);
  if (isFolder && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
      (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
    reparse = true;
  std::uint32_t bits = (name ? storedBitsAt(folder, name, host) : storedBits(host))
                           .value_or(isFolder ? 0 : FILE_ATTRIBUTE_ARCHIVE);
  bits &= isFolder ? kFolderStoredBits : kFileStoredBits;
  if (isFolder) bits |= FILE_ATTRIBUTE_DIRECTORY;
  if (reparse) bits |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (!isFolder && !(sx.stx_mode & S_IWUSR)) bits |= FILE_ATTRIBUTE_READONLY;
  info.attributes = bits ? bits : FILE_ATTRIBUTE_NORMAL;
  info.size = isFolder || S_ISLNK(sx.stx_mode) ? 0 : sx.stx_size;
  info.lastWriteTime = toTimePoint(sx.stx_mtime);
  info.lastAccessTime = toTimePoint(sx.stx_atime);
  info.volume = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  info.fileIndex = sx.stx_ino;
  info.creationTime = (sx.stx_mask & STATX_BTIME)
                          ? toTimePoint(sx.stx_btime)
                          : std::min(toTimePoint(sx.stx_ctime), info.lastWriteTime);
  return info;
}

/// Takes the sharing lock: `write` asks that nobody else holds a lock,
/// reading that nobody holds the file exclusively; then keeps the lock
/// `share` asks for. A file system without flock locks is not refused.
void takeLock(int fd, bool write, ShareMode share, const char* op, std::string_view path) {
  // Every opener probes with a lock of an instant, so two openers that both
  // share the file can meet in that instant: a conflict is a sharing
  // violation only when it outlasts the instant. A loaded machine can
  // stretch an instant to tens of milliseconds, so that is the bound.
  std::optional<std::chrono::steady_clock::time_point> giveUp;  // from the first conflict
  while (::flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    if (errno == EWOULDBLOCK) {
      const auto now = std::chrono::steady_clock::now();
      if (!giveUp) giveUp = now + std::chrono::milliseconds(50);
      if (now >= *giveUp) failCode(ERROR_SHARING_VIOLATION, op, path);
    }
    ::usleep(500);
  }
  switch (share) {
    case ShareMode::Shared:
      ::flock(fd, LOCK_UN);
      break;
    case ShareMode::DenyWrite:
      if (write) ::flock(fd, LOCK_SH | LOCK_NB);
      break;
    case ShareMode::Exclusive:
      if (!write && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        failCode(ERROR_SHARING_VIOLATION, op, path);
      break;
  }
}

/// Holds the whole file, shared for a reader or exclusively for a writer,
/// for the instant of a whole-file read or rewrite: a rewrite truncates
/// before it writes, and another process reading meanwhile (settings read
/// by a second copy) would take an empty file for a missing one. These are
/// open-file-description record locks, apart from the sharing locks
/// (flock), so readers and writers that share the file still open it
/// freely. A rewrite lasts an instant, yet a loaded machine can stretch a
/// run of them past a fifth of a second; the lock is sought for up to five
/// seconds (so a process that holds it for ever cannot stop the call), then
/// the call goes on as it would without it.
void holdWholeFile(int fd, bool write) {
  struct flock whole {};
  whole.l_type = write ? F_WRLCK : F_RDLCK;
  whole.l_whence = SEEK_SET;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return;
    if (std::chrono::steady_clock::now() >= giveUp) return;
    ::usleep(500);
  }
}

/// A FIFO, device or socket where a file is read or written.
[[noreturn]] void failNotRegular(const char* op, std::string_view path) {
  throw FileError(ERROR_ACCESS_DENIED, std::string(op) + " (not a regular file)",
                  std::string(path));
}

/// Opens `host` to read it (a failure is left to the caller, errno kept).
/// A folder gives 5; with `regularOnly` anything else but a regular file
/// too, found without waiting on it.
/// `opened` (may be null) gets the file's status as opened, or is emptied.
Fd openToRead(const std::string& host, bool regularOnly, const char* op, std::string_view path,
              std::optional<struct stat>* opened = nullptr) {
  if (opened) opened->reset();
  Fd fd(::open(host.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0)));
  if (!fd.ok()) return fd;
  struct stat st;
  if (::fstat(fd.get(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) failCode(ERROR_ACCESS_DENIED, op, path);
    if (regularOnly && !S_ISREG(st.st_mode)) failNotRegular(op, path);
    if (opened) *opened = st;
  }
  return fd;
}

/// Refused before opening for a write: a folder or a read-only file (even
/// for root, who could write it on the host); with `regularOnly` anything
/// else but a regular file.
void requireWritable(const std::string& host, bool regularOnly, const char* op,
                     std::string_view path) {
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) failCode(ERROR_ACCESS_DENIED, op, path);
  if (regularOnly && !S_ISREG(st.st_mode)) failNotRegular(op, path);
}

void writeAll(int fd, std::string_view bytes, const char* op, std::string_view path,
              const std::string& host) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, op, path, host);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string readAll(int fd, const char* op, std::string_view path, const std::string& host) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, op, path, host);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

class HostOpenFile : public OpenFile {
 public:
  /// `made`: the file was made by this open, so it holds no stored
  /// attributes for a write to mend.
  HostOpenFile(Fd fd, OpenMode mode, std::string path, std::string host, bool made = false)
      : fd_(std::move(fd)),
        mode_(mode),
        path_(std::move(path)),
        host_(std::move(host)),
        archived_(made),
        made_(made) {}

  /// A file read under a lock that keeps writers out holds the size and
  /// time it was opened with: they are not asked for again.
  void holdStatus(const struct stat& st) { held_ = st; }

  std::string read(std::size_t count) override {
    if (mode_ == OpenMode::Write || mode_ == OpenMode::Append)
      failCode(ERROR_ACCESS_DENIED, "read", path_);
    std::string out(count, '\0');
    std::size_t got = 0;
    while (got < count) {
      ssize_t n = ::read(fd_.get(), out.data() + got, count - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(errno, "read", path_, host_);
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
  }

  void write(std::string_view bytes) override {
    if (mode_ == OpenMode::Read) failCode(ERROR_ACCESS_DENIED, "write", path_);
    writeAll(fd_.get(), bytes, "write", path_, host_);
    if (!archived_) {
      markArchive(host_);
      archived_ = true;
    }
  }

  std::uint64_t position() const override {
    off_t pos = ::lseek(fd_.get(), 0, SEEK_CUR);
    return pos < 0 ? 0 : static_cast<std::uint64_t>(pos);
  }

  void seek(std::uint64_t position) override {
    if (::lseek(fd_.get(), static_cast<off_t>(position), SEEK_SET) < 0)
      fail(errno, "seek", path_, host_);
  }

  std::uint64_t size() const override {
    if (held_) return static_cast<std::uint64_t>(held_->st_size);
    struct stat st;
    return ::fstat(fd_.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }

  bool finishCopyFrom(const OpenFile& source, std::uint32_t attributes) override {
    const auto* from = dynamic_cast<const HostOpenFile*>(&source);
    if (!from || mode_ == OpenMode::Read) return false;
    struct stat st;
    if (from->held_) {
      st = *from->held_;
    } else if (::fstat(from->fd_.get(), &st) != 0) {
      fail(errno, "copy", from->path_, from->host_);
    }
    // A file this handle made has its mode already when the mode matches.
    const mode_t mode = modeForAttributes(st.st_mode, attributes) & 07777;
    if ((!made_ || madeFileMode() != mode) && ::fchmod(fd_.get(), mode) != 0)
      fail(errno, "setattr", path_, host_);
    const std::uint32_t bits = attributes & kFileStoredBits;
    checkStored(storeBitsOn(fd_.get(), bits, FILE_ATTRIBUTE_ARCHIVE), bits, false, "setattr", path_,
                host_);
    archived_ = true;  // the attributes asked for stand: no later write marks it
    struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (::futimens(fd_.get(), times) != 0) fail(errno, "settime", path_, host_);
    return true;
  }

 private:
  Fd fd_;
  OpenMode mode_;
  std::string path_;
  std::string host_;
  bool archived_ = false;
  bool made_ = false;
  std::optional<struct stat> held_;
};

/// Opens `host` for a write the Windows way: refused for folders and
/// read-only files (unless `checkExisting` is false: O_EXCL in `flags`
/// refuses any existing name); the sharing lock taken before anything is
/// truncated.
Fd openForWrite(const std::string& host, int flags, ShareMode share, bool regularOnly,
                const char* op, std::string_view path, bool checkExisting = true) {
  if (checkExisting) requireWritable(host, regularOnly, op, path);
  Fd fd(::open(host.c_str(), flags | O_CREAT | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0), 0666));
  if (!fd.ok()) {
    if (regularOnly && errno == ENXIO) failNotRegular(op, path);  // a FIFO nobody reads
    fail(errno, op, path, host);
  }
  // What an exclusive create made is a plain file.
  struct stat st;
  if (regularOnly && !(flags & O_EXCL) && ::fstat(fd.get(), &st) == 0 && !S_ISREG(st.st_mode))
    failNotRegular(op, path);
  takeLock(fd.get(), true, share, op, path);
  return fd;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

/// Fails with 32 when another holder locks the file at `host` (files only).
void requireUnlocked(const std::string& host, const char* op, std::string_view path) {
  Fd fd(::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  // The probe's lock goes with the descriptor an instant later.
  if (fd.ok()) takeLock(fd.get(), true, ShareMode::Exclusive, op, path);
}

/// Copies content, mode, stored attributes and last-write time of an open
/// source onto an open target.
void copyOpenFile(int in, const struct stat& srcStat, const std::string& srcHost, int out,
                  const std::string& dstHost, const char* op, std::string_view path) {
  if (::ftruncate(out, 0) != 0) fail(errno, op, path, dstHost);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno, op, path, srcHost);
    if (n == 0) break;
    writeAll(out, std::string_view(buf, static_cast<std::size_t>(n)), op, path, dstHost);
  }
  std::uint32_t bits = storedBits(srcHost).value_or(FILE_ATTRIBUTE_ARCHIVE) & kFileStoredBits;
  storeBits(dstHost, bits | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE);
  ::fchmod(out, srcStat.st_mode & 07777);
  struct timespec times[2] = {{0, UTIME_NOW}, srcStat.st_mtim};
  if (::futimens(out, times) != 0) fail(errno, op, path, dstHost);
}

}  // namespace

HostFileSystem::HostFileSystem(std::string root) : mapper_(std::move(root)) {}

HostFileSystem::HostFileSystem(std::string root, Guards guards)
    : mapper_(std::move(root)), guards_(std::move(guards)) {}

std::string HostFileSystem::currentDirectory() const {
  std::lock_guard<std::mutex> lock(currentMutex_);
  return current_.empty() ? platform::machine::programFolder() : current_;
}

void HostFileSystem::setCurrentDirectory(std::string_view path) {
  std::string full = fullPath(path);
  if (!isDirectory(full)) failCode(ERROR_PATH_NOT_FOUND, "chdir", path);
  std::lock_guard<std::mutex> lock(currentMutex_);
  current_ = full;
}

std::string HostFileSystem::fullPath(std::string_view path) const {
  // The program folder, the current folder by default, costs a look at
  // /proc: a full path, the usual case, needs none.
  if (isAbsolute(path) && !path.starts_with("\\\\?\\")) return fullPathOf(path, {});
  return guards_.confined ? confinedFullPathOf(path, currentDirectory())
                          : fullPathOf(path, currentDirectory());
}

std::string HostFileSystem::hostPath(std::string_view path) const {
  return mapper_.toHost(fullPath(path));
}

std::string HostFileSystem::hostPathForChange(std::string_view path) const {
  return hostForChange(path, "change", true);
}

std::string HostFileSystem::hostPathForReading(std::string_view path) const {
  std::string host = hostPath(path);
  struct stat st;
  if (guards_.regularFilesOnly && ::stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISDIR(st.st_mode))
    failNotRegular("read", path);
  return host;
}

std::string HostFileSystem::hostForChange(std::string_view path, const char* op, bool followLast,
                                          bool exactName, PathMapper::Seen* seen) const {
  const std::string full = fullPath(path);
  if (seen) *seen = PathMapper::Seen{};
  if (!guards_.confined || isHostPath(path))
    return exactName ? mapper_.toHostExactName(full) : mapper_.toHost(full);
  // Not given as a host path, yet one: relative to a host current folder.
  if (isHostPath(full)) refuse(op, path);
  std::optional<std::string> host = mapper_.toHostForChange(full, followLast, exactName, seen);
  if (!host) refuse(op, path);
  return *host;
}

void HostFileSystem::refuse(const char* op, std::string_view path) const {
  FileError error(ERROR_ACCESS_DENIED, std::string(op) + " (outside the machine root)",
                  std::string(path));
  if (guards_.refused) guards_.refused(error);
  throw error;
}

std::optional<std::string> HostFileSystem::readFile(std::string_view path) {
  std::string host = hostPath(path);
  Fd fd = openToRead(host, guards_.regularFilesOnly, "read", path);
  if (!fd.ok()) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    fail(errno, "read", path, host);
  }
  takeLock(fd.get(), false, ShareMode::Shared, "read", path);
  holdWholeFile(fd.get(), false);
  return readAll(fd.get(), "read", path, host);
}

void HostFileSystem::writeFile(std::string_view path, std::string_view bytes) {
  std::string host = hostForChange(path, "write", true);
  Fd fd = openForWrite(host, O_WRONLY, ShareMode::Shared, guards_.regularFilesOnly, "write", path);
  holdWholeFile(fd.get(), true);
  if (::ftruncate(fd.get(), 0) != 0) fail(errno, "write", path, host);
  writeAll(fd.get(), bytes, "write", path, host);
  markArchive(host);
}

void HostFileSystem::appendFile(std::string_view path, std::string_view bytes) {
  std::string host = hostForChange(path, "append", true);
  Fd fd = openForWrite(host, O_WRONLY | O_APPEND, ShareMode::Shared, guards_.regularFilesOnly,
                       "append", path);
  writeAll(fd.get(), bytes, "append", path, host);
  markArchive(host);
}

std::unique_ptr<OpenFile> HostFileSystem::openFile(std::string_view path, OpenMode mode,
                                                   ShareMode share) {
  if (mode == OpenMode::Read) {
    // A name spelt as on disk (the usual case) is opened as written, with
    // no look before: the lookup would take that spelling anyway. Only a
    // name not there as written is looked up.
    const std::string full = fullPath(path);
    std::string host = mapper_.toHostLexical(full);
    std::optional<struct stat> opened;
    std::optional<Fd> fd;
    fd.emplace(openToRead(host, guards_.regularFilesOnly, "open", path, &opened));
    if (const int err = errno; !fd->ok() && (err == ENOENT || err == ENOTDIR)) {
      if (std::string found = mapper_.toHost(full); found != host) {
        host = std::move(found);
        fd.emplace(openToRead(host, guards_.regularFilesOnly, "open", path, &opened));
      } else {
        errno = err;
      }
    }
    if (!fd->ok()) fail(errno, "open", path, host);
    takeLock(fd->get(), false, share, "open", path);
    auto file = std::make_unique<HostOpenFile>(std::move(*fd), mode, std::string(path), host);
    if (opened && share != ShareMode::Shared) file->holdStatus(*opened);
    return file;
  }
  std::string host = hostForChange(path, "open", true);
  const bool createNew = mode == OpenMode::CreateNew;
  int flags = mode == OpenMode::Append  ? O_WRONLY | O_APPEND
              : mode == OpenMode::Write ? O_WRONLY
              : createNew               ? O_RDWR | O_EXCL
                                        : O_RDWR;
  std::optional<Fd> opened;
  try {
    // A new file: the exclusive create alone tells whether the name is
    // taken (a link, even a dangling one, included).
    opened.emplace(
        openForWrite(host, flags, share, guards_.regularFilesOnly, "open", path, !createNew));
  } catch (const FileError& e) {
    if (createNew && e.win32 == ERROR_ALREADY_EXISTS) failCode(ERROR_FILE_EXISTS, "open", path);
    throw;
  }
  Fd fd = std::move(*opened);
  if (mode == OpenMode::Write && ::ftruncate(fd.get(), 0) != 0) fail(errno, "open", path, host);
  return std::make_unique<HostOpenFile>(std::move(fd), mode, std::string(path), host, createNew);
}

namespace {

/// A new file's name whose folder the lookup holds open: the file is made
/// in that folder by the name the lookup took.
class HeldNewFile : public NewFile {
 public:
  /// `full`: the path as fullPath of `owner` gives it.
  HeldNewFile(const HostFileSystem& owner, Fd folder, std::string folderHost, std::string name,
              std::string full, bool taken, bool regularOnly)
      : owner_(owner),
        folder_(std::move(folder)),
        folderHost_(std::move(folderHost)),
        name_(std::move(name)),
        full_(std::move(full)),
        taken_(taken),
        regularOnly_(regularOnly) {}
  bool taken() const override { return taken_; }
  std::unique_ptr<OpenFile> create(ShareMode share) override {
    const std::string host = folderHost_ + "/" + name_;
    Fd fd(::openat(folder_.get(), name_.c_str(),
                   O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | (regularOnly_ ? O_NONBLOCK : 0), 0666));
    if (!fd.ok()) {
      if (errno == EEXIST) failCode(ERROR_FILE_EXISTS, "open", full_);
      fail(errno, "open", full_, host);
    }
    takeLock(fd.get(), true, share, "open", full_);
    return std::make_unique<HostOpenFile>(std::move(fd), OpenMode::CreateNew, full_, host, true);
  }

  /// The name `full` (as fullPath gives it) looked up in the folder this
  /// one holds, which it hands over; nothing (the folder kept) when `full`
  /// lies elsewhere or something may stand at the name, which a lookup of
  /// the whole path then settles.
  std::unique_ptr<HeldNewFile> next(const HostFileSystem& owner, const std::string& full) {
    if (&owner != &owner_) return nullptr;
    const std::size_t slash = full.rfind('\\');
    const std::size_t folderLength = full_.rfind('\\');
    if (slash == std::string::npos || slash != folderLength ||
        full.compare(0, slash, full_, 0, slash) != 0)
      return nullptr;
    const std::string_view name = std::string_view(full).substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || isInvalidName(name)) return nullptr;
    if (!identity_) {
      struct stat st {};
      if (::fstat(folder_.get(), &st) != 0) return nullptr;
      identity_ = std::make_pair(st.st_dev, st.st_ino);
    }
    // Another process's change in the folder is known from its notices.
    if (FolderNames::shared().find(folderHost_, identity_->first, identity_->second, name))
      return nullptr;
    auto made = std::make_unique<HeldNewFile>(owner_, std::move(folder_), folderHost_,
                                              platform::text::toUtf8(name), full, false,
                                              regularOnly_);
    made->identity_ = identity_;
    return made;
  }

 private:
  const HostFileSystem& owner_;
  Fd folder_;
  std::string folderHost_;
  std::string name_;  // the host name in the folder
  std::string full_;
  bool taken_;
  bool regularOnly_;
  std::optional<std::pair<dev_t, ino_t>> identity_;  // the folder's, once asked
};

}  // namespace

std::unique_ptr<NewFile> HostFileSystem::lookUpNewFile(std::string_view path,
                                                       std::unique_ptr<NewFile> previous) {
  // A Windows path below the machine, the usual case: one lookup, whose
  // folder the file is then made in, and the next files there too.
  if (auto* held = dynamic_cast<HeldNewFile*>(previous.get())) {
    try {
      if (std::unique_ptr<HeldNewFile> next = held->next(*this, fullPath(path))) return next;
    } catch (const FileError&) {
      // Settled by the lookup below.
    }
  }
  previous.reset();
  if (std::optional<PathMapper::HeldFolder> held = holdFolderOf(path, true)) {
    const bool taken = !held->seen.missing;
    std::string full = fullPath(path);
    return std::make_unique<HeldNewFile>(*this, Fd(held->fd), std::move(held->host),
                                         std::move(held->name), std::move(full), taken,
                                         guards_.regularFilesOnly);
  }
  return FileSystem::lookUpNewFile(path, nullptr);
}

std::optional<PathMapper::HeldFolder> HostFileSystem::holdFolderOf(std::string_view path,
                                                                   bool forNewFile) const {
  if (!guards_.confined || isHostPath(path)) return std::nullopt;
  try {
    const std::string full = fullPath(path);
    if (isHostPath(full)) return std::nullopt;
    return mapper_.holdFolderForChange(full, forNewFile);
  } catch (const FileError&) {
    return std::nullopt;  // a name Windows forbids: the call by path refuses it
  }
}

std::optional<FileInfo> HostFileSystem::fileInfo(std::string_view path) {
  try {
    // A name the lookup found nowhere is not looked at again.
    std::optional<std::string> host = mapper_.toHostIfPresent(fullPath(path));
    if (!host) return std::nullopt;
    return infoOf(*host);
  } catch (const FileError&) {
    return std::nullopt;  // a name Windows forbids names nothing
  }
}

std::vector<FindEntry> readEntries(DIR* dir, const std::string& host, std::string_view mask,
                                   std::string_view path, bool forChanges) {
  std::vector<FindEntry> found;
  const std::string prefix = host == "/" ? "/" : host + "/";
  const int at = ::dirfd(dir);
  std::vector<std::size_t> named;  // the files of `found` that were not looked at
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string name = platform::text::fromUtf8(e->d_name);
    FindEntry entry;
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..") ||
        !wildcardMatch(mask, name)) {
      errno = 0;
      continue;
    }
    if (forChanges && e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) {
      entry.attributes = FILE_ATTRIBUTE_NORMAL;
      entry.fileIndex = e->d_ino;  // its volume not read: 0
      named.push_back(found.size());
    } else if (auto info = infoOf(prefix + e->d_name, at, e->d_name)) {
      static_cast<FileInfo&>(entry) = *info;
    } else {
      errno = 0;
      continue;
    }
    entry.name = std::move(name);
    entry.hostName = e->d_name;
    found.push_back(std::move(entry));
    errno = 0;
  }
  if (errno != 0) failCode(win32FromErrno(errno), "find", path);
  // A file system whose listing does not give the files' own numbers (as
  // some user-space ones do) has each of them looked at after all.
  struct stat first {};
  if (!named.empty() &&
      ::fstatat(at, found[named[0]].hostName.c_str(), &first, AT_SYMLINK_NOFOLLOW) == 0 &&
      first.st_ino != found[named[0]].fileIndex) {
    for (std::size_t i : named) {
      auto info = infoOf(prefix + found[i].hostName, at, found[i].hostName.c_str());
      static_cast<FileInfo&>(found[i]) = info.value_or(FileInfo{});
    }
    std::erase_if(found, [](const FindEntry& e) { return e.attributes == 0; });  // gone meanwhile
  }
  // A walk that changes the entries takes them as the folder keeps them:
  // deleting in that order costs far less than in the order of their names.
  if (!forChanges)
    std::sort(found.begin(), found.end(), [](const FindEntry& a, const FindEntry& b) {
      int c = platform::text::compareNoCase(a.name, b.name);
      return c != 0 ? c < 0 : a.name < b.name;
    });
  return found;
}

namespace hostcalls {

void takeLock(int fd, bool write, ShareMode share, const char* op, std::string_view path) {
  winpath::takeLock(fd, write, share, op, path);
}

std::optional<std::uint32_t> storedBitsAt(int folder, const char* name, const std::string& host) {
  return winpath::storedBitsAt(folder, name, host);
}

void applyAttributes(const std::string& host, const struct stat& st, std::uint32_t attributes,
                     const char* op, std::string_view path) {
  bool folder = S_ISDIR(st.st_mode);
  if (!folder) {
    mode_t mode = modeForAttributes(st.st_mode, attributes);
    if (mode != st.st_mode && ::chmod(host.c_str(), mode & 07777) != 0) fail(errno, op, path, host);
  }
  std::uint32_t storable = folder ? kFolderStoredBits : kFileStoredBits;
  std::uint32_t defaults = folder ? 0 : FILE_ATTRIBUTE_ARCHIVE;
  std::uint32_t bits = attributes & storable;
  checkStored(storeBits(host, bits, defaults), bits, folder, op, path, host);
}

}  // namespace hostcalls

std::vector<FindEntry> HostFileSystem::findFiles(std::string_view pattern) {
  std::string full = fullPath(pattern);
  std::size_t root = rootLength(full);
  std::size_t sep = full.find_last_of("\\/");
  bool inRoot = sep == std::string::npos || sep < root;
  std::string folder = full.substr(0, inRoot ? root : sep);
  std::string mask = full.substr(inRoot ? root : sep + 1);
  std::vector<FindEntry> found;
  if (mask.empty()) return found;
  std::string host = mapper_.toHost(folder);

  DIR* dir = ::opendir(host.c_str());
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) return found;
    fail(errno, "find", pattern, host);
  }
  try {
    found = readEntries(dir, host, mask, pattern);
  } catch (...) {
    ::closedir(dir);
    throw;
  }
  ::closedir(dir);

  if (folder.size() > root) {  // a root folder has no "." and ".."
    std::vector<FindEntry> dots;
    for (const char* dot : {".", ".."}) {
      if (!wildcardMatch(mask, dot)) continue;
      if (auto info = infoOf(dot[1] ? hostParent(host) : host)) {
        FindEntry entry;
        static_cast<FileInfo&>(entry) = *info;
        entry.name = dot;
        entry.hostName = dot;
        dots.push_back(std::move(entry));
      }
    }
    found.insert(found.begin(), dots.begin(), dots.end());
  }
  return found;
}

DiskSpace HostFileSystem::diskSpace(std::string_view path) {
  std::string host = hostPath(path);
  struct statvfs sv;
  if (::statvfs(host.c_str(), &sv) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) failCode(ERROR_PATH_NOT_FOUND, "diskspace", path);
    fail(errno, "diskspace", path, host);
  }
  DiskSpace space;
  space.availableToCaller = static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize;
  space.total = static_cast<std::uint64_t>(sv.f_blocks) * sv.f_frsize;
  space.free = static_cast<std::uint64_t>(sv.f_bfree) * sv.f_frsize;
  return space;
}

void HostFileSystem::setAttributes(std::string_view path, std::uint32_t attributes) {
  std::string host = hostForChange(path, "setattr", true);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) fail(errno, "setattr", path, host);
  hostcalls::applyAttributes(host, st, attributes, "setattr", path);
}

void HostFileSystem::setLastWriteTime(std::string_view path, FileTimePoint time) {
  std::string host = hostForChange(path, "settime", true);
  std::int64_t ns = std::chrono::nanoseconds(time.time_since_epoch()).count();
  struct timespec times[2] = {{0, UTIME_OMIT}, {}};
  times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
  times[1].tv_nsec = static_cast<long>(ns % 1000000000);
  if (times[1].tv_nsec < 0) times[1].tv_sec -= 1, times[1].tv_nsec += 1000000000;
  if (::utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) fail(errno, "settime", path, host);
}

void HostFileSystem::createFolder(std::string_view path) {
  std::string full = fullPath(path);
  std::string host = hostForChange(path, "mkdir", false);
  std::size_t root = rootLength(full);
  while (full.size() > root && (full.back() == '\\' || full.back() == '/')) full.pop_back();
  if (full.size() <= root) {  // drives and shares are not made here
    failCode(hostIsDirectory(host) ? ERROR_ALREADY_EXISTS : ERROR_PATH_NOT_FOUND, "mkdir", path);
  }
  if (::mkdir(host.c_str(), 0777) != 0) {
    if (errno == ENOENT) failCode(ERROR_PATH_NOT_FOUND, "mkdir", path);
    fail(errno, "mkdir", path, host);
  }
}

void HostFileSystem::removeFolder(std::string_view path) {
  std::string host = hostForChange(path, "rmdir", false);
  auto info = infoOf(host);
  if (!info) fail(ENOENT, "rmdir", path, host);
  if (!info->isDirectory()) failCode(ERROR_DIRECTORY, "rmdir", path);
  if (isLink(host)) {  // a link to a folder goes whatever its target's attributes; the target stays
    if (::unlink(host.c_str()) != 0) fail(errno, "rmdir", path, host);
    return;
  }
  if (info->isReadOnly()) failCode(ERROR_ACCESS_DENIED, "rmdir", path);
  if (::rmdir(host.c_str()) != 0) fail(errno, "rmdir", path, host);
}

void HostFileSystem::deleteFile(std::string_view path) {
  // A file of a Windows path below the machine, the usual case: probed for
  // locks and unlinked in the folder its lookup held open, the probe's lock
  // held meanwhile, so nothing swapped in since is reached.
  if (std::optional<PathMapper::HeldFolder> held = holdFolderOf(path, false)) {
    Fd folder(held->fd);
    if (held->seen.entry) {
      const char* name = held->name.c_str();
      if (held->seen.folder || held->seen.readOnly) failCode(ERROR_ACCESS_DENIED, "delete", path);
      Fd probe(::openat(folder.get(), name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
      if (probe.ok()) takeLock(probe.get(), true, ShareMode::Exclusive, "delete", path);
      if (::unlinkat(folder.get(), name, 0) != 0)
        fail(errno, "delete", path, held->host + "/" + held->name);
      return;
    }
    // Nothing there, or a link: settled by path below.
  }
  PathMapper::Seen seen;
  std::string host = hostForChange(path, "delete", false, false, &seen);
  auto kind = kindSeen(seen, host);
  if (!kind) fail(ENOENT, "delete", path, host);
  if (kind->link && !kind->folder) {
    // The link goes whatever its target's attributes; the target stays.
    if (::unlink(host.c_str()) != 0) fail(errno, "delete", path, host);
    return;
  }
  if (kind->folder || kind->readOnly) failCode(ERROR_ACCESS_DENIED, "delete", path);
  requireUnlocked(host, "delete", path);
  if (::unlink(host.c_str()) != 0) fail(errno, "delete", path, host);
}

void HostFileSystem::moveFile(std::string_view from, std::string_view to) {
  moveHost(hostForChange(from, "move", false), from, to);
}

void HostFileSystem::replaceFile(std::string_view from, std::string_view to) {
  PathMapper::Seen seen;
  const std::string dst = hostForChange(to, "replace", false, false, &seen);
  replaceOnHost(from, to, dst, seen);
}

void HostFileSystem::replaceFileExact(std::string_view from, std::string_view to) {
  PathMapper::Seen seen;
  const std::string dst = hostForChange(to, "replace", false, true, &seen);
  replaceOnHost(from, to, dst, seen);
}

void HostFileSystem::replaceOnHost(std::string_view from, std::string_view to,
                                   const std::string& dst, const PathMapper::Seen& dstSeen) {
  PathMapper::Seen srcSeen;
  const std::string src = hostForChange(from, "replace", false, false, &srcSeen);
  const auto source = kindSeen(srcSeen, src);
  if (!source) fail(ENOENT, "replace", from, src);
  if (source->folder) failCode(ERROR_ACCESS_DENIED, "replace", from);
  requireUnlocked(src, "replace", from);
  // A target the lookup just found nowhere (a new file's, the common case)
  // is not looked at again.
  if (const auto target = dstSeen.missing ? std::nullopt : kindSeen(dstSeen, dst)) {
    if (target->folder || target->readOnly) failCode(ERROR_ACCESS_DENIED, "replace", to);
    requireUnlocked(dst, "replace", to);
  }
  if (::rename(src.c_str(), dst.c_str()) != 0) fail(errno, "replace", to, dst);
}

void HostFileSystem::moveEntry(std::string_view folder, std::string_view hostName,
                               std::string_view to) {
  const std::string host = hostForChange(folder, "move", true);
  moveHost((host == "/" ? host : host + "/") + std::string(hostName),
           joinPath(folder, platform::text::fromUtf8(hostName)), to);
}

void HostFileSystem::moveHost(const std::string& src, std::string_view from, std::string_view to) {
  auto source = kindOf(src);
  if (!source) fail(ENOENT, "move", from, src);
  if (!source->folder) requireUnlocked(src, "move", from);

  std::string toFull = fullPath(to);
  std::size_t root = rootLength(toFull);
  while (toFull.size() > root && (toFull.back() == '\\' || toFull.back() == '/')) toFull.pop_back();
  if (toFull.size() <= root) failCode(ERROR_ACCESS_DENIED, "move", to);
  std::string dst = hostForChange(to, "move", false);
  if (kindOf(dst)) {
    if (!sameFile(src, dst)) failCode(ERROR_ALREADY_EXISTS, "move", to);
    // A change of case only: the target names the source itself.
    dst = hostParent(dst) + "/" + platform::text::toUtf8(fileNameOf(toFull));
    if (dst == src) return;
  }
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {  // a file system without RENAME_NOREPLACE
    if (!sameFile(src, dst) && kindOf(dst)) failCode(ERROR_ALREADY_EXISTS, "move", to);
    if (::rename(src.c_str(), dst.c_str()) == 0) return;
    err = errno;
  }
  if (err == EEXIST && sameFile(src, dst)) {  // case change on a case-folding host
    if (::rename(src.c_str(), dst.c_str()) == 0) return;
    err = errno;
  }
  if (err == EXDEV && !source->folder) {  // across volumes: copy, then delete
    copyFile(from, to, true);
    if (::unlink(src.c_str()) != 0) fail(errno, "move", from, src);
    return;
  }
  if (err == ENOENT) failCode(ERROR_PATH_NOT_FOUND, "move", to);
  fail(err, "move", to, dst);
}

void HostFileSystem::copyFile(std::string_view from, std::string_view to, bool failIfExists) {
  copyToHost(from, to, hostForChange(to, "copy", true), failIfExists);
}

void HostFileSystem::copyFileExact(std::string_view from, std::string_view to, bool failIfExists) {
  copyToHost(from, to, hostForChange(to, "copy", true, true), failIfExists);
}

void HostFileSystem::copyToHost(std::string_view from, std::string_view to, const std::string& dst,
                                bool failIfExists) {
  std::string src = hostPath(from);
  Fd in = openToRead(src, guards_.regularFilesOnly, "copy", from);
  if (!in.ok()) fail(errno, "copy", from, src);
  struct stat st;
  if (::fstat(in.get(), &st) != 0) fail(errno, "copy", from, src);
  takeLock(in.get(), false, ShareMode::Shared, "copy", from);

  if (kindOf(dst)) {
    if (failIfExists) failCode(ERROR_FILE_EXISTS, "copy", to);
    if (sameFile(src, dst)) failCode(ERROR_SHARING_VIOLATION, "copy", to);
  }
  std::optional<Fd> out;
  try {
    out.emplace(openForWrite(dst, O_WRONLY | (failIfExists ? O_EXCL : 0), ShareMode::Shared,
                             guards_.regularFilesOnly, "copy", to));
  } catch (const FileError& e) {
    if (failIfExists && e.win32 == ERROR_ALREADY_EXISTS) failCode(ERROR_FILE_EXISTS, "copy", to);
    throw;
  }
  copyOpenFile(in.get(), st, src, out->get(), dst, "copy", to);
}

HostFileSystem& hostFileSystem() {
  static HostFileSystem fs;
  return fs;
}

}  // namespace platform::winpath
