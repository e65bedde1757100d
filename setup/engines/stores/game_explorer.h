#pragma once
// Registering games with Game Explorer: through an install library that
// setup carries as its resource "GAMEUX" (a shared object the build makes,
// setup/engines/stores/gameux), written out once per run into the support folder
// as "gameux.dll" and loaded by its full path around each call, which runs
// in a short thread of its own while the caller waits. The library's
// result code is returned unchanged. Main thread (one call at a time).

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::winpath {
class FileSystem;
}

namespace setup {

/// The result when the install library or its entry is missing.
inline constexpr std::int32_t kGameUxMissing = 2147483647;
/// The install scopes.
inline constexpr std::uint32_t kGameUxCurrentUser = 2;
inline constexpr std::uint32_t kGameUxAllUsers = 3;

/// The bytes of the resource "GAMEUX".
std::string_view gameuxResource();

class GameExplorer {
 public:
  /// `files` must outlive the object; `resource` is the library to write
  /// out (the program's own by default).
  explicit GameExplorer(platform::winpath::FileSystem& files,
                        std::string_view resource = gameuxResource())
      : files_(files), resource_(resource) {}

  /// `PrepareGameUXHelper`: writes the library to folder + "\gameux.dll"
  /// the first time it is asked in a run; true when it was written now
  /// (false afterwards, and when writing failed; the path stays set).
  bool PrepareGameUXHelper(std::string_view folder);
  /// `InstallGameUX`: the library's GameExplorerInstallA(definition, install
  /// folder, scope).
  std::int32_t InstallGameUX(std::string_view definition, std::string_view installFolder,
                             std::uint32_t scope);
  /// `UninstallGameUX`: its GameExplorerUninstallA(definition).
  std::int32_t UninstallGameUX(std::string_view definition);

  /// The install library's path ("" until prepared).
  const std::string& libraryPath() const { return libraryPath_; }

 private:
  std::int32_t call(bool install, const std::string& definition, const std::string& installFolder,
                    std::uint32_t scope);

  platform::winpath::FileSystem& files_;
  std::string_view resource_;
  std::string libraryPath_;
};

}  // namespace setup
