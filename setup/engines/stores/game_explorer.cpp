/*
 * Registers games through a library that it first writes to disk from a resource.
 * PrepareGameUXHelper must come first, because it sets the path that call loads from; install and
 * uninstall both go through call, which loads the library, runs one entry and unloads it again
 * each time.
 */
#include "setup/engines/stores/game_explorer.h"

#include <dlfcn.h>

#include <thread>

#include "platform/winpath/file_system.h"
#include "setup/system/file_helpers.h"

namespace setup {
namespace {

constexpr std::string_view kLibraryName = "gameux.dll";

using InstallEntry = std::int32_t (*)(const char*, const char*, std::uint32_t);
using UninstallEntry = std::int32_t (*)(const char*);

}  // namespace

bool GameExplorer::PrepareGameUXHelper(std::string_view folder) {
  // One extraction per object: once a path is set, a further call writes nothing and answers
  // false.
  if (!libraryPath_.empty()) return false;
  libraryPath_ = AddBackslash(folder) + std::string(kLibraryName);
  try {
    files_.writeFile(libraryPath_, resource_);
    return true;
  } catch (const platform::winpath::FileError&) {
    return false;
  }
}

std::int32_t GameExplorer::InstallGameUX(std::string_view definition,
                                         std::string_view installFolder, std::uint32_t scope) {
  // Copied into strings because the library's entries take null-terminated text, which a view does
  // not guarantee.
  return call(true, std::string(definition), std::string(installFolder), scope);
}

std::int32_t GameExplorer::UninstallGameUX(std::string_view definition) {
  return call(false, std::string(definition), {}, 0);
}

std::int32_t GameExplorer::call(bool install, const std::string& definition,
                                const std::string& installFolder, std::uint32_t scope) {
  if (libraryPath_.empty()) return kGameUxMissing;
  std::string library;
  try {
    library = files_.hostPath(libraryPath_);
  } catch (const platform::winpath::FileError&) {
    return kGameUxMissing;
  }
  // Remains the answer when the library does not load or lacks the wanted entry.
  std::int32_t result = kGameUxMissing;
  // `TGameUX`: the call in a thread of its own, waited for.
  std::thread worker([&] {
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    if (install) {
      if (auto entry = reinterpret_cast<InstallEntry>(::dlsym(handle, "GameExplorerInstallA")))
        result = entry(definition.c_str(), installFolder.c_str(), scope);
    } else if (auto entry =
                   reinterpret_cast<UninstallEntry>(::dlsym(handle, "GameExplorerUninstallA"))) {
      result = entry(definition.c_str());
    }
    ::dlclose(handle);
  });
  // The worker uses this function's locals by reference, so it must finish before result is read
  // and they go out of scope.
  worker.join();
  return result;
}

}  // namespace setup
