/*
 * Creates and removes the private temporary folder of a run. Creation opens the parent once and
 * makes and reopens the numbered child relative to that descriptor, so each step acts in the same
 * parent even if its path is renamed meanwhile. Removal empties the folder first and then deletes
 * it, and must come after the last use of its contents.
 */
#include "setup/system/support_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/winpath/file_system.h"
#include "setup/system/file_helpers.h"

namespace setup {
namespace {

constexpr std::string_view kSupportFolderPrefix = "kiv";

// Owns the descriptor and closes it on each way out, including the throws of fail; copying is
// barred because two owners would close it twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Turns an errno value into the Win32 code that FileError carries.
[[noreturn]] void fail(int error, const char* operation, const std::string& path) {
  throw platform::winpath::FileError(platform::winpath::win32FromErrno(error), operation, path);
}

}  // namespace

std::string createSupportFolder(platform::winpath::FileSystem& files,
                                const std::string& temporaryFolder) {
  std::string parent = RemoveBackslash(temporaryFolder);
  Descriptor folder(
      ::open(files.hostPathForChange(parent).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) fail(errno, "open", parent);
  for (int n = 1; n <= kSupportFolderAttempts; ++n) {
    std::string name = std::string(kSupportFolderPrefix) + std::to_string(n);
    // The mkdir itself is the test for a free name; a separate check beforehand would leave a gap
    // in which another run could take it. A file, a folder and even a dangling link give EEXIST
    // and lead to the next number, while other errors end the search.
    if (::mkdirat(folder.get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      fail(errno, "mkdir", AddBackslash(parent) + name);
    }
    // Made by this call: the mode is exactly 0700 whatever the umask.
    Descriptor made(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Set through the descriptor, opened with O_NOFOLLOW, so that the mode change cannot reach the
    // target of a link.
    if (made.get() < 0 || ::fchmod(made.get(), 0700) != 0)
      fail(errno, "chmod", AddBackslash(parent) + name);
    return AddBackslash(AddBackslash(parent) + name);
  }
  fail(EEXIST, "mkdir", AddBackslash(parent) + std::string(kSupportFolderPrefix));
}

void removeSupportFolder(platform::winpath::FileSystem& files, FileHelpers& helpers,
                         const std::string& folder) {
  // A run that never made its folder passes "" and stops here, before any deletion.
  if (folder.empty() || !helpers.DirectoryExistsAnsi(folder)) return;
  for (int pass = 0; pass < 3; ++pass) helpers.DeleteFolderContents(folder, true);
  try {
    files.removeFolder(RemoveBackslash(folder));
  } catch (const std::exception&) {
    // What cannot go stays in the temporary folder.
  }
}

}  // namespace setup
