#pragma once
// The system calls under the Unicode-safe path layer (path_layer.h): the
// 8-bit ("A") and wide ("W") forms of the folder, search, long-name,
// short-name, drive-definition, program-path, temporary-folder and
// shell-folder calls. On Windows the two forms differ for names the code
// page cannot hold; over platform/winpath they are one and the same call
// (HostPathCalls), so the layer's fallbacks are identities there. Tests fake
// the calls to drive each fallback of the layer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/os_facts.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

/// One entry of an 8-bit search: its name, its 8.3 name ("" when it has
/// none) and its Win32 attributes.
struct AnsiFound {
  std::string name;
  std::string alternateName;
  std::uint32_t attributes = 0;
};

struct WideFound {
  std::wstring name;
  std::wstring alternateName;
  std::uint32_t attributes = 0;
};

/// The shell's answer for a shell folder: its result code and path.
struct ShellFolderAnswer {
  std::int32_t result = 0;  // S_OK, S_FALSE, E_FAIL, E_INVALIDARG...
  std::string path;
};
struct WideShellFolderAnswer {
  std::int32_t result = 0;
  std::wstring path;
};

inline constexpr std::int32_t S_OK = 0;
inline constexpr std::int32_t S_FALSE = 1;
inline constexpr std::int32_t E_FAIL = static_cast<std::int32_t>(0x80004005u);
inline constexpr std::int32_t E_INVALIDARG = static_cast<std::int32_t>(0x80070057u);

/// A shell item list standing for one folder of the shell: the wide path it
/// resolves to ("" for a virtual folder without a path).
struct ItemIdList {
  std::wstring path;
};

class PathCalls {
 public:
  virtual ~PathCalls() = default;

  /// GetFileAttributes: nothing when the entry cannot be read.
  virtual std::optional<std::uint32_t> fileAttributesA(std::string_view path) = 0;
  virtual std::optional<std::uint32_t> fileAttributesW(std::wstring_view path) = 0;
  /// CreateDirectory / RemoveDirectory (one folder): 0 or the Win32 code.
  virtual std::uint32_t createDirectoryA(std::string_view path) = 0;
  virtual std::uint32_t createDirectoryW(std::wstring_view path) = 0;
  virtual std::uint32_t removeDirectoryA(std::string_view path) = 0;
  virtual std::uint32_t removeDirectoryW(std::wstring_view path) = 0;
  /// FindFirstFile / FindNextFile over "folder\mask": every match in the
  /// listing order, "." and ".." included; empty when the search fails.
  virtual std::vector<AnsiFound> findFilesA(std::string_view pattern) = 0;
  virtual std::vector<WideFound> findFilesW(std::wstring_view pattern) = 0;
  /// GetLongPathNameW: nothing when the entry point is missing or the call fails.
  virtual std::optional<std::wstring> longPathNameW(std::wstring_view path) = 0;
  /// GetShortPathNameW: "" when it fails.
  virtual std::wstring shortPathNameW(std::wstring_view path) = 0;
  /// DefineDosDeviceW for `drive` ("z:") onto `target`; removal of that
  /// definition. 0 or the Win32 code.
  virtual std::uint32_t defineDosDeviceW(std::string_view drive, std::wstring_view target) = 0;
  virtual std::uint32_t removeDosDevice(std::string_view drive) = 0;
  /// GetTempPath.
  virtual std::string tempPathA() = 0;
  virtual std::wstring tempPathW() = 0;
  /// GetModuleFileName of the program.
  virtual std::string moduleFileNameA() = 0;
  virtual std::wstring moduleFileNameW() = 0;
  /// The standard command-line argument `index` ("" when missing).
  virtual std::string commandLineArgument(int index) = 0;
  /// SHGetFolderPath of shfolder.dll: nothing when the library or the entry
  /// point is missing.
  virtual std::optional<ShellFolderAnswer> shellFolderA(int csidl) = 0;
  virtual std::optional<WideShellFolderAnswer> shellFolderW(int csidl) = 0;
  /// SHGetPathFromIDList: nothing when it fails (the wide form also when its
  /// entry point is missing).
  virtual std::optional<std::string> pathFromIdListA(const ItemIdList& list) = 0;
  virtual std::optional<std::wstring> pathFromIdListW(const ItemIdList& list) = 0;
};

/// The calls over platform/winpath. A wide path is converted to the system
/// code page and goes where the 8-bit one goes; one that the code page cannot
/// hold reaches nothing. There are no 8.3 names: the short name of an entry
/// is its name. A drive definition is the drive's folder below the machine
/// root made a link to the target folder. The temporary and shell folders
/// are those of shell_folders.h, made when first asked for.
class HostPathCalls : public PathCalls {
 public:
  /// `files` must outlive the object; `arguments` are the command line
  /// (system code page), the program first.
  /// `modulePath`: the program's file (GetModuleFileName); empty: the
  /// running executable.
  HostPathCalls(platform::winpath::FileSystem& files, platform::machine::OsFacts facts,
                std::vector<std::string> arguments, std::string modulePath = {});

  std::optional<std::uint32_t> fileAttributesA(std::string_view path) override;
  std::optional<std::uint32_t> fileAttributesW(std::wstring_view path) override;
  std::uint32_t createDirectoryA(std::string_view path) override;
  std::uint32_t createDirectoryW(std::wstring_view path) override;
  std::uint32_t removeDirectoryA(std::string_view path) override;
  std::uint32_t removeDirectoryW(std::wstring_view path) override;
  std::vector<AnsiFound> findFilesA(std::string_view pattern) override;
  std::vector<WideFound> findFilesW(std::wstring_view pattern) override;
  std::optional<std::wstring> longPathNameW(std::wstring_view path) override;
  std::wstring shortPathNameW(std::wstring_view path) override;
  std::uint32_t defineDosDeviceW(std::string_view drive, std::wstring_view target) override;
  std::uint32_t removeDosDevice(std::string_view drive) override;
  std::string tempPathA() override;
  std::wstring tempPathW() override;
  std::string moduleFileNameA() override;
  std::wstring moduleFileNameW() override;
  std::string commandLineArgument(int index) override;
  std::optional<ShellFolderAnswer> shellFolderA(int csidl) override;
  std::optional<WideShellFolderAnswer> shellFolderW(int csidl) override;
  std::optional<std::string> pathFromIdListA(const ItemIdList& list) override;
  std::optional<std::wstring> pathFromIdListW(const ItemIdList& list) override;

 private:
  /// The 8-bit form of a wide path, or nothing when the code page lacks one
  /// of its characters.
  static std::optional<std::string> narrow(std::wstring_view path);

  platform::winpath::FileSystem& files_;
  platform::machine::OsFacts facts_;
  std::vector<std::string> arguments_;
  std::string modulePath_;
};

}  // namespace setup
