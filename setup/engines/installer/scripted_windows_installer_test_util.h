#pragma once
// A Windows Installer for tests: each installing call (install, patch, the
// removal's INSTALL action) takes the next scripted step, sends its messages
// through the registered handler (as the filter lets them through) and
// returns its result; a Cancel answer ends the step with 1602. Records every
// call and every answer. Any thread (the run calls it from its job).

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "setup/engines/installer/windows_installer_api.h"

namespace setup::test {

struct ScriptedMsiStep {
  std::vector<std::pair<std::uint32_t, std::string>> messages;
  std::uint32_t result = kMsiSuccess;
};

class ScriptedWindowsInstaller : public WindowsInstallerApi {
 public:
  /// The steps of the installing calls, in order; a call beyond them
  /// succeeds with no message.
  void script(std::vector<ScriptedMsiStep> steps) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.assign(steps.begin(), steps.end());
  }
  /// Runs at the start of each installing call, on the caller's thread.
  std::function<void()> onInstall;
  int productState = kInstallStateUnknown;
  std::string packageCode;

  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<int> answers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }

  int MsiQueryProductState(std::string_view) override { return productState; }
  std::string MsiGetProductInfo(std::string_view, std::string_view property) override {
    return property == "PackageCode" ? packageCode : "";
  }
  void MsiEnableLog(std::uint32_t mode, std::string_view path, std::uint32_t attributes) override {
    record("MsiEnableLog " + std::to_string(mode) + " " + std::string(path) + " " +
           std::to_string(attributes));
  }
  void MsiSetInternalUI(std::uint32_t level) override {
    record("MsiSetInternalUI " + std::to_string(level));
  }
  void MsiSetExternalUI(MsiExternalUi handler, std::uint32_t filter) override {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
    filter_ = filter;
  }
  std::uint32_t MsiInstallProduct(std::string_view package, std::string_view line) override {
    return install("MsiInstallProduct " + std::string(package) + " | " + std::string(line));
  }
  std::uint32_t MsiApplyPatch(std::string_view patch, std::string_view line) override {
    return install("MsiApplyPatch " + std::string(patch) + " | " + std::string(line));
  }
  std::uint32_t MsiSourceListAddSource(std::string_view product, std::string_view user,
                                       std::string_view source) override {
    record("MsiSourceListAddSource " + std::string(product) + " " + std::string(user) + " " +
           std::string(source));
    return kMsiSuccess;
  }
  std::uint32_t MsiOpenPackage(std::string_view package, std::uint32_t& result) override {
    record("MsiOpenPackage " + std::string(package));
    result = kMsiSuccess;
    return 7;
  }
  std::uint32_t MsiSetProperty(std::uint32_t, std::string_view name,
                               std::string_view value) override {
    record("MsiSetProperty " + std::string(name) + "=" + std::string(value));
    return kMsiSuccess;
  }
  std::uint32_t MsiDoAction(std::uint32_t, std::string_view action) override {
    return install("MsiDoAction " + std::string(action));
  }
  bool MsiGetMode(std::uint32_t, int mode) override { return mode == rebootMode; }
  void MsiCloseHandle(std::uint32_t) override { record("MsiCloseHandle"); }
  int rebootMode = 0;

 private:
  void record(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::uint32_t install(std::string call) {
    record(std::move(call));
    if (onInstall) onInstall();
    ScriptedMsiStep step;
    MsiExternalUi handler;
    std::uint32_t filter = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!steps_.empty()) {
        step = steps_.front();
        steps_.pop_front();
      }
      handler = handler_;
      filter = filter_;
    }
    for (const auto& [type, text] : step.messages) {
      if (!handler || !(filter & msiFilterBit(type & 0xFF000000u))) continue;
      int answer = handler(type, text);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back(answer);
      }
      if (answer == 2) return kMsiUserExit;
    }
    return step.result;
  }

  mutable std::mutex mutex_;  // guards everything below
  std::deque<ScriptedMsiStep> steps_;
  MsiExternalUi handler_;
  std::uint32_t filter_ = 0;
  std::vector<std::string> calls_;
  std::vector<int> answers_;
};

}  // namespace setup::test
