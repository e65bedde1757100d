// Maps setup's windows module (setup_windows.h) from the copy the program
// carries (setup_windows_image.cpp): written to an anonymous file in
// memory, which the dynamic loader maps as any other file.
#include "setup/views/setup_windows.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "setup/views/setup_windows_image.h"

namespace setup::views {
namespace {

#ifdef MFD_EXEC
constexpr unsigned kMemfdExec = MFD_EXEC;
#else
constexpr unsigned kMemfdExec = 0x0010U;
#endif

/// Writes the module into an anonymous file; its descriptor, or -1 with
/// `whyNot`.
int moduleFile(std::string& whyNot) {
  const SetupWindowsImage image = setupWindowsImage();
  // Its code is run from it: asked for as executable where the kernel
  // knows the flag (Linux 6.3), which may make that the default otherwise.
  int fd = ::memfd_create("libkv_setup_windows.so", MFD_CLOEXEC | kMemfdExec);
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create("libkv_setup_windows.so", MFD_CLOEXEC);
  if (fd < 0) {
    whyNot = std::string("setup's windows cannot be mapped: ") + std::strerror(errno);
    return -1;
  }
  for (std::size_t done = 0; done < image.size;) {
    ssize_t n = ::write(fd, image.bytes + done, image.size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whyNot = std::string("setup's windows cannot be mapped: ") + std::strerror(errno);
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return fd;
}

const SetupWindows* load(std::string& whyNot) {
  if (setupWindowsImage().size == 0) {
    whyNot = "this build has no window toolkit (FLTK 1.3 was not found)";
    return nullptr;
  }
  int fd = moduleFile(whyNot);
  if (fd < 0) return nullptr;
  // Never closed: the display's windows and the X connection stay for the
  // process's life.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(fd);  // the mapping keeps the file
  if (!module) {
    const char* error = ::dlerror();
    whyNot = std::string("setup's windows cannot be loaded: ") + (error ? error : "");
    return nullptr;
  }
  auto entry = reinterpret_cast<SetupWindowsEntry>(::dlsym(module, kSetupWindowsEntry));
  if (!entry) {
    whyNot = "setup's windows module has no entry";
    return nullptr;
  }
  return entry();
}

}  // namespace

const SetupWindows* loadSetupWindows(std::string& whyNot) {
  static std::string failure;
  static const SetupWindows* windows = load(failure);
  whyNot = failure;
  return windows;
}

}  // namespace setup::views
