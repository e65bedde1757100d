/*
 * Registers or unregisters a file by its kind and reports plain success or failure.
 * RegisterLibrary sets the current folder, picks the registrar method by extension, turns
 * exceptions into false and then restores the folder. HostSelfRegistrar does the work on the host:
 * it checks a type library's signature, starts a program, or loads a library and calls its entry.
 */
#include "setup/engines/system/self_registration.h"

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/jobs/child_process.h"
#include "setup/system/file_helpers.h"

namespace setup {

bool RegisterLibrary(SelfRegistrar& registrar, platform::winpath::FileSystem& files,
                     std::string_view file, bool registering) {
  std::string previous = files.currentDirectory();
  bool result = false;
  try {
    std::size_t slash = file.find_last_of("\\/");
    if (slash != std::string_view::npos) {
      std::string folder(file.substr(0, slash));
      // For "C:\x.dll" the part before the separator is "C:", which means the current folder of
      // that drive and not its root, so it becomes "C:\". For "\x.dll" it is empty and becomes
      // "\".
      if (folder.empty() || folder.back() == ':')
        folder += file[slash];  // a root keeps its separator
      files.setCurrentDirectory(folder);
    }
    std::string extension = platform::text::upper(ExtractExtNoDot(file));
    if (extension == "TLB")
      result = registrar.RegisterTypeLibrary(file, registering);
    else if (extension == "EXE")
      result = registrar.RegisterExeServer(file, registering);
    else
      result = registrar.RegisterDllServer(file, registering);
  } catch (...) {
    // Swallowed here so that control reaches the restoring step below whatever the registrar
    // threw.
    result = false;
  }
  // A failure to go back does not change the result, which tells only about the registration.
  try {
    files.setCurrentDirectory(previous);
  } catch (...) {
  }
  return result;
}

bool HostSelfRegistrar::RegisterTypeLibrary(std::string_view file, bool) {
  if (!files_.isFile(file)) return false;
  std::unique_ptr<platform::winpath::OpenFile> in =
      files_.openFile(file, platform::winpath::OpenMode::Read);
  // A file shorter than four bytes matches neither signature and so throws as well. Registering
  // and unregistering make the same check.
  std::string signature = in->read(4);
  if (signature != "MSFT" && signature != "SLTG")
    throw std::runtime_error("Error loading type library");
  return true;
}

bool HostSelfRegistrar::RegisterExeServer(std::string_view file, bool registering) {
  std::string program = files_.hostPath(file);
  ChildProcess::Start start;
  start.arguments = {program, registering ? "/regserver" : "/unregserver"};
  // The + 1 keeps the final slash; without any slash, npos + 1 wraps to 0 and the folder is empty.
  start.folder = program.substr(0, program.find_last_of('/') + 1);
  // Not waited for; reaped when it ends.
  if (!ChildProcess::start(start)) throw std::runtime_error("Unable to start " + std::string(file));
  // True means that the program was started, not that its registration succeeded.
  return true;
}

bool HostSelfRegistrar::RegisterDllServer(std::string_view file, bool registering) {
  std::string library = files_.hostPath(file);
  // RTLD_NOW resolves the library's functions at loading, so a missing one fails here and not in
  // the middle of the entry; RTLD_LOCAL keeps its symbols from libraries loaded later.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return false;
  using Entry = std::int32_t (*)();
  auto entry = reinterpret_cast<Entry>(
      ::dlsym(handle, registering ? "DllRegisterServer" : "DllUnregisterServer"));
  // A missing export leaves entry null, and the && then skips the call. The library must stay
  // loaded until the entry has returned.
  bool registered = entry && entry() == 0;  // S_OK
  ::dlclose(handle);
  return registered;
}

}  // namespace setup
