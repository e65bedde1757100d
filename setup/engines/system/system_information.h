#pragma once
// The system queries of this machine (system_queries.h), through which
// statements and engines learn its facts: identity, rights and accounts, the
// Windows version and the hardware, special folders, file versions and path
// forms. Each asks and keeps nothing. The facts come from the OS facts profile, setup's token
// (process_tokens.h), the machine's registry in the view the script chose
// (RegistryViewMask, read afresh at each call), the file system and the path
// layer. Registry keys are opened for reading. Any thread (the view mask is
// shared, the rest is read-only or thread-safe).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/machine/os_facts.h"
#include "setup/interpreter/system_queries.h"
#include "setup/system/pe_version.h"
#include "setup/system/system_probes.h"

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

/// The host's memory in bytes, as the kernel counts it.
struct HostMemory {
  std::uint64_t totalRam = 0;
  std::uint64_t freeRam = 0;
  std::uint64_t totalSwap = 0;
  std::uint64_t freeSwap = 0;
};
/// `GetMemoryStatus` of that memory: the totals (`total`) or the available
/// amounts, the page file being memory and swap together. Each figure is
/// what the 32-bit call gives: at most 4 GB - 1, never wrapped.
MemoryStatus memoryStatusOf(const HostMemory& memory, bool total);

class SystemInformation : public SystemQueries {
 public:
  /// All must outlive the object. `probes` answers the machine tests.
  SystemInformation(platform::machine::OsFacts facts, platform::registry::Registry& registry,
                    const RegistryViewMask& viewMask, platform::winpath::FileSystem& files,
                    PathLayer& paths, TokenPort& token, SystemProbes probes = SystemProbes());

  // ---- Identity, rights and accounts ----
  /// `GetComputerNameText`: at most 15 characters.
  std::string GetComputerNameText() override;
  /// `GetCurrentUserOrDomain`: the token's account name (`name`) or domain on
  /// the NT platform; on Windows 9x the user name or "".
  std::string GetCurrentUserOrDomain(bool name) override;
  /// `GetRegisteredOwner`: owner and organization ("" when absent).
  std::pair<std::string, std::string> GetRegisteredOwner() override;
  /// `IsProcessElevated`: false when it cannot be read.
  bool IsProcessElevated() override;
  /// `IsUserAdmin`: an administrator, and elevated from Windows Vista on.
  bool IsUserAdmin() override;
  bool IsAdministratorsMember() override;
  bool IsUsersMember() override;
  bool IsGuestsMember() override;
  bool IsPowerUsersMember() override;
  /// `TokenHasBuiltinGroup`: true on Windows 9x; false when the token's groups
  /// cannot be read.
  bool TokenHasBuiltinGroup(std::uint32_t rid);

  // ---- Windows version and hardware ----
  OsVersionInfo GetOsVersionInfo() override;
  bool IsWindowsMeOr2000OrLater() override;
  /// `GetSystemLanguage`: the profile's language (see the .cpp).
  SystemLanguage GetSystemLanguage() override;
  /// `GetDisplayColors`: bits per pixel.
  int GetDisplayColors() override;
  std::pair<int, int> GetScreenSize() override;
  /// `GetMemoryStatus`: memoryStatusOf the host's memory.
  MemoryStatus GetMemoryStatus(bool total) override;
  /// `GetFirstCdromDrive`: "D:\" for the first drive on an optical medium; "".
  std::string GetFirstCdromDrive() override;
  /// `GetBootDir`: "" when the key cannot be opened.
  std::string GetBootDir() override;

  // ---- Files and folders ----
  /// `GetSpecialFolder`: the folder with a trailing "\"; see the .cpp.
  std::string GetSpecialFolder(int csidl) override;
  /// `GetFileVersionNumbers` (pe_version.h).
  FileVersionNumbers GetFileVersionNumbers(std::string_view path) override;
  /// `GetLongPathText`: every component as it is spelled on disk; without
  /// quotes and a trailing "\". A path whose last component does not exist
  /// comes back unchanged (its parents not resolved either).
  std::string GetLongPathText(std::string_view path) override;
  /// `GetShortPathText`: this machine has no 8.3 names, so the short form of
  /// an existing path is the path itself; "" for a path that does not exist
  /// or does not fit 260 bytes.
  std::string GetShortPathText(std::string_view path) override;

  // ---- Editions, probes and small queries ----
  /// `IsServerOS`: the profile's product type is not workstation.
  bool IsServerOS() override;
  /// `GetPhysicalMemoryMB` (light_setup.h): the host's memory.
  std::int64_t GetPhysicalMemoryMB() override;
  /// `GetInternetExplorerVersion`, read without a view flag.
  std::string GetInternetExplorerVersion() override;
  /// The editions from the profile (TabletPC, MediaCenter).
  int GetSystemMetrics(int index) override;
  int GetScreenDpi() override { return probes_.GetScreenDpi(); }
  bool RunningUnderVMware() override { return probes_.RunningUnderVMware(); }
  bool RunningUnderVirtualPC() override { return probes_.RunningUnderVirtualPC(); }
  std::string GetBaseBoardText() override { return probes_.GetBaseBoardText(); }

 private:
  std::string readMachineValue(std::string_view key, std::string_view name) const;

  platform::machine::OsFacts facts_;
  platform::registry::Registry& registry_;
  const RegistryViewMask& viewMask_;
  platform::winpath::FileSystem& files_;
  PathLayer& paths_;
  TokenPort& token_;
  SystemProbes probes_;
};

/// `StripDoubleQuotes`
std::string StripDoubleQuotes(std::string_view text);
/// `StripQuotesAndTrailingBackslash`
std::string StripQuotesAndTrailingBackslash(std::string_view text);
/// `Int64ToText`
std::string Int64ToText(std::int64_t value);

}  // namespace setup
