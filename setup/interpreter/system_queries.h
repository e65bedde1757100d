#pragma once
// What the statements and the conditions ask of the machine's
// system-information queries: identity, rights and accounts, the Windows
// version and the hardware, special folders, file versions and the long and
// short forms of a path. Each asks and keeps nothing. setup/engines
// implements it; tests use a fake. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "setup/system/pe_version.h"

namespace setup {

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

class SystemQueries {
 public:
  virtual ~SystemQueries() = default;

  // ---- Identity, rights and accounts ----
  /// `GetComputerNameText`: the NetBIOS name (15 characters at most).
  virtual std::string GetComputerNameText() = 0;
  /// `GetCurrentUserOrDomain`: setup's account name (`name`) or its domain;
  /// "" when it cannot be read.
  virtual std::string GetCurrentUserOrDomain(bool name) = 0;
  /// `GetRegisteredOwner`: owner and organization, "" when absent.
  virtual std::pair<std::string, std::string> GetRegisteredOwner() = 0;
  virtual bool IsProcessElevated() = 0;
  /// `IsUserAdmin`: an administrator, elevated from Windows Vista on.
  virtual bool IsUserAdmin() = 0;
  virtual bool IsAdministratorsMember() = 0;
  virtual bool IsUsersMember() = 0;
  virtual bool IsGuestsMember() = 0;
  virtual bool IsPowerUsersMember() = 0;

  // ---- Windows version and hardware ----
  virtual OsVersionInfo GetOsVersionInfo() = 0;
  virtual bool IsWindowsMeOr2000OrLater() = 0;
  virtual SystemLanguage GetSystemLanguage() = 0;
  /// `GetDisplayColors`: bits per pixel.
  virtual int GetDisplayColors() = 0;
  /// `GetScreenSize`: width and height in pixels.
  virtual std::pair<int, int> GetScreenSize() = 0;
  /// `GetMemoryStatus`: the totals (`total`) or the available amounts.
  virtual MemoryStatus GetMemoryStatus(bool total) = 0;
  /// `GetFirstCdromDrive`: "D:\" or "".
  virtual std::string GetFirstCdromDrive() = 0;
  /// `GetBootDir`: "" when unknown.
  virtual std::string GetBootDir() = 0;

  // ---- Files and folders ----
  /// `GetSpecialFolder`: the shell folder `csidl` with a trailing "\" (the
  /// program files folders in the script's registry view); "" for none.
  virtual std::string GetSpecialFolder(int csidl) = 0;
  /// `GetFileVersionNumbers`
  virtual FileVersionNumbers GetFileVersionNumbers(std::string_view path) = 0;
  /// `GetLongPathText`: the path with every component as it is stored on
  /// disk, without quotes and a trailing "\"; a path whose last component
  /// does not exist comes back unchanged.
  virtual std::string GetLongPathText(std::string_view path) = 0;
  /// `GetShortPathText`: the short (8.3) form of the path (260-byte
  /// buffer); "" when it cannot be had.
  virtual std::string GetShortPathText(std::string_view path) = 0;

  // ---- Editions, probes and the small queries of single statements ----
  /// `IsServerOS`: the product type is not workstation.
  virtual bool IsServerOS() = 0;
  /// `GetPhysicalMemoryMB`: the total physical memory in MB, rounded (not
  /// cut at 4 GB as GetMemoryStatus's figures are).
  virtual std::int64_t GetPhysicalMemoryMB() = 0;
  /// `GetInternetExplorerVersion`: "Version" of the browser's key; "".
  virtual std::string GetInternetExplorerVersion() = 0;
  /// `GetSystemMetrics` of the editions: SM_TABLETPC (86) and
  /// SM_MEDIACENTER (87) are not 0 on such an edition; 0 for any other.
  virtual int GetSystemMetrics(int index) = 0;
  /// `GetScreenDpi`: -1 without a screen.
  virtual int GetScreenDpi() = 0;
  virtual bool RunningUnderVMware() = 0;
  virtual bool RunningUnderVirtualPC() = 0;
  /// The base board's maker and product joined by a blank; "" when the
  /// machine names no board.
  virtual std::string GetBaseBoardText() = 0;
};

/// The system metrics of the editions.
inline constexpr int kSmTabletPc = 86;
inline constexpr int kSmMediaCenter = 87;

}  // namespace setup
