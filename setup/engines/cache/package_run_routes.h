#pragma once
// The package runs of "Apply Changes" and "Apply Patch" over the two
// installation routes: the Windows Installer's run and the native engine's
// jobs, and the software identification tags either route leaves.

#include <functional>
#include <string>

#include "setup/engines/cache/swid_tags.h"
#include "setup/engines/installer/windows_installer_run.h"
#include "setup/engines/native/native_engine.h"
#include "setup/interpreter/package_run_services.h"

namespace setup {

class PackageRunRoutes : public PackageRunServices {
 public:
  using EditedPath = std::function<std::string()>;
  /// All must outlive the routes. `editedPackage` names the package the
  /// edits of this run went to.
  PackageRunRoutes(WindowsInstallerEngine& installer, NativeEngine& native,
                   EditedPath editedPackage, SwidTags& tags)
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
  // The tags lie in the target folder and the shared application data
  // whoever the product is installed for.
  void WriteSwidTags(bool) override { tags_.WriteSwidTags(); }
  void DeleteSwidTags() override { tags_.DeleteSwidTags(); }
  std::vector<std::string> SwidTagFiles() override { return tags_.SwidTagFiles(); }

 private:
  WindowsInstallerEngine& installer_;
  NativeEngine& native_;
  EditedPath editedPackage_;
  SwidTags& tags_;
};

}  // namespace setup
