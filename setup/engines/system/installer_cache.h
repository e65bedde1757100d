#pragma once
// What the undo log and the restart-time staging need of the installer
// cache and of the Windows Installer: where the cache lies and whether the
// product is installed. The cache's own rules (the override variable, the
// identity key, the shell folders) are the installer cache's; it implements
// this interface, and tests use a fake.

#include <string>
#include <string_view>

#include "setup/interpreter/native_log_services.h"  // the product states

namespace setup {

/// The identity key of an installed product: + product code, under
/// HKEY_LOCAL_MACHINE (all users) or HKEY_CURRENT_USER; its default value is
/// the instance's cache folder.
inline constexpr std::string_view kIdentCacheKey = "SOFTWARE\\Tavoren\\Vorelant\\Ident.Cache\\";

class InstallerCache {
 public:
  virtual ~InstallerCache() = default;
  /// `GetInstallerCacheRoot`: the cache root for the all-users choice, with
  /// its trailing backslash.
  virtual std::string GetInstallerCacheRoot(bool allUsers) = 0;
  /// `CachedSetupDataIsAllUsers` for the running setup: the all-users choice
  /// to use when locating its cache.
  virtual bool CachedSetupDataIsAllUsers() = 0;
};

/// What the engines ask the Windows Installer of its products.
class InstallerProducts {
 public:
  virtual ~InstallerProducts() = default;
  /// `MsiQueryProductStateA`
  virtual int MsiQueryProductState(std::string_view productCode) = 0;
  /// `SamePackageCode`: the installed product's package code equals the
  /// revision code (both compared in lower case).
  virtual bool SamePackageCode(std::string_view productCode, std::string_view revisionCode) = 0;
};

}  // namespace setup
