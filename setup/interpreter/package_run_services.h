#pragma once
// What "Apply Changes" and "Apply Patch" ask of the engines that carry out
// the queued work: the Windows Installer run of the package (or patch), the
// native engine's jobs, what the run left for the next restart, and the
// software identification tags. Main thread only; the runs themselves are
// the engines' worker jobs, waited for here.

#include <string>
#include <string_view>
#include <vector>

namespace setup {

/// The run results of both routes.
inline constexpr int kRunFailed = -1;
inline constexpr int kRunCancelled = 0;
inline constexpr int kRunDone = 1;
inline constexpr int kRunDoneRebootNeeded = 2;

/// What `RunWindowsInstaller` is given.
struct WindowsInstallerRun {
  bool patch = false;        // the .msp beside the package, patch mode
  std::string packagePath;   // the package (or the patch)
  std::string pageFile;      // the progress page's file; "" for none
  std::string targetFolder;  // the normalised TARGETDIR
  std::string sourceFolder;  // the cached setup of an earlier install
  bool install = false;
  bool advertise = false;
  std::string productCode;
  /// The queued name and value lines, the enabled-command list and all
  /// variables, each as comma text. They may hold secrets: never traced.
  std::string parameters;
  std::string enabledCommands;
  std::string variables;
};

class PackageRunServices {
 public:
  virtual ~PackageRunServices() = default;

  /// `RunWindowsInstaller`: the run result (kRunFailed ... kRunDoneRebootNeeded);
  /// `errorText` gets why it failed or was cancelled.
  virtual int RunWindowsInstaller(const WindowsInstallerRun& run, std::string& errorText) = 0;
  /// `NativeSpooler`: runs the native job `job` ("PIN", "UNPIN",
  /// "UNINSTALL"); false when the spooler could not run it, else `result`
  /// holds the job's run result.
  virtual bool RunNativeJob(std::string_view job, int& result) = 0;
  /// `RunDelayedNativeInstall`: the queued native actions (job
  /// "DELAYEDINSTALL", then "ROLLBACK" after a failure when rollback is on).
  virtual bool RunDelayedNativeInstall(int& result) = 0;
  /// The native engine's last error text; "" for none.
  virtual std::string NativeLastError() = 0;
  /// `NativeRebootFlag`: a native job left a file for the next restart.
  virtual bool NativeRebootFlag() = 0;
  /// `EditedPackagePath`: the package copy whose properties the Windows
  /// Installer run wrote; "" when there is none.
  virtual std::string EditedPackagePath() = 0;
  /// `WriteSwidTags` and `DeleteSwidTags`: the software identification tags
  /// of the product (all users or the user).
  virtual void WriteSwidTags(bool allUsers) = 0;
  virtual void DeleteSwidTags() = 0;
  /// The files WriteSwidTags writes (for what they replace to be kept).
  virtual std::vector<std::string> SwidTagFiles() { return {}; }
};

}  // namespace setup
