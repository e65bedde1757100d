/*
 * Holds one descriptor to a regular file for the object's lifetime and serves each read from it by
 * offset with `pread`, so reads share no file position. The size taken at opening bounds them all.
 * Failures become a MappedFileError naming the step, the path and the system's message.
 */
#include "setup/system/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace setup {

namespace {

[[noreturn]] void failToRead(const std::string& path, const char* step, int err) {
  throw MappedFileError(std::string(step) + " " + path + ": " + std::strerror(err));
}

}  // namespace

FileReader::FileReader(const std::string& hostPath) : path_(hostPath) {
  // Without waiting: a FIFO in its place is refused below, never read.
  fd_ = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) failToRead(hostPath, "cannot open", errno);
  struct stat st {};
  int err = ::fstat(fd_, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  // `err` was saved because `close` may change `errno`. The descriptor is closed here, since a
  // constructor that throws runs no destructor.
  if (err != 0) {
    ::close(fd_);
    failToRead(hostPath, "cannot read", err);
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
}

FileReader::~FileReader() {
  ::close(fd_);
}

std::string FileReader::read(std::uint64_t offset, std::uint64_t count) const {
  if (offset >= size_) return {};
  // Subtracting avoids the overflow `offset + count` could have. Size 100, offset 90 and count 50
  // give 10 bytes.
  std::string bytes(static_cast<std::size_t>(std::min(count, size_ - offset)), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n =
        ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failToRead(path_, "cannot read", errno);
    if (n == 0) break;  // cut shorter meanwhile
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace setup
