#include "setup/statements/apply_changes_statements.h"

#include <optional>
#include <string>

#include "platform/forms/desktop.h"
#include "platform/text/casefold.h"
#include "setup/interpreter/exit_codes.h"
#include "setup/interpreter/installed_setup_folder.h"
#include "setup/interpreter/installer_services.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/instance_services.h"
#include "setup/interpreter/media_step.h"
#include "setup/interpreter/native_engine_services.h"
#include "setup/interpreter/package_run_services.h"
#include "setup/interpreter/predefined_variables.h"
#include "setup/interpreter/run_state.h"
#include "setup/interpreter/script_view.h"
#include "setup/interpreter/startup_state.h"
#include "setup/interpreter/statement_table.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/script/engine_globals.h"
#include "setup/statements/installer_cache_registration.h"
#include "setup/system/file_helpers.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/language_names.h"
#include "setup/variables/native_settings.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

constexpr std::string_view kApplyChanges = "Apply Changes";
constexpr std::string_view kApplyPatch = "Apply Patch";
/// Runtime messages of the source prompt and of a cancelled native run.
constexpr int kLocateSourcesMessage = 17;
constexpr int kSourcesNotFoundMessage = 18;
constexpr int kSetupCancelledMessage = 116;
/// The media mode with the sources in the installer cache.
constexpr int kMediaInCache = 2;

/// One execution of either statement.
class ApplyRun {
 public:
  explicit ApplyRun(Statement& statement)
      : s_(statement),
        parts_(statement.parts()),
        vars_(statement.variables()),
        patch_(statement.name() == kApplyPatch),
        native_(IsNativeEngine(vars_)) {}

  void run() {
    if (native_) {
      if (patch_) {
        // The native engine takes no patches.
        storeResult("ERROR");
        return;
      }
      errorText_.clear();
      result_ = kRunDone;
    }
    if (!native_ || TextToBool(vars_.GetVariable("DELAYUNTIL_APPLYCHANGES"))) {
      sourceFolder_ = InstalledSetupFolder(parts_);
      if (!sourcesAvailable()) return;
    }
    if (!relocateCache()) return;
    if (!native_) {
      std::string temporary = AddBackslash(parts_.startup.temporaryFolder);
      parts_.installer.AddMsiProperty("MSINTEMP", temporary);
      s_.run().ParameterList.add("MSINTEMP");
      s_.run().ParameterList.add(temporary);
    }
    carryOut();
    report();
    if (native_ && parts_.nativeEngine.NativeRollbackFailed()) {
      endRunAfterFailedAction(s_, kExitRollbackFailed, "the rollback could not be carried out");
      return;
    }
    if (endRun_) endRunAfterFailedAction(s_, kExitNativeActionFailed, errorText_);
  }

 private:
  int resultParam() const { return patch_ ? 1 : 2; }
  bool installFlag() const { return !patch_ && TextToBool(s_.param(3)); }
  bool removeFlag() const { return !patch_ && TextToBool(s_.param(4)); }
  bool foreignLog() const {
    std::string logging = vars_.GetVariable("NATIVE_LOGGING");
    return !logging.empty() && !platform::text::equalsNoCase(logging, "FALSE");
  }

  /// The result goes to the variable named by the result parameter: the
  /// name between its "$" marks when it is enclosed in them, else as
  /// written; none for an empty parameter.
  void storeResult(std::string_view value, std::string_view context = {}) {
    std::string raw = s_.param(resultParam());
    if (raw.empty()) return;
    std::string name = s_.assignedVariable(raw);
    vars_.SetVariable(name, value, context.empty() ? s_.actionContext() : std::string(context));
  }

