#include "setup/interpreter/plugin_step.h"

#include <optional>
#include <string>

#include "platform/forms/desktop.h"
#include "platform/forms/prompter.h"
#include "platform/text/casefold.h"
#include "platform/winpath/win_path.h"
#include "setup/interpreter/installed_setup_folder.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/interpreter_parts.h"
#include "setup/interpreter/job_cancel.h"
#include "setup/interpreter/media_step.h"
#include "setup/interpreter/plugin_jobs.h"
#include "setup/interpreter/run_state.h"
#include "setup/interpreter/script_view.h"
#include "setup/interpreter/startup_state.h"
#include "setup/interpreter/statement.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/script/engine_globals.h"
#include "setup/script/statement_error.h"
#include "setup/system/file_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/value_text.h"

namespace setup {

namespace {

constexpr int kLocateSourcesMessage = 17;
constexpr int kSourcesNotFoundMessage = 18;
constexpr int kNoResultMessage = 19;
/// The system tool library whose folder is the system's own: redirection
/// stays on for it from Windows 7 on.
constexpr std::string_view kSystemToolLibrary = "mQexRun.dll";
constexpr std::string_view kCancelContext = "Cancel at Plug-In Time";

std::string withBackslash(std::string folder) {
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

/// `MediaBaseFolder`: the data folder, which with media mode 2 is the
/// installer cache that the media step has just filled.
std::string mediaBaseFolder(const InterpreterParts& parts) {
  return withBackslash(parts.identity.dataFolder);
}

/// A folder that holds the setup's sources: the data marker (a file named
/// by the product code) in it or in its "data\" subfolder. The folder to
/// use, or none.
std::optional<std::string> sourcesIn(const InterpreterParts& parts, const std::string& folder) {
  std::string base = withBackslash(folder);
  const std::string& marker = parts.identity.productCode;
  if (parts.fileHelpers.FileExistsAnsi(base + marker)) return base;
  if (parts.fileHelpers.FileExistsAnsi(base + "data\\" + marker)) return base + "data\\";
  return std::nullopt;
}

/// Asks the user for the original sources until a folder holds them or the
/// user gives up; never in a silent run. True when found (the data folder
/// and media base folder then name them).
bool searchSources(Statement& s) {
  const InterpreterParts& parts = s.parts();
  if (s.variables().silentMode()) return false;
  for (;;) {
    parts.taskbar.UpdateTaskbarProgressState(true, false);
    platform::forms::FolderChooserRequest request;
    request.title = parts.messages.text(kLocateSourcesMessage);
    std::optional<std::string> chosen = parts.desktop.prompter().chooseFolder(request);
    parts.taskbar.UpdateTaskbarProgressState(false, false);
    if (!chosen) return false;
    if (std::optional<std::string> sources = sourcesIn(parts, *chosen)) {
      parts.identity.dataFolder = *sources;
      parts.identity.mediaSourceFolder = *sources;
      return true;
    }
  }
}

/// Media mode 3: the data folder becomes the installed copy's, that is the
/// folder of the cached setup (the one "/p=" names in its place), unless
/// the data folder holds the sources itself. True when it changed; a run
/// without an installed copy keeps its data folder.
bool useInstalledCopy(const InterpreterParts& parts) {
  InstanceIdentity& identity = parts.identity;
  if (parts.fileHelpers.FileExistsAnsi(withBackslash(identity.dataFolder) + identity.productCode))
    return false;
  std::string folder = InstalledSetupFolder(parts);
  if (!parts.startup.cachedSetupFolder.empty())
    folder = withBackslash(parts.startup.cachedSetupFolder);
  if (folder.empty()) return false;
  identity.dataFolder = folder;
  identity.publishedDataFolder = folder;
  return true;
}

/// The library's path, or none when the run ended while its media were
/// fetched.
std::optional<std::string> locateLibrary(Statement& s) {
  const InterpreterParts& parts = s.parts();
  std::string location =
      parts.globals.script.mediaLocations.lineOr(static_cast<long long>(s.index()));
  if (location.empty())
    return withBackslash(s.variables().supportFolder()) + platform::winpath::fileNameOf(s.param(2));
  if (!fetchStatementMedia(s)) return std::nullopt;
  std::string library = mediaBaseFolder(parts) + location + s.param(2);
  if (parts.fileHelpers.FileExistsAnsi(library)) return library;
  if (parts.globals.script.mediaCacheMode == kMediaBesideCachedSetup && useInstalledCopy(parts)) {
    library = mediaBaseFolder(parts) + location + s.param(2);
    if (parts.fileHelpers.FileExistsAnsi(library)) return library;
  }
  if (searchSources(s)) return mediaBaseFolder(parts) + location + s.param(2);
  if (TextToBool(s.variables().GetVariable("ABORTONERROR")))
    throw StatementError(parts.messages.text(kSourcesNotFoundMessage));
  return library;
}

void tellLibraryMissing(Statement& s) {
  const InterpreterParts& parts = s.parts();
  if (s.variables().silentMode()) return;
  parts.taskbar.UpdateTaskbarProgressState(true, false);
  platform::forms::MessageBoxRequest box;
  box.text =
      "Unable to load plug-in library. Please rebuild your project and make sure all required "
      "plug-ins are installed.\r\rAction skipped";
  box.caption = parts.view.wizardCaption();
  box.icon = platform::forms::MsgIcon::Critical;
  parts.desktop.prompter().messageBox(box);
  parts.taskbar.UpdateTaskbarProgressState(false, false);
}

bool windows7OrLater(const platform::machine::OsFacts& facts) {
  return facts.majorVersion > 6 || (facts.majorVersion == 6 && facts.minorVersion != 0);
}

}  // namespace

void runPluginStatement(Statement& s) {
  const InterpreterParts& parts = s.parts();
  ScriptVariables& vars = s.variables();
  std::optional<std::string> library = locateLibrary(s);
  if (!library) return;
  PluginCall call;
  call.library = *library;
  call.variables = vars.GetAllVariables();
  call.parameter = s.param(1);
  if (!parts.fileHelpers.FileExistsAnsi(call.library)) {
    tellLibraryMissing(s);
    return;
  }
  call.window = parts.wizard.currentPageWindow();
  call.redirectionOff = !platform::text::equalsNoCaseAscii(
                            platform::winpath::fileNameOf(call.library), kSystemToolLibrary) ||
                        !windows7OrLater(parts.wow64.facts());
  std::string result;
  CancelOutcome cancel;
  {
    ScopedRegistryView view(parts.wow64, call.redirectionOff);
    result = parts.plugins.RunPlugin(call);
    cancel = settleJobCancel(parts, kCancelContext);
    if (cancel == CancelOutcome::ScriptEnds) {
      s.leaveLoop();
      return;
    }
  }
  if (result.empty()) {
    if (TextToBool(vars.GetVariable("ABORTONERROR")))
      throw StatementError(parts.messages.text(kNoResultMessage));
    return;
  }
  vars.SetAllVariables(result);
  // The variables came back as they were before the cancel: the cancel
  // stays recorded, so that a later cancel shows no second box.
  if (cancel == CancelOutcome::Recorded)
    vars.SetVariable("ABORTEDONERROR", kTrueText, kCancelContext);
}

}  // namespace setup
