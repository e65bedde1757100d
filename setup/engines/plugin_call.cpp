/*
 * Runs one plug-in statement: loads the library, asks its entry for the result's length, calls it
 * again to fill a buffer, and unloads the library on return. The text comes back through
 * resultText, which is cleared first and so stays empty on each early return.
 */
#include "setup/engines/plugin_call.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

namespace setup {

namespace {

/// The library loaded for one call and freed after it, whatever happens.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& path)
      : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedLibrary() {
    if (handle_) dlclose(handle_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  KivPluginRunTimeExecute entry() const {
    // A failed load and a missing symbol both give null, so the caller needs one test.
    if (!handle_) return nullptr;
    return reinterpret_cast<KivPluginRunTimeExecute>(dlsym(handle_, KIV_PLUGIN_ENTRY));
  }

 private:
  void* handle_;
};

}  // namespace

std::int32_t CallPluginRunTimeExecute(std::int32_t window, const std::string& libraryPath,
                                      const std::string& variables, const std::string& parameter,
                                      KivPluginProgress progress, std::int32_t* reserved,
                                      std::string& resultText) {
  resultText.clear();
  LoadedLibrary library(libraryPath);
  KivPluginRunTimeExecute execute = library.entry();
  if (!execute) return kPluginNoResult;
  std::int32_t length = kPluginNoResult;
  try {
    length = execute(window, variables.c_str(), parameter.c_str(), progress, reserved, nullptr);
  } catch (...) {
    return kPluginNoResult;
  }
  if (length < 0 || length > KIV_PLUGIN_MAX_RESULT) return kPluginNoResult;
  // A length of 5 gives 6 bytes; 0 still gives one, for the NUL.
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
  try {
    execute(window, variables.c_str(), parameter.c_str(), progress, reserved, buffer.data());
  } catch (...) {
    // Unlike a throw in the first call, this returns the length, with the text empty.
    return length;
  }
  // Stops at the first NUL, or at length if the plug-in wrote none.
  resultText.assign(buffer.data(), strnlen(buffer.data(), static_cast<std::size_t>(length)));
  return length;
}

}  // namespace setup
