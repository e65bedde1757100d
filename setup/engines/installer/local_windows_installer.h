#pragma once
// The Windows Installer of a machine root: it opens the package with libmsi,
// reads the command line (PROPERTY=VALUE pairs, values in double quotes with
// doubled quotes inside), decides between installation, repair and
// removal, sends its messages and the progress of the package's File table
// to the external handler, writes its log, and keeps its records in the
// registry stand-in where the installer keeps them: the product under
// "Installer\Products\<packed code>" (HKEY_CLASSES_ROOT for all users, else
// HKEY_CURRENT_USER "SOFTWARE\Microsoft\Installer\Products\<packed code>")
// with its name, version and package code, and its source list below it.
// It installs none of the package's files. Another installation is in
// progress while the key InProgress exists under HKEY_LOCAL_MACHINE
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Installer" (1618).
//
// Threads: any one thread at a time (the run's job); the registry is
// thread-safe.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "setup/engines/installer/windows_installer_api.h"
#include "setup/engines/system/installer_cache.h"

namespace platform::registry {
class Registry;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

/// The PROPERTY=VALUE pairs of an installer command line, names
/// upper-cased, in order. A value in double quotes keeps its blanks; a
/// doubled quote inside it is one quote.
std::vector<std::pair<std::string, std::string>> parseMsiCommandLine(std::string_view line);

class LocalWindowsInstaller : public WindowsInstallerApi, public InstallerProducts {
 public:
  /// Writes one line of the installer's log to `path`.
  using LogWriter = std::function<void(const std::string& path, std::string_view line)>;
  /// Registry and files must outlive the object.
  LocalWindowsInstaller(platform::registry::Registry& registry,
                        platform::winpath::FileSystem& files, LogWriter log);

  // InstallerProducts
  int MsiQueryProductState(std::string_view productCode) override;
  bool SamePackageCode(std::string_view productCode, std::string_view revisionCode) override;

  // WindowsInstallerApi
  std::string MsiGetProductInfo(std::string_view productCode, std::string_view property) override;
  void MsiEnableLog(std::uint32_t mode, std::string_view path, std::uint32_t attributes) override;
  void MsiSetInternalUI(std::uint32_t) override {}
  void MsiSetExternalUI(MsiExternalUi handler, std::uint32_t filter) override;
  std::uint32_t MsiInstallProduct(std::string_view package, std::string_view commandLine) override;
  std::uint32_t MsiApplyPatch(std::string_view patch, std::string_view commandLine) override;
  std::uint32_t MsiSourceListAddSource(std::string_view productCode, std::string_view user,
                                       std::string_view source) override;
  std::uint32_t MsiOpenPackage(std::string_view package, std::uint32_t& result) override;
  std::uint32_t MsiSetProperty(std::uint32_t handle, std::string_view name,
                               std::string_view value) override;
  std::uint32_t MsiDoAction(std::uint32_t handle, std::string_view action) override;
  bool MsiGetMode(std::uint32_t, int) override { return false; }
  void MsiCloseHandle(std::uint32_t handle) override;

 private:
  std::uint32_t run(const std::string& package,
                    const std::vector<std::pair<std::string, std::string>>& properties);
  /// The product's key (root and path) when it is recorded, in either place.
  bool findProduct(std::string_view productCode, std::uint32_t& root, std::string& key);
  int message(std::uint32_t type, const std::string& text);
  void logLine(std::string_view line);

  platform::registry::Registry& registry_;
  platform::winpath::FileSystem& files_;
  LogWriter log_;
  std::mutex mutex_;  // guards the handler, the log settings and the handles
  MsiExternalUi handler_;
  std::uint32_t filter_ = 0;
  std::string logPath_;
  std::uint32_t nextHandle_ = 1;
  std::map<std::uint32_t, std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
      handles_;
};

}  // namespace setup
