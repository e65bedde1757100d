#pragma once
// The installed instance a run belongs to, and the installer cache it
// keeps: `Bootstrap` (identity and maintenance variables, the installed
// instance's component state, an older version's undo logs),
// `RelocateInstallerCache` and `CopyFileToCache`.
//
// The cache is only ever entered by its own names: a revision code that is
// no GUID names no cache folder (no state file is read, nothing is moved),
// and no operation goes through a link: a cache folder or an older
// instance's folder that is a link is not read, a link below the cache data
// is not moved, and a file is not copied over a link.
//
// Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/interpreter/instance_services.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class CacheLocation;
class ComponentStateFile;
class ComponentTable;
class FileHelpers;
class FileServices;
class InstallerProducts;
class NativeUndoLog;
class ScriptView;
struct InstanceIdentity;
struct ScriptEngineGlobals;
struct StartupState;

/// What the cache asks of the media jobs: bringing a block into the cache
/// (`AcquireMedia`: true, or an error with a message) and moving a folder
/// tree (`TransferFolderTree`: false at the first file that fails).
class CacheMedia {
 public:
  virtual ~CacheMedia() = default;
  virtual bool AcquireMedia(MediaBlockRequest& request) = 0;
  virtual bool TransferFolderTree(std::string_view source, std::string_view destination,
                                  bool move) = 0;
};

/// Everything the instance cache reaches; each must outlive it.
struct InstanceCacheParts {
  ScriptEngineGlobals& globals;
  InstanceIdentity& identity;
  const StartupState& startup;
  platform::winpath::FileSystem& files;
  FileHelpers& fileHelpers;
  CacheLocation& location;
  ComponentTable& components;
  ComponentStateFile& stateFile;
  /// The product's state and its undo logs.
  NativeUndoLog& nativeLog;
  /// The Windows Installer's products.
  InstallerProducts& products;
  FileServices& fileServices;  // NTFS compression
  ScriptView& view;            // the automatic progress flag
  CacheMedia& media;
};

class InstanceCache : public InstanceServices {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  explicit InstanceCache(InstanceCacheParts parts, TraceSink trace = {});

  /// `Bootstrap`: instance.dat beside the program, then PRODUCTCODE,
  /// REVISIONCODE, UNINSTALLLINK, ENGINECACHE, DATADIR, NEEDSUPGRADE,
  /// MAINTENANCE (a maintenance run loads the cached state file, the
  /// installed shortcuts and the queued properties; any other run starts a
  /// fresh table and defines TARGETDIR, STARTMENU and ALLUSERS, then loads
  /// a state file that is there), NATIVE_OLDLOG, RECOMMENDEDUPGRADE and
  /// NEWINSTANCE. An instance.dat whose codes are no GUIDs is not taken.
  void Bootstrap(std::string_view packagePath, TextList& parameterList) override;
  bool IsAllUsersDefault() override;
  std::string GetInstallerCacheRoot(bool allUsers) override;
  bool CachedSetupDataIsAllUsers(std::string_view packagePath) override;
  bool RelocateInstallerCache(MediaBlockRequest& request) override;
  std::string NewGuidTextUpper() override;

  /// `CopyFileToCache`: copies `source` over `destination` when the
  /// destination has a drive and the two sizes differ (a missing file counts
  /// 0), making its folder (compressed as KOLV_COMPRESS_INSTALLER_CACHE
  /// says). Nothing is reported; a destination that is a link is left alone.
  void CopyFileToCache(std::string_view source, std::string_view destination);

 private:
  /// Takes instance.dat beside the program; whether it was there.
  bool readInstanceFile();
  /// The cache folder of the revision below `root`, when the revision is a
  /// GUID.
  std::optional<std::string> cacheFolderBelow(const std::string& root) const;
  /// The folder exists as a folder of its own (not a link); a missing one
  /// holds nothing and passes.
  bool notALink(std::string_view folder);
  /// The lines of a text file; none when it cannot be read.
  std::vector<std::string> fileLines(const std::string& path);
  void defineNeedsUpgrade();
  /// Defines MAINTENANCE; whether an older version's state is to be loaded.
  bool defineMaintenance();
  void loadInstanceState(std::string_view packagePath, TextList& parameterList);
  /// The older instance's cache folder (identity key, HKLM before HKCU).
  std::string olderInstanceFolder();
  void findOlderInstance(bool loadOldData);
  void trace(std::string_view line);

  InstanceCacheParts parts_;
  TraceSink trace_;
};

}  // namespace setup