  /// The sources check, with the prompt for them where it applies. False
  /// when the statement ends (the sources were refused).
  bool sourcesAvailable() {
    const std::string& product = parts_.identity.productCode;
    FileHelpers& files = parts_.fileHelpers;
    int mode = parts_.globals.script.mediaCacheMode;
    bool present;
    if (mode == kMediaBesideCachedSetup) {
      // The sources beside the running setup stand in for those of the
      // cached one; the data folder stays where it is.
      if (!files.FileExistsAnsi(sourceFolder_ + product) &&
          files.FileExistsAnsi(parts_.identity.dataFolder + product))
        sourceFolder_ = parts_.identity.dataFolder;
      present = files.FileExistsAnsi(sourceFolder_ + product);
    } else {
      present = files.FileExistsAnsi(parts_.identity.dataFolder + product);
    }
    bool maintenance = TextToBool(vars_.GetVariable("MAINTENANCE"));
    if (present || (!maintenance && !patch_) || mode == kMediaInCache ||
        (!patch_ && !installFlag()))
      return true;
    while (std::optional<std::string> folder = askForSources()) {
      std::string base = AddBackslash(*folder);
      if (files.FileExistsAnsi(base + product)) {
        setDataFolder(base);
        return true;
      }
      if (files.FileExistsAnsi(base + "data\\" + product)) {
        setDataFolder(base + "data\\");
        return true;
      }
    }
    std::string context = std::string(kApplyChanges) + " Action";
    vars_.SetVariable("LASTERROR", parts_.messages.text(kSourcesNotFoundMessage), context);
    storeResult("CANCEL", context);
    return false;
  }

  /// The folder the user gives for the sources; none when refused (always
  /// in a silent run).
  std::optional<std::string> askForSources() {
    if (vars_.silentMode()) return std::nullopt;
    parts_.taskbar.UpdateTaskbarProgressState(true, false);
    std::optional<std::string> folder = BrowseForFolderSafe(
        parts_.desktop.prompter(), parts_.messages.text(kLocateSourcesMessage), "");
    parts_.taskbar.UpdateTaskbarProgressState(false, false);
    if (folder && folder->empty()) return std::nullopt;
    return folder;
  }

  /// `DataFolder` and `MediaBaseFolder` (the published data folder the
  /// file statements read) both become `folder`.
  void setDataFolder(const std::string& folder) {
    parts_.identity.dataFolder = folder;
    parts_.identity.publishedDataFolder = folder;
  }

  /// The sources kept in the installer cache are moved and completed. False
  /// when the media failure ended the run.
  bool relocateCache() {
    if (parts_.globals.script.mediaCacheMode != kMediaInCache || native_ ||
        TextToBool(vars_.GetVariable("ABORTEDONERROR")))
      return true;
    return fetchMediaBlock(s_, "OFFLINE\\");
  }

  WindowsInstallerRun installerRun() {
    WindowsInstallerRun run;
    run.packagePath = s_.run().packagePath;
    run.targetFolder = vars_.NormalizePath(vars_.GetVariable("TARGETDIR"));
    run.sourceFolder = sourceFolder_;
    run.productCode = parts_.identity.productCode;
    run.parameters = toCommaText(s_.run().ParameterList.lines());
    run.enabledCommands = toCommaText(parts_.globals.statementStates.lines());
    run.variables = vars_.GetAllVariables();
    return run;
  }

  void carryOut() {
    PackageRunServices& engines = parts_.packageRuns;
    if (patch_) {
      sourceFolder_ = parts_.identity.dataFolder;
      WindowsInstallerRun run = installerRun();
      run.patch = true;
      run.packagePath = withExtension(run.packagePath, ".msp");
      result_ = engines.RunWindowsInstaller(run, errorText_);
      return;
    }
    applyLanguage();
    if (native_) {
      bool remove = removeFlag();
      int jobResult = kRunCancelled;
      if (!(remove && foreignLog())) engines.RunNativeJob("UNPIN", jobResult);
      // A job answers FALSE only when the user cancelled it with ABORTONERROR
      // true; the engine has rolled back what can be, and the run ends.
      if (remove && !engines.RunNativeJob("UNINSTALL", jobResult)) endRun_ = true;
      if (remove) result_ = endRun_ ? kRunCancelled : jobResult;
      if (!endRun_ && installFlag() && TextToBool(vars_.GetVariable("DELAYUNTIL_APPLYCHANGES"))) {
        endRun_ = !engines.RunDelayedNativeInstall(jobResult);
        result_ = endRun_ ? kRunCancelled : jobResult;
      }
      errorText_ = engines.NativeLastError();
      if (errorText_.empty() && result_ == kRunCancelled)
        errorText_ = parts_.messages.text(kSetupCancelledMessage);
      if (result_ == kRunDone && engines.NativeRebootFlag()) result_ = kRunDoneRebootNeeded;
      return;
    }
    WindowsInstallerRun run = installerRun();
    run.pageFile = vars_.supportFolder() + s_.param(1) + ".dfm";
    run.install = installFlag();
    run.advertise = !installFlag() && !removeFlag();
    result_ = engines.RunWindowsInstaller(run, errorText_);
  }

