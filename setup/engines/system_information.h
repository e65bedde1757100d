#pragma once
// The small queries through which statements and engines learn the facts of
// the machine: identity, rights and accounts, the Windows version and the
// hardware, special folders, file versions and path forms. Each asks and
// keeps nothing. The facts come from the OS facts profile, setup's token
// (process_tokens.h), the machine's registry in the view the script chose
// (RegistryViewMask, read afresh at each call), the file system and the path
// layer. Registry keys are opened for reading. Any thread (the view mask is
// shared, the rest is read-only or thread-safe).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/machine/os_facts.h"
#include "setup/system/pe_version.h"

namespace platform::registry {
class Registry;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

class PathLayer;
class RegistryViewMask;
class TokenPort;

/// The relative identifiers of the BUILTIN groups the membership tests ask about.
inline constexpr std::uint32_t kAdministratorsGroup = 544;
inline constexpr std::uint32_t kUsersGroup = 545;
inline constexpr std::uint32_t kGuestsGroup = 546;
inline constexpr std::uint32_t kPowerUsersGroup = 547;

/// `GetOsVersionInfo`'s answer.
struct OsVersionInfo {
  bool nt = false;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  int servicePack = 0;
  bool operator==(const OsVersionInfo&) const = default;
};

/// `GetMemoryStatus`'s answer: byte counts.
struct MemoryStatus {
  std::uint64_t physical = 0;
  std::uint64_t pageFile = 0;
  std::uint64_t virtualMemory = 0;
};

/// `GetSystemLanguage`'s answer.
struct SystemLanguage {
  std::string name;
  std::uint32_t id = 0;
};

class SystemInformation {
 public:
  /// All must outlive the object.
  SystemInformation(platform::machine::OsFacts facts, platform::registry::Registry& registry,
                    const RegistryViewMask& viewMask, platform::winpath::FileSystem& files,
                    PathLayer& paths, TokenPort& token);

  // ---- Identity, rights and accounts ----
  /// `GetComputerNameText`: at most 15 characters.
  std::string GetComputerNameText() const;
  /// `GetCurrentUserOrDomain`: the token's account name (`name`) or domain on
  /// the NT platform; on Windows 9x the user name or "".
  std::string GetCurrentUserOrDomain(bool name) const;
  /// `GetRegisteredOwner`: owner and organization ("" when absent).
  std::pair<std::string, std::string> GetRegisteredOwner() const;
  /// `IsProcessElevated`: false when it cannot be read.
  bool IsProcessElevated() const;
  /// `IsUserAdmin`: an administrator, and elevated from Windows Vista on.
  bool IsUserAdmin() const;
  bool IsAdministratorsMember() const;
  bool IsUsersMember() const;
  bool IsGuestsMember() const;
  bool IsPowerUsersMember() const;
  /// `TokenHasBuiltinGroup`: true on Windows 9x; false when the token's groups
  /// cannot be read.
  bool TokenHasBuiltinGroup(std::uint32_t rid) const;

  // ---- Windows version and hardware ----
  OsVersionInfo GetOsVersionInfo() const;
  bool IsWindowsMeOr2000OrLater() const;
  /// `GetSystemLanguage`: the profile's language (see the .cpp).
  SystemLanguage GetSystemLanguage() const;
  /// `GetDisplayColors`: bits per pixel.
  int GetDisplayColors() const;
  std::pair<int, int> GetScreenSize() const;
  /// `GetMemoryStatus`: the totals (`total`) or the available amounts, each
  /// as the 32-bit call gives it (at most 4 GB - 1).
  MemoryStatus GetMemoryStatus(bool total) const;
  /// `GetFirstCdromDrive`: "D:\" for the first drive on an optical medium; "".
  std::string GetFirstCdromDrive() const;
  /// `GetBootDir`: "" when the key cannot be opened.
  std::string GetBootDir() const;

  // ---- Files and folders ----
  /// `GetSpecialFolder`: the folder with a trailing "\"; see the .cpp.
  std::string GetSpecialFolder(int csidl) const;
  /// `GetFileVersionNumbers` (pe_version.h).
  FileVersionNumbers GetFileVersionNumbers(std::string_view path) const;
  /// `GetLongPathText`: every component as it is spelled on disk; without
  /// quotes and a trailing "\". A path whose last component does not exist
  /// comes back unchanged (its parents not resolved either).
  std::string GetLongPathText(std::string_view path) const;
  /// `GetShortPathText`: this machine has no 8.3 names, so the short form of
  /// an existing path is the path itself; "" for a path that does not exist
  /// or does not fit 260 bytes.
  std::string GetShortPathText(std::string_view path) const;

 private:
  std::string readMachineValue(std::string_view key, std::string_view name) const;

  platform::machine::OsFacts facts_;
  platform::registry::Registry& registry_;
  const RegistryViewMask& viewMask_;
  platform::winpath::FileSystem& files_;
  PathLayer& paths_;
  TokenPort& token_;
};

/// `StripDoubleQuotes`
std::string StripDoubleQuotes(std::string_view text);
/// `StripQuotesAndTrailingBackslash`
std::string StripQuotesAndTrailingBackslash(std::string_view text);
/// `Int64ToText`
std::string Int64ToText(std::int64_t value);

}  // namespace setup
