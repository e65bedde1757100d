#pragma once
// What the Games Explorer statements ask of the Game Explorer install
// library: written into the support folder once per run, then called to
// register or unregister a game definition. setup/engines implements it;
// tests use a fake. Main thread only.

#include <cstdint>
#include <string_view>

namespace setup {

/// The install scopes the library receives.
inline constexpr std::uint32_t kGameScopeCurrentUser = 2;
inline constexpr std::uint32_t kGameScopeAllUsers = 3;

class GameExplorerServices {
 public:
  virtual ~GameExplorerServices() = default;
  /// `PrepareGameUXHelper`: writes the library into `folder` the first time
  /// in a run; true when it was written now.
  virtual bool PrepareGameUXHelper(std::string_view folder) = 0;
  /// `InstallGameUX`: the library's result code.
  virtual std::int32_t InstallGameUX(std::string_view definition, std::string_view installFolder,
                                     std::uint32_t scope) = 0;
  /// `UninstallGameUX`: the library's result code.
  virtual std::int32_t UninstallGameUX(std::string_view definition) = 0;
};

}  // namespace setup
