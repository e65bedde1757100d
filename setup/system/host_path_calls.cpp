/*
 * Answers Windows path calls from the machine's file system, its facts and the arguments given at
 * construction. The wide calls that take a path convert it with `narrow` and reuse the narrow
 * call, so both kinds follow the same rules. Where a FileError is caught it becomes a Win32 code
 * or an empty result, or is ignored when the folder's name is still a valid answer.
 */
#include <filesystem>

#include "platform/machine/machine_root.h"
#include "platform/winpath/file_system.h"
#include "setup/system/path_calls.h"
#include "setup/system/shell_folders.h"
#include "setup/system/wide_text.h"

namespace setup {

using platform::winpath::FileError;

namespace {

/// 0 when the call succeeds, else the Win32 code it fails with.
template <typename Call>
std::uint32_t win32CodeOf(Call&& call) {
  // Only FileError is translated; any other exception passes through to the caller.
  try {
    call();
    return 0;
  } catch (const FileError& e) {
    return e.win32;
  }
}

}  // namespace

HostPathCalls::HostPathCalls(platform::winpath::FileSystem& files, platform::machine::OsFacts facts,
                             std::vector<std::string> arguments, std::string modulePath)
    : files_(files),
      facts_(std::move(facts)),
      arguments_(std::move(arguments)),
      modulePath_(std::move(modulePath)) {}

std::optional<std::string> HostPathCalls::narrow(std::wstring_view path) {
  // Converts to bytes and back, then compares. A character the code page lacks does not survive
  // the round trip, and the path is refused rather than turned into the name of some other file.
  std::string bytes = WideToOem(path);
  if (toWide(bytes) != path) return std::nullopt;  // a character was lost
  return bytes;
}

std::optional<std::uint32_t> HostPathCalls::fileAttributesA(std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::uint32_t attributes = files_.attributes(path);
  if (attributes == platform::winpath::INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return attributes;
}

std::optional<std::uint32_t> HostPathCalls::fileAttributesW(std::wstring_view path) {
  auto bytes = narrow(path);
  return bytes ? fileAttributesA(*bytes) : std::nullopt;
}

std::uint32_t HostPathCalls::createDirectoryA(std::string_view path) {
  return win32CodeOf([&] { files_.createFolder(path); });
}

std::uint32_t HostPathCalls::createDirectoryW(std::wstring_view path) {
  auto bytes = narrow(path);
  return bytes ? createDirectoryA(*bytes) : platform::winpath::ERROR_INVALID_NAME;
}

std::uint32_t HostPathCalls::removeDirectoryA(std::string_view path) {
  return win32CodeOf([&] { files_.removeFolder(path); });
}

std::uint32_t HostPathCalls::removeDirectoryW(std::wstring_view path) {
  auto bytes = narrow(path);
  return bytes ? removeDirectoryA(*bytes) : platform::winpath::ERROR_INVALID_NAME;
}

std::vector<AnsiFound> HostPathCalls::findFilesA(std::string_view pattern) {
  std::vector<AnsiFound> found;
  try {
    for (const auto& e : files_.findFiles(pattern)) found.push_back({e.name, "", e.attributes});
  } catch (const FileError&) {
    // A failed search looks the same to the caller as one without matches.
    found.clear();
  }
  return found;
}

std::vector<WideFound> HostPathCalls::findFilesW(std::wstring_view pattern) {
  std::vector<WideFound> found;
  auto bytes = narrow(pattern);
  if (!bytes) return found;
  for (const auto& e : findFilesA(*bytes)) found.push_back({toWide(e.name), L"", e.attributes});
  return found;
}

std::optional<std::wstring> HostPathCalls::longPathNameW(std::wstring_view path) {
  // Nothing is converted: a path that exists counts as its own long form. `shortPathNameW` works
  // alike but answers a missing path with an empty string.
  if (!fileAttributesW(path)) return std::nullopt;
  return std::wstring(path);
}

std::wstring HostPathCalls::shortPathNameW(std::wstring_view path) {
  return fileAttributesW(path) ? std::wstring(path) : std::wstring();
}

std::uint32_t HostPathCalls::defineDosDeviceW(std::string_view drive, std::wstring_view target) {
  auto bytes = narrow(target);
  if (!bytes) return platform::winpath::ERROR_INVALID_NAME;
  namespace fs = std::filesystem;
  try {
    // A drive is a symbolic link on the host. The added backslash names the drive's root, since
    // `X:` alone would mean its current folder.
    fs::path link = files_.hostPath(std::string(drive) + "\\");
    // The drive reaches what its folder leads to: a folder reached through a
    // link off the machine gets no drive.
    fs::path to = files_.hostPathForChange(*bytes);
    // Both paths are resolved before anything changes, so a target that fails leaves an existing
    // definition alone.
    std::error_code ec;
    // A definition left by a run that was killed, pointing nowhere now.
    if (fs::is_symlink(link, ec) && !fs::exists(link, ec)) fs::remove(link, ec);
    // A link that still leads somewhere was not removed above, so creating one over it fails.
    // Every failure here is reported as already existing, whatever its cause.
    fs::create_directory_symlink(to, link, ec);
    return ec ? platform::winpath::ERROR_ALREADY_EXISTS : 0;
  } catch (const FileError& e) {
    return e.win32;
  }
}

std::uint32_t HostPathCalls::removeDosDevice(std::string_view drive) {
  namespace fs = std::filesystem;
  try {
    fs::path link = files_.hostPath(std::string(drive) + "\\");
    std::error_code ec;
    // Only a link is taken away: a drive that is a real folder counts as not found. `fs::remove`
    // deletes the link and not the folder it leads to.
    if (!fs::is_symlink(link, ec)) return platform::winpath::ERROR_FILE_NOT_FOUND;
    return fs::remove(link, ec) ? 0 : platform::winpath::ERROR_ACCESS_DENIED;
  } catch (const FileError& e) {
    return e.win32;
  }
}

std::string HostPathCalls::tempPathA() {
  std::string folder = defaultTempFolder(facts_);
  try {
    files_.createFolders(folder);
  } catch (const FileError&) {
    // GetTempPath names the folder whether or not it can be used.
  }
  return folder;
}

std::wstring HostPathCalls::tempPathW() {
  return toWide(tempPathA());
}

std::string HostPathCalls::moduleFileNameA() {
  // A path given at construction wins. Otherwise the running program's own image is looked up and
  // put in Windows form, and an empty string means that the lookup failed.
  if (!modulePath_.empty()) return modulePath_;
  std::error_code ec;
  auto image = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return platform::machine::windowsFormOfHostPath(image.string(), platform::machine::machineRoot());
}

std::wstring HostPathCalls::moduleFileNameW() {
  return toWide(moduleFileNameA());
}

std::string HostPathCalls::commandLineArgument(int index) {
  // Index 0 falls back to the module's path only when no arguments were given. An index out of
  // range yields an empty string, just as an empty argument does.
  if (index == 0 && arguments_.empty()) return moduleFileNameA();
  if (index < 0 || static_cast<std::size_t>(index) >= arguments_.size()) return {};
  return arguments_[static_cast<std::size_t>(index)];
}

std::optional<ShellFolderAnswer> HostPathCalls::shellFolderA(int csidl) {
  auto folder = defaultShellFolder(csidl, facts_);
  // An unknown folder number still gets an answer, one that carries the error code. `shellFolderW`
  // reads the result without testing it, so every way out of this method must return a value.
  if (!folder) return ShellFolderAnswer{E_INVALIDARG, {}};
  try {
    files_.createFolders(*folder);  // a Windows machine has them all
  } catch (const FileError&) {
    // The path is still the shell's answer.
  }
  return ShellFolderAnswer{S_OK, *folder};
}

std::optional<WideShellFolderAnswer> HostPathCalls::shellFolderW(int csidl) {
  auto answer = shellFolderA(csidl);
  return WideShellFolderAnswer{answer->result, toWide(answer->path)};
}

std::optional<std::string> HostPathCalls::pathFromIdListA(const ItemIdList& list) {
  if (list.path.empty()) return std::nullopt;
  // Unlike `narrow`, this does not check the round trip, so a character the code page lacks does
  // not make the call fail.
  return WideToOem(list.path);
}

std::optional<std::wstring> HostPathCalls::pathFromIdListW(const ItemIdList& list) {
  if (list.path.empty()) return std::nullopt;
  return list.path;
}

}  // namespace setup
