/*
 * Maps a whole regular file read-only and closes the descriptor at once, since a mapping outlives
 * it. Each failure path closes the descriptor itself, because a constructor that throws never gets
 * its destructor run.
 */
#include "setup/system/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace setup {

namespace {

[[noreturn]] void fail(const std::string& path, const char* step, int err) {
  throw MappedFileError(std::string(step) + " " + path + ": " + std::strerror(err));
}

}  // namespace

MappedFile::MappedFile(const std::string& hostPath) {
  // Without waiting: a FIFO in its place is refused below, never read.
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail(hostPath, "cannot open", errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    fail(hostPath, "cannot read the size of", err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(hostPath, "cannot map", EINVAL);
  }
  size_ = static_cast<std::size_t>(st.st_size);
  // mmap refuses a length of zero. An empty file keeps data_ null, so bytes() is empty and the
  // destructor unmaps nothing.
  if (size_ != 0) {
    void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      int err = errno;
      ::close(fd);
      fail(hostPath, "cannot map", err);
    }
    data_ = static_cast<const char*>(map);
  }
  ::close(fd);
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
}

}  // namespace setup