  /// The chosen language goes to the package: its identifier, and, for the
  /// Windows Installer, the translated shortcut and file-type texts.
  void applyLanguage() {
    std::string language = vars_.GetVariable("LANGUAGE");
    if (language.empty()) return;
    parts_.installer.AddMsiProperty("ProductLanguage", LanguageNameToLcid(language));
    if (native_) return;
    parts_.installer.SetShortcutTexts(s_.run().packagePath, parts_.globals.shortcutTexts.lines());
    parts_.installer.SetProgIdTexts(s_.run().packagePath, parts_.globals.fileTypeTexts.lines());
  }

  void report() {
    if (!errorText_.empty()) vars_.SetVariable("LASTERROR", errorText_, s_.actionContext());
    switch (result_) {
      case kRunFailed:
        storeResult("ERROR");
        break;
      case kRunCancelled:
        storeResult("CANCEL");
        break;
      case kRunDone:
        storeResult("COMPLETE");
        break;
      case kRunDoneRebootNeeded:
        storeResult("REBOOT");
        vars_.SetVariable("REBOOTCOMPUTER", kTrueText, s_.actionContext());
        break;
      default:
        break;
    }
    bool done = result_ == kRunDone || result_ == kRunDoneRebootNeeded;
    if (native_ && removeFlag() && foreignLog()) {
      if (done) removeForeignLog();
      return;
    }
    if (patch_ || !done) return;
    RunKind kind = installFlag()  ? RunKind::Install
                   : removeFlag() ? RunKind::Remove
                                  : RunKind::Advertise;
    try {
      registerInstallation(s_, kind);
    } catch (const std::exception&) {
      storeResult("ERROR");
      throw;
    }
  }

  /// The undo log the script kept elsewhere goes with the removal: its four
  /// files, and their folder when it is the older version's and is empty
  /// then (whatever else lies there stays).
  void removeForeignLog() {
    std::string base = vars_.GetVariable("NATIVE_LOGGING");
    for (std::string_view suffix : {".native.elements.log", ".native.data.log",
                                    ".native.weight.log", ".native.bitness.log"}) {
      try {
        parts_.files.deleteFile(base + std::string(suffix));
      } catch (const std::exception&) {
        // A file that is gone or in use stays as it is.
      }
    }
    std::string folder = folderOfPath(base);
    if (folder.empty() ||
        !platform::text::equalsNoCase(folder, folderOfPath(vars_.GetVariable("NATIVE_OLDLOG"))))
      return;
    // The older version's installer cache goes whole.
    removeOlderCacheFolder(s_, folder);
  }

  Statement& s_;
  const InterpreterParts& parts_;
  ScriptVariables& vars_;
  bool patch_;
  bool native_;
  int result_ = kRunCancelled;
  bool endRun_ = false;
  std::string errorText_;
  std::string sourceFolder_;
};

}  // namespace

void addApplyChangesStatements(StatementHandlers& handlers) {
  auto apply = [](Statement& statement) { ApplyRun(statement).run(); };
  handlers.set(std::string(kApplyChanges), apply);
  handlers.set(std::string(kApplyPatch), apply);
}

}  // namespace setup
