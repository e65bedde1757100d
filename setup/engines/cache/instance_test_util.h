#pragma once
// A bench for the component table, its state file and the installer cache:
// the engines' machine (a temporary root with its registry, a run's
// globals) with a run's identity,
// a setup started from C:\Setup with its package in C:\Temp\kiv1, the
// machine's system queries (shell folders as a fixed table, an
// administrator on NT), and fakes of the Windows Installer's products and
// of the media jobs.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/os_facts.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_view.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/cache/cache_location.h"
#include "setup/engines/cache/component_state_file.h"
#include "setup/engines/cache/component_table.h"
#include "setup/engines/cache/instance_cache.h"
#include "setup/engines/system/engines_test_util.h"
#include "setup/engines/system/installer_cache.h"
#include "setup/engines/undo/native_undo_log.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/media_request.h"
#include "setup/interpreter/recording_services_test_util.h"
#include "setup/interpreter/script_view.h"
#include "setup/interpreter/startup_state.h"
#include "setup/script/engine_globals.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_calls.h"
#include "setup/system/path_layer.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/runtime_messages.h"

namespace setup {

inline constexpr const char* kTestProduct = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
inline constexpr const char* kTestRevision = "{A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9}";
inline constexpr const char* kOlderRevision = "{0B1C2D3E-4F50-4617-A283-94A5B6C7D8E9}";

/// The lines, each followed by CR LF.
inline std::string crlfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

/// The Windows Installer's answers: no product unless the test says so.
class FakeInstallerProducts : public InstallerProducts {
 public:
  int state = kInstallStateUnknown;
  bool samePackage = false;
  int MsiQueryProductState(std::string_view) override { return state; }
  bool SamePackageCode(std::string_view, std::string_view) override { return samePackage; }
};

/// The media jobs, noted as lines ("Acquire OFFLINE\", "Move FROM TO").
class FakeCacheMedia : public CacheMedia {
 public:
  std::vector<std::string> calls;
  bool acquireThrows = false;
  bool AcquireMedia(MediaBlockRequest& request) override {
    calls.push_back("Acquire " + request.block);
    if (acquireThrows) throw std::runtime_error("the block cannot be had");
    return true;
  }
  bool TransferFolderTree(std::string_view source, std::string_view destination,
                          bool move) override {
    calls.push_back(std::string(move ? "Move " : "Copy ") + std::string(source) + " " +
                    std::string(destination));
    return true;
  }
};

/// The system queries of user Pat, an administrator on Windows 10.
inline RecordingEngineServices patsMachine() {
  RecordingEngineServices machine;
  machine.administrator = true;
  machine.osVersion.nt = true;
  machine.specialFolders = {
      {kCsidlDesktop, "C:\\Users\\Pat\\Desktop\\"},
      {kCsidlPersonal, "C:\\Users\\Pat\\Documents\\"},
      {kCsidlAppData, "C:\\Users\\Pat\\AppData\\Roaming\\"},
      {kCsidlLocalAppData, "C:\\Users\\Pat\\AppData\\Local\\"},
      {kCsidlCommonAppData, "C:\\ProgramData\\"},
      {kCsidlProgramFilesFolder, "C:\\Program Files (x86)\\"},
      {kCsidlCommonFiles, "C:\\Program Files (x86)\\Common Files\\"},
  };
  return machine;
}

struct InstanceBench : EngineMachine {
  static constexpr const char* kPackage = "C:\\Temp\\kiv1\\setup.msi";

  InstanceBench() {
    identity.productCode = kTestProduct;
    identity.revisionCode = kTestRevision;
    identity.title = "Acme";
    startup.programPath = "C:\\Setup\\setup.exe";
    startup.programFolder = "C:\\Setup\\";
    startup.baseName = "setup";
    startup.dataFolder = "C:\\Setup\\data\\";
    startup.packagePath = kPackage;
    machine.mkdir("drive_c/Setup");
    machine.mkdir("drive_c/Temp/kiv1");
    machine.mkdir("drive_c/ProgramData");
  }
  ScriptVariables& vars() { return globals.variables; }
  /// The identity key of the test product under `root`, naming `folder`.
  void putIdentityKey(platform::registry::HKEY root, const std::string& folder) {
    registryHelpers.RegPutString(root, std::string(kIdentCacheKey) + kTestProduct, "", folder);
  }
  /// The four undo logs of the test product in `folder` (with its "\").
  void putUndoLogs(const std::string& folder) {
    fs().createFolders(folder);
    for (const std::string& file : nativeLogFiles(folder + kTestProduct)) fs().writeFile(file, "");
  }
  void runBootstrap() { instance.Bootstrap(kPackage, parameterList); }

  InstanceIdentity identity;
  StartupState startup;
  HostPathCalls calls{machine.fs(), facts, {}};
  PathLayer paths{calls, facts};
  FileHelpers fileHelpers{machine.fs(), paths};
  RuntimeMessages messages;
  ScriptView view{globals, messages};
  /// The system queries (the shell folders of user Pat on Windows 10, an
  /// administrator; a path's short form is itself) and the compression
  /// calls.
  RecordingEngineServices engines = patsMachine();
  CacheLocation location{globals, identity, startup, machine.fs(), fileHelpers, registryHelpers,
                         engines};
  ComponentTable table{globals, identity, fileHelpers, messages};
  ComponentStateFile stateFile{
      globals, identity, machine.fs(), wow64, engines,
      [this](std::string_view folder) { return location.FindSetupDataFile(folder); }};
  FakeInstallerProducts products;
  NativeUndoLog nativeLog{globals.variables, globals.pendingUndo, machine.fs(), registryHelpers,
                          wow64,             location,           &products};
  FakeCacheMedia media;
  std::vector<std::string> traced;
  InstanceCache instance{{globals, identity, startup, machine.fs(), fileHelpers, location, table,
                          stateFile, nativeLog, products, engines, view, media},
                         [this](std::string_view line) { traced.emplace_back(line); }};
  TextList parameterList;
};

}  // namespace setup
