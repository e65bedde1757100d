#pragma once
// The package runs of "Apply Changes" and "Apply Patch" over the two
// installation routes: the Windows Installer's run, the native engine's
// jobs, and what neither owns yet from a third object.

#include <functional>
#include <string>

#include "setup/engines/native_engine.h"
#include "setup/engines/windows_installer_run.h"
#include "setup/interpreter/package_run_services.h"

namespace setup {

class PackageRunRoutes : public PackageRunServices {
 public:
  using EditedPath = std::function<std::string()>;
  /// All must outlive the routes. `editedPackage` names the package the
  /// edits of this run went to; `tags` writes and deletes the software
  /// identification tags.
  PackageRunRoutes(WindowsInstallerEngine& installer, NativeEngine& native,
                   EditedPath editedPackage, PackageRunServices& tags)
      : installer_(installer),
        native_(native),
        editedPackage_(std::move(editedPackage)),
        tags_(tags) {}
  int RunWindowsInstaller(const WindowsInstallerRun& run, std::string& errorText) override {
    return installer_.RunWindowsInstaller(run, errorText);
  }
  bool RunNativeJob(std::string_view job, int& result) override {
    return native_.RunNativeJob(job, result);
  }
  bool RunDelayedNativeInstall(int& result) override {
    return native_.RunDelayedNativeInstall(result);
  }
  std::string NativeLastError() override { return native_.NativeLastError(); }
  bool NativeRebootFlag() override { return native_.NativeRebootFlag(); }
  std::string EditedPackagePath() override { return editedPackage_ ? editedPackage_() : ""; }
  void WriteSwidTags(bool allUsers) override { tags_.WriteSwidTags(allUsers); }
  void DeleteSwidTags() override { tags_.DeleteSwidTags(); }

 private:
  WindowsInstallerEngine& installer_;
  NativeEngine& native_;
  EditedPath editedPackage_;
  PackageRunServices& tags_;
};

}  // namespace setup
