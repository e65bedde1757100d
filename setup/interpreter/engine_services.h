#pragma once
// What the interpreter asks of the installation engines: the trace log, the
// instance identity and installer cache, the component table, the Windows
// Installer properties and the taskbar button. setup/engines implements it;
// tests use a recording fake (recording_services_test_util.h); until the
// engines exist the program uses the stand-in of standin_services.h.
// Main thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

class TextList;

class EngineServices {
 public:
  virtual ~EngineServices() = default;

  /// `AppendTraceLine`: a line of the trace log ("/l="); nothing when the
  /// run has no trace log.
  virtual void AppendTraceLine(std::string_view line) = 0;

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
  /// `ForceFolder`: makes the folder and its missing levels, adding each
  /// level it made to `created` (outermost first); false when a level
  /// cannot be made.
  virtual bool ForceFolder(std::string_view path, std::vector<std::string>& created) = 0;
  /// `SetNtfsCompression`: compresses or uncompresses a file or folder;
  /// failures are not reported.
  virtual void SetNtfsCompression(std::string_view path, bool on) = 0;

  /// `ClearComponents`: empties the component table.
  virtual void ClearComponents() = 0;
  /// `DefineComponent`: defines (or redefines) a component.
  virtual void DefineComponent(std::string_view name, std::string_view description,
                               bool initialState) = 0;
  /// `LoadComponentState`: reads a component state file (not merged, with
  /// its sizes).
  virtual void LoadComponentState(std::string_view file) = 0;
  /// The sum of `GetComponentSize` over the components that are selected
  /// and not deleted.
  virtual std::uint64_t SelectedComponentsSize() = 0;
  /// `SaveComponentState`: writes the component state file, in full or
  /// only its tail (see the engines).
  virtual void SaveComponentState(std::string_view file, bool noCacheLine, bool full) = 0;

  /// `AddMsiProperty`: queues a property for the Windows Installer run.
  virtual void AddMsiProperty(std::string_view name, std::string_view value) = 0;
  /// `UpdateTaskbarProgressState`: the taskbar button's paused or error
  /// state; both false restores the previous one.
  virtual void UpdateTaskbarProgressState(bool paused, bool error) = 0;
};

}  // namespace setup
