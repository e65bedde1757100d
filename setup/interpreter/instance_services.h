#pragma once
// What the interpreter asks of the installed instance's identity and of the
// installer cache. Main thread only.

#include <string>
#include <string_view>

namespace setup {

class TextList;
struct MediaBlockRequest;

class InstanceServices {
 public:
  virtual ~InstanceServices() = default;

  /// `Bootstrap`: reads the instance's identity (InstanceIdentity), defines
  /// the identity and maintenance variables (PRODUCTCODE, REVISIONCODE,
  /// UNINSTALLLINK, ENGINECACHE, DATADIR, MAINTENANCE...) and loads the
  /// installed instance's component state and queued properties
  /// (`parameterList`). `packagePath` is the package path of the run.
  virtual void Bootstrap(std::string_view packagePath, TextList& parameterList) = 0;
  /// `IsAllUsersDefault`: an installation for all users is the default.
  virtual bool IsAllUsersDefault() = 0;
  /// `GetInstallerCacheRoot`: the installer cache's root folder for all
  /// users or the user, with a trailing backslash.
  virtual std::string GetInstallerCacheRoot(bool allUsers) = 0;
  /// `CachedSetupDataIsAllUsers`: the all-users flag under which this
  /// setup's cache is found.
  virtual bool CachedSetupDataIsAllUsers(std::string_view packagePath) = 0;
  /// `RelocateInstallerCache`: with the sources kept in the installer cache
  /// (media mode 2), moves the cache data when the cache moved (ALLUSERS
  /// changed), then brings the block into the cache. Throws with a message
  /// when the block cannot be had.
  virtual bool RelocateInstallerCache(MediaBlockRequest& request) = 0;
  /// `NewGuidTextUpper`: a new random GUID in braces, upper-case, for the
  /// codes of a new instance.
  virtual std::string NewGuidTextUpper() = 0;
};

}  // namespace setup
