#pragma once
// Where the installer cache lies and how a folder is recognised as a cached
// setup: the cache root (the override variable, else the identity key when
// it names this revision, else the shell's application data folders), the
// default target and all-users choices, and the state file of a complete
// cached setup.
//
// A cache folder is the cache root + a revision code that is a GUID + "\":
// a revision code of any other form names no cache folder.
//
// Main thread only.

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry_types.h"
#include "setup/engines/system/installer_cache.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class FileHelpers;
class RegistryHelpers;
class SystemQueries;
struct InstanceIdentity;
struct ScriptEngineGlobals;
struct StartupState;

/// CSIDL numbers of the shell folders the cache asks for.
inline constexpr int kCsidlDesktop = 0x00;
inline constexpr int kCsidlPersonal = 0x05;
inline constexpr int kCsidlAppData = 0x1A;
inline constexpr int kCsidlLocalAppData = 0x1C;
inline constexpr int kCsidlCommonAppData = 0x23;
inline constexpr int kCsidlProgramFilesFolder = 0x26;
inline constexpr int kCsidlCommonFiles = 0x2B;

/// The file beside a cached setup program that names its instance.
inline constexpr std::string_view kInstanceFile = "instance.dat";

class CacheLocation : public InstallerCache {
 public:
  /// Everything must outlive the object. The run's package path is the
  /// start-up's (for the InstallerCache calls). The machine's facts (the NT
  /// platform, an administrator, the shell folders) are the system queries'.
  CacheLocation(ScriptEngineGlobals& globals, const InstanceIdentity& identity,
                const StartupState& startup, platform::winpath::FileSystem& files,
                FileHelpers& fileHelpers, RegistryHelpers& registry, SystemQueries& queries);

  /// `GetDefaultProgramFilesFolder`: the parent of the documents folder for
  /// a user who is no administrator (NT), else the program files folder;
  /// with a trailing "\".
  std::string GetDefaultProgramFilesFolder();
  /// `IsAllUsersDefault`: an administrator on NT; never on Windows 9x.
  bool IsAllUsersDefault();
  /// `FindSetupDataFile`: in a folder that holds kiv.lib, the first NAME.dat
  /// (by name) beside which NAME.res, NAME.par and the program (NAME.exe, or
  /// NAME as programs are named here) lie; "" when there is none.
  std::string FindSetupDataFile(std::string_view folder);
  /// `CachedSetupDataIsAllUsers`: false exactly when the user's cache holds
  /// the package's state file and its folder is no complete cached setup.
  bool CachedSetupDataIsAllUsers(std::string_view packagePath);
  /// `GetInstallerCacheRoot`: OVERRIDECACHE as it stands when set; else the
  /// parent of the identity key's folder when that folder is named by this
  /// revision (the key under HKEY_LOCAL_MACHINE first, HKEY_CURRENT_USER
  /// when that key does not open or names no folder); else common (all
  /// users) or local application data. Trailing "\" (not added to
  /// OVERRIDECACHE).
  std::string GetInstallerCacheRoot(bool allUsers) override;
  /// For the run's package path.
  bool CachedSetupDataIsAllUsers() override;

  /// The default value of the product's identity key under `root`, when the
  /// key opens for reading.
  std::optional<std::string> identityKeyValue(platform::registry::HKEY root,
                                              std::string_view productCode);
  /// A NAME.dat in `folder` of a complete cached setup (see
  /// FindSetupDataFile, without the kiv.lib test): NAME.res, NAME.par and
  /// the program lie beside it.
  bool isCompleteSetupData(std::string_view folder, std::string_view datFile);

 private:
  std::string registryRoot();
  std::string shellRoot(bool allUsers);

  ScriptEngineGlobals& globals_;
  const InstanceIdentity& identity_;
  const StartupState& startup_;
  platform::winpath::FileSystem& files_;
  FileHelpers& fileHelpers_;
  RegistryHelpers& registry_;
  SystemQueries& queries_;
};

/// The last folder name of a path, one trailing "\" removed.
std::string lastFolderName(std::string_view path);

}  // namespace setup
