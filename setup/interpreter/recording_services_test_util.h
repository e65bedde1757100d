#pragma once
// Recording fakes of what the interpreter calls of the engines (one fake for
// all their interfaces, so the calls keep their order), the wizard and its
// runtime: each call is noted as a line ("Bootstrap", "Progress text 0 100
// 5"...), trace lines apart; answers are plain fields.

#include <functional>
#include <string>
#include <vector>

#include "setup/interpreter/component_services.h"
#include "setup/interpreter/dialog_services.h"
#include "setup/interpreter/engine_services.h"
#include "setup/interpreter/file_services.h"
#include "setup/interpreter/installer_services.h"
#include "setup/interpreter/instance_services.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/interpreter/wizard_port.h"

namespace setup {

class RecordingEngineServices : public EngineServices,
                                public InstanceServices,
                                public ComponentServices,
                                public FileServices,
                                public InstallerServices,
                                public TaskbarServices {
 public:
  std::vector<std::string> trace;
  std::vector<std::string> calls;
  /// What Bootstrap does besides being noted.
  std::function<void()> onBootstrap;
  bool allUsers = true;
  std::string cacheRoot = "C:\\ProgramData\\";
  bool forceFolderWorks = true;
  std::uint64_t selectedSize = 0;

  void AppendTraceLine(std::string_view line) override { trace.emplace_back(line); }
  void Bootstrap(std::string_view packagePath, TextList&) override {
    calls.push_back("Bootstrap " + std::string(packagePath));
    if (onBootstrap) onBootstrap();
  }
  bool IsAllUsersDefault() override { return allUsers; }
  std::string GetInstallerCacheRoot(bool) override { return cacheRoot; }
  bool CachedSetupDataIsAllUsers(std::string_view) override { return allUsers; }
  bool ForceFolder(std::string_view path, std::vector<std::string>& created) override {
    calls.push_back("ForceFolder " + std::string(path));
    return forceFolderWorks;
  }
  void SetNtfsCompression(std::string_view path, bool on) override {
    calls.push_back("Compress " + std::string(path) + (on ? " on" : " off"));
  }
  void ClearComponents() override { calls.push_back("ClearComponents"); }
  void DefineComponent(std::string_view name, std::string_view, bool state) override {
    calls.push_back("DefineComponent " + std::string(name) + (state ? " TRUE" : " FALSE"));
  }
  void LoadComponentState(std::string_view file) override {
    calls.push_back("LoadComponentState " + std::string(file));
  }
  std::uint64_t SelectedComponentsSize() override { return selectedSize; }
  void SaveComponentState(std::string_view file, bool noCacheLine, bool full) override {
    calls.push_back("SaveComponentState " + std::string(file) + (full ? " full" : " tail"));
  }
  void AddMsiProperty(std::string_view name, std::string_view value) override {
    calls.push_back("AddMsiProperty " + std::string(name) + "=" + std::string(value));
  }
  void UpdateTaskbarProgressState(bool paused, bool error) override {
    calls.push_back(std::string("Taskbar") + (paused ? " paused" : "") + (error ? " error" : ""));
  }
};

class RecordingDialogServices : public DialogServices {
 public:
  std::vector<std::string> calls;
  void ReportWorkerProgress(std::string_view text, std::int64_t minimum, std::int64_t maximum,
                            std::int64_t position) override {
    calls.push_back("Progress " + std::string(text) + " " + std::to_string(minimum) + " " +
                    std::to_string(maximum) + " " + std::to_string(position));
  }
  void HideTrayIcon() override { calls.push_back("HideTrayIcon"); }
};

class FakeWizard : public WizardPort {
 public:
  std::vector<std::string> calls;
  PageWindow window = 0;

  void InitDialogRuntime(const std::string& folder) override { calls.push_back("Init " + folder); }
  /// A page file whose name holds this text fails to preload.
  std::string failingPage;

  PageWindow PreloadWizardDialog(const std::string& key, const std::string& pageFile) override {
    calls.push_back("Preload " + key + " " + pageFile);
    if (!failingPage.empty() && pageFile.find(failingPage) != std::string::npos)
      throw WizardError("Invalid stream format: " + pageFile);
    return 0;
  }
  int ShowWizardDialog(const std::string& key, std::string&, bool) override {
    calls.push_back("Show " + key);
    return kPageNext;
  }
  void HideWizardDialog(const std::string& key) override { calls.push_back("Hide " + key); }
  void FreeDialogRuntime() override { calls.push_back("Free"); }
  std::string GetCurrentDialogKey() const override { return {}; }
  PageWindow currentPageWindow() const override { return window; }
  void setCurrentPageWindow(PageWindow w) override { window = w; }
};

}  // namespace setup
