#pragma once
// `RunWindowsInstaller`: "Apply Changes" and "Apply Patch" without the
// native engine. The run is a `TMSIThread` job (kind WindowsInstaller): it
// hands the properties and variables to the package (the hand-off file in
// the temporary folder and the package's Property table), adjusts the
// package, writes the trace-log header and lets the installer append its
// own log, installs the user-interface handler, builds the mode's command
// line, runs the installer (retrying every 3141 ms while another
// installation runs) and, around the run, takes away and restores the pins
// of the program's shortcuts.
//
// Threads: RunWindowsInstaller and the shortcut pass run on the main thread;
// the job's body on its own thread, calling the installer and the package
// edits there. The job state is written before the job starts and read back
// after KOLV_thFinished became "TRUE".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "setup/engines/installer/msi_ui_handler.h"
#include "setup/interpreter/package_run_services.h"

namespace platform::forms {
class Prompter;
}
namespace platform::loop {
class Clock;
}
namespace platform::machine {
struct OsFacts;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

class InstallerCache;
class JobProtocol;
class MsiPackageEdits;
class RuntimeMessages;
class ScriptView;
class ShortcutPinning;
class TaskbarServices;
class WindowsInstallerApi;
class Wow64;
struct InstanceIdentity;
struct ScriptEngineGlobals;

/// The run's wait between two tries while another installation runs.
inline constexpr int kInstallerBusyRetryMs = 3141;
/// How long a silent run, which nobody can cancel, waits for another
/// installation to end before it gives up (the run then fails with 1618).
inline constexpr std::int64_t kSilentInstallerBusyLimitMs = 10 * 60 * 1000;

/// What the command line of a run is made of.
struct MsiCommandInputs {
  enum class Mode { Patch, Install, Remove };
  Mode mode = Mode::Install;
  std::string allUsers;                // the variable ALLUSERS as it is
  bool disableRollback = false;        // KOLV_DISABLE_ROLLBACK is "TRUE"
  bool disableRestartManager = false;  // KOLV_DISABLE_VISTA_RESTART_MANAGER is "TRUE"
  bool installed = false;              // the product is installed
  bool advertisedInstall = false;      // IsAdvertisedInstall
  bool advertise = false;              // advertise mode
  std::string installLocation;
  std::string dataFolder;
  std::string mediaFolder;
  std::string sourceList;
  std::string patchSource;
  bool quoteData = false;  // the data-folder quoting flag
};

/// The command line of a run, every property ended by one blank.
std::string BuildMsiCommandLine(const MsiCommandInputs& in);

/// One record of the hand-off file.
struct MsiHandOffRecord {
  std::string name;
  std::string value;
};

/// The hand-off file's text: name, value and "$ex" lines with CR LF; a line
/// break inside a value is written "$NEWLINE$".
std::string MsiHandOffText(const std::vector<MsiHandOffRecord>& records);

/// `RetryWhileInstallerBusy` over the dots text: the next dots ("." after
/// "...", else one more).
std::string nextBusyDots(const std::string& dots);

/// The host's answers the run needs.
struct MsiRunHost {
  /// `GetTempPathA`, with its trailing backslash.
  std::function<std::string()> tempFolder;
  /// `GetShortPathNameA`: "" when the short form cannot be had.
  std::function<std::string(const std::string&)> shortPath;
  /// The platform text: "Win32", "x64" or "ia64".
  std::function<std::string()> platformText;
  /// The trace-log writer (one line, CR LF added), for the header.
  std::function<void(std::string_view)> traceLine;
  /// `WizardCaption` and the current date and time in the short date and
  /// long time format.
  std::function<std::string()> wizardCaption;
  std::function<std::string()> nowText;
  /// The account for the second source-list entry of a patch.
  std::function<std::string()> accountName;
  /// The wait of RetryWhileInstallerBusy (`stop` ends it early); default:
  /// the loop clock's (a virtual clock moves on at once).
  std::function<void(int ms, const std::function<bool()>& stop)> sleep;
  bool platformNt = true;
  int windowsMajor = 10;
  int windowsMinor = 0;
};

/// The host answers of a run on the machine root: its temporary folder,
/// short forms (a folder's own name while it exists), the script's platform,
/// the wizard caption and the locale's date and time, the process account.
/// All must outlive the host.
MsiRunHost localInstallerHost(const platform::machine::OsFacts& facts,
                              platform::winpath::FileSystem& files, const Wow64& wow64,
                              const platform::loop::Clock& clock, const ScriptView& view,
                              std::function<void(std::string_view)> traceLine);

struct WindowsInstallerRunParts {
  JobProtocol& jobs;
  ScriptEngineGlobals& globals;  // variables, trace log path, shortcut lists
  const InstanceIdentity& identity;
  WindowsInstallerApi& api;
  MsiPackageEdits& edits;
  ShortcutPinning& pinning;
  platform::forms::Prompter& prompter;
  TaskbarServices& taskbar;
  const RuntimeMessages& messages;
  platform::winpath::FileSystem& files;
  InstallerCache& cache;
  ScriptView* view;  // the automatic progress flag; may be null
  MsiRunHost host;
};

class WindowsInstallerEngine {
 public:
  /// Everything must outlive the engine.
  explicit WindowsInstallerEngine(WindowsInstallerRunParts parts);
  ~WindowsInstallerEngine();

  /// `RunWindowsInstaller`: kRunFailed, kRunCancelled, kRunDone or
  /// kRunDoneRebootNeeded; `errorText` why it failed. Main thread.
  int RunWindowsInstaller(const WindowsInstallerRun& run, std::string& errorText);

  /// The handler's state (kept from one run to the next).
  MsiUiHandler& handler();

  /// `ApplyShortcutOptions`: the shortcut option lists of the run's
  /// "Create Shortcut" statements, then `PinOrUnpinShortcuts`. Main thread.
  void ApplyShortcutOptions(bool pinMode, const std::vector<std::string>& listA,
                            const std::vector<std::string>& listB);
  /// Entries "shortcut|letters|fallback": off, list A's pins are taken
  /// away; on, list B's are pinned (less what list A holds too).
  void PinOrUnpinShortcuts(bool pinMode, const std::vector<std::string>& listA,
                           const std::vector<std::string>& listB);

 private:
  class Job;
  class Boxes;
  WindowsInstallerRunParts parts_;
  std::unique_ptr<Boxes> boxes_;
  std::unique_ptr<MsiUiHandler> handler_;
};

}  // namespace setup
