// openDisplay() of a program that maps the window renderer on first use
// (display_module.h): nothing of it, nor of FLTK and the X libraries, is
// mapped until a display is wanted and named.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/forms_fltk/display_module.h"

namespace platform::forms {

namespace {

/// Where the module may be: beside the program, then ../lib/PROGRAM/.
std::vector<std::filesystem::path> moduleCandidates() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const std::filesystem::path folder = program.parent_path();
  return {folder / kDisplayModuleFile,
          folder.parent_path() / "lib" / program.filename() / kDisplayModuleFile};
}

/// The module's entry, loaded once; null with `whyNot` when it cannot be.
DisplayModuleEntry loadEntry(std::string& whyNot) {
  static DisplayModuleEntry entry = nullptr;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    failure = std::string("the window renderer ") + kDisplayModuleFile + " is not installed";
    for (const std::filesystem::path& path : moduleCandidates()) {
      if (::access(path.c_str(), F_OK) != 0) continue;
      // Never closed: the display's windows and the X connection stay for
      // the process's life.
      void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) {
        const char* error = ::dlerror();
        failure = "the window renderer cannot be loaded: " + std::string(error ? error : "");
        break;
      }
      entry = reinterpret_cast<DisplayModuleEntry>(::dlsym(module, kDisplayModuleEntry));
      if (!entry) failure = "the window renderer " + path.string() + " has no entry";
      break;
    }
  }
  whyNot = failure;
  return entry;
}

}  // namespace

DisplayOpening openDisplay(loop::EventLoop& loop, DisplayOptions options) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return {nullptr, "DISPLAY is not set"};
  DisplayOpening opened;
  const DisplayModuleEntry entry = loadEntry(opened.whyNot);
  if (!entry) return opened;
  entry(&loop, &options, &opened);
  return opened;
}

}  // namespace platform::forms
