/*
 * Takes and gives up a lock file whose flock, not its existence, marks a running setup. A name can
 * pass to another file between open and lock, so both taking and removing compare the open
 * descriptor with the name. The descriptor is the record of a held lock, -1 meaning none.
 */
#include "setup/interpreter/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/winpath/file_system.h"

namespace setup {
namespace {

// Device and inode together identify a file. lstat looks at the name itself, so a link put there
// does not match.
bool sameFile(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

InstanceLock::~InstanceLock() {
  close();
}

void InstanceLock::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

InstanceLock::Outcome InstanceLock::acquire(std::string_view path) {
  close();
  std::string host;
  try {
    host = files_.hostPathForChange(path);
  } catch (const std::exception&) {
    return Outcome::Failed;
  }
  // A few rounds: a run that ends between our open and our lock removes the
  // file we opened, and the name may by then be another run's new file.
  for (int round = 0; round < 8; ++round) {
    int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) fd = ::open(host.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // The file existed for the first open and was gone for the second: the next round may create
      // it.
      if (errno == ENOENT) continue;
      return Outcome::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return Outcome::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      bool busy = errno == EWOULDBLOCK;
      ::close(fd);
      return busy ? Outcome::HeldByAnother : Outcome::Failed;
    }
    if (!sameFile(fd, host)) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    hostPath_ = host;
    return Outcome::Acquired;
  }
  return Outcome::Failed;
}

void InstanceLock::releaseAndRemove() {
  if (fd_ < 0) return;
  // Unlinked while still locked: after a close another run could take the file and lose it here.
  if (sameFile(fd_, hostPath_)) ::unlink(hostPath_.c_str());
  close();
}

}  // namespace setup
