#pragma once
// What the undo log and the restart-time staging need of the installer
// cache and of the Windows Installer: where the cache lies and whether the
// product is installed. The cache's own rules (the override variable, the
// identity key, the shell folders) are the installer cache's; it implements
// this interface, and tests use a fake.

#include <string>
#include <string_view>

#include "setup/interpreter/instance_services.h"
#include "setup/interpreter/native_log_services.h"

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

/// The installer cache as the interpreter's instance services know it, for
/// the run's package path.
class InstanceServicesCache : public InstallerCache {
 public:
  /// The services must outlive this object.
  InstanceServicesCache(InstanceServices& services, std::string packagePath)
      : services_(services), packagePath_(std::move(packagePath)) {}
  std::string GetInstallerCacheRoot(bool allUsers) override {
    return services_.GetInstallerCacheRoot(allUsers);
  }
  bool CachedSetupDataIsAllUsers() override {
    return services_.CachedSetupDataIsAllUsers(packagePath_);
  }

 private:
  InstanceServices& services_;
  std::string packagePath_;
};

/// The Windows Installer's product-state query.
class InstallerProducts {
 public:
  virtual ~InstallerProducts() = default;
  /// `MsiQueryProductStateA`
  virtual int MsiQueryProductState(std::string_view productCode) = 0;
};

}  // namespace setup
