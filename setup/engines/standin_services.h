#pragma once
// The program's engine and dialog services until the engines of this folder
// and the wizard's progress pump provide them, one interface at a time (the
// program hands this one object in for each): what a silent run of a script
// needs and no more. Trace lines go to a sink; the instance identity comes from
// the payload (no instance.dat, no installed instance, no maintenance); the
// installer cache lies in the common application data folder; the component
// table, the Windows Installer properties and the taskbar are not kept.
// Main thread only, except ReportWorkerProgress (any thread).

#include <functional>
#include <string>
#include <string_view>

#include "platform/loop/clock.h"
#include "setup/engines/installer_cache.h"
#include "setup/interpreter/assembly_cache_tools.h"
#include "setup/interpreter/component_services.h"
#include "setup/interpreter/dialog_services.h"
#include "setup/interpreter/engine_services.h"
#include "setup/interpreter/file_services.h"
#include "setup/interpreter/iis_services.h"
#include "setup/interpreter/installer_services.h"
#include "setup/interpreter/instance_services.h"
#include "setup/interpreter/taskbar_services.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

struct ScriptEngineGlobals;
struct InstanceIdentity;
struct StartupState;
class ScriptVariables;

/// The trace line of an interim answer: "<StandIn>" + text + "</StandIn>".
std::string standInLine(std::string_view text);

class StandInEngineServices : public EngineServices,
                              public InstanceServices,
                              public ComponentServices,
                              public FileServices,
                              public InstallerServices,
                              public TaskbarServices {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  /// Everything must outlive the services.
  StandInEngineServices(ScriptEngineGlobals& globals, InstanceIdentity& identity,
                        const StartupState& startup, platform::winpath::FileSystem& files,
                        TraceSink trace);

  void AppendTraceLine(std::string_view line) override;
  void Bootstrap(std::string_view packagePath, TextList& parameterList) override;
  bool IsAllUsersDefault() override;
  std::string GetInstallerCacheRoot(bool allUsers) override;
  bool CachedSetupDataIsAllUsers(std::string_view) override { return true; }
  bool ForceFolder(std::string_view path, std::vector<std::string>& created) override;
  void SetNtfsCompression(std::string_view path, bool on) override;
  void ClearComponents() override {}
  void DefineComponent(std::string_view, std::string_view, bool) override {}
  void LoadComponentState(std::string_view) override {}
  std::uint64_t SelectedComponentsSize() override { return 0; }
  void SaveComponentState(std::string_view, bool, bool) override {}
  void AddMsiProperty(std::string_view, std::string_view) override {}
  void UpdateTaskbarProgressState(bool, bool) override {}

 private:
  ScriptEngineGlobals& globals_;
  InstanceIdentity& identity_;
  const StartupState& startup_;
  platform::winpath::FileSystem& files_;
  TraceSink trace_;
};

/// Worker progress into the job variables; no tray icon to hide; no page
/// to pump progress into: PumpDialogProgress only records and answers the
/// cancel state, traced.
class VariableDialogServices : public DialogServices {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  /// Both must outlive the services.
  VariableDialogServices(ScriptVariables& variables, const platform::loop::Clock& clock,
                         TraceSink trace = {})
      : variables_(variables), clock_(clock), trace_(std::move(trace)) {}
  void ReportWorkerProgress(std::string_view text, std::int64_t minimum, std::int64_t maximum,
                            std::int64_t position) override;
  void HideTrayIcon() override {}
  bool PumpDialogProgress(std::string_view text, bool record, std::int64_t position,
                          std::int64_t maximum, std::int64_t minimum) override;

 private:
  ScriptVariables& variables_;
  const platform::loop::Clock& clock_;
  TraceSink trace_;
};

/// The assembly-cache tools of a setup that carries none: no tool is
/// written ("") and none runs (0: nothing removed), traced.
class NoAssemblyCacheTools : public AssemblyCacheTools {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  explicit NoAssemblyCacheTools(TraceSink trace) : trace_(std::move(trace)) {}
  std::string WriteGacToolV4() override;
  std::string WriteGacTool() override;
  int RemoveAssembliesWithGacTool(std::string_view package, std::string_view tool) override;

 private:
  TraceSink trace_;
};

/// The Windows Installer's product state until its engine is built: a
/// machine that knows no product (-1, INSTALLSTATE_UNKNOWN), traced
/// ("<StandIn>MsiQueryProductState: no Windows Installer, {CODE} is
/// unknown</StandIn>").
class NoInstallerProducts : public InstallerProducts {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  explicit NoInstallerProducts(TraceSink trace) : trace_(std::move(trace)) {}
  int MsiQueryProductState(std::string_view productCode) override;

 private:
  TraceSink trace_;
};

/// The IIS routines until their engine is built: the answers of a machine
/// without IIS, where the routines cannot reach it (false, 0, "", a
/// property "!ERROR!"; the IIS 7 helper libraries are not used), each call
/// traced ("<StandIn>CreateWebSite: IIS is not installed</StandIn>").
class MachineWithoutIis : public IisServices {
 public:
  explicit MachineWithoutIis(StandInEngineServices::TraceSink trace) : trace_(std::move(trace)) {}

  void setIisHostName(std::string_view) override {}
  bool UseIis7Helper() override;
  bool CreateWebSite(const WebSiteSettings&) override;
  bool CreateVirtualDirectory(const VirtualFolderSettings&) override;
  std::string ListWebSites() override;
  std::int32_t FindWebSiteId(std::string_view) override;
  PropertyValue GetIISProperty(std::int32_t, bool, std::string_view, std::string_view,
                               bool) override;
  bool SetIISProperty(std::int32_t, bool, std::string_view, std::string_view, std::string_view,
                      bool) override;
  bool DeleteWebSite(std::int32_t) override;
  bool DeleteVirtualDirectory(std::int32_t, std::string_view) override;
  bool ControlWebSite(std::int32_t, std::int32_t) override;
  std::string GetIISAnonymousUser() override;

 private:
  void traceCall(std::string_view routine);
  StandInEngineServices::TraceSink trace_;
};

}  // namespace setup
