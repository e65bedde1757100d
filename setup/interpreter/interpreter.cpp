/*
 * Drives a script run from preamble to teardown and then looks after the installer cache. Each
 * turn of the loop fetches through the control flow, which moves the shared StatementIndex, and
 * dispatch then picks a plug-in, the control flow or a handler by the statement's name. A
 * statement fails by throwing: the loop ends, the failure is reported and the teardown still runs.
 * The work on the cache comes after the teardown and relies on the identity and variables the run
 * has left.
 */
#include "setup/interpreter/interpreter.h"

#include "platform/forms/desktop.h"
#include "platform/forms/program_end.h"
#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "setup/interpreter/component_services.h"
#include "setup/interpreter/dialog_services.h"
#include "setup/interpreter/engine_services.h"
#include "setup/interpreter/exit_codes.h"
#include "setup/interpreter/file_services.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/instance_services.h"
#include "setup/interpreter/plugin_step.h"
#include "setup/interpreter/script_view.h"
#include "setup/interpreter/startup_state.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/interpreter/thread_pump.h"
#include "setup/interpreter/wizard_port.h"
#include "setup/script/engine_globals.h"
#include "setup/script/statement_data.h"
#include "setup/system/file_helpers.h"
#include "setup/system/support_folder.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/value_text.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

/// Runtime message 20: "Runtime error in setup script:".
constexpr int kRuntimeErrorMessage = 20;
/// Sources of an installer cache kept when the cache's other sources go.
constexpr std::string_view kOfflineFolder = "OFFLINE";

}  // namespace

// The index is 0-based and the trace counts from 1, so index 2 is written as statement "3".
std::string notBuiltTraceLine(std::size_t index, std::string_view name) {
  return "      <NotBuilt statement=\"" + std::to_string(index + 1) + "\">" + std::string(name) +
         "</NotBuilt>";
}

// The control flow is handed the run state while it is being constructed, so run_ has to stay
// declared before flow_ in the class.
Interpreter::Interpreter(const InterpreterParts& parts)
    : parts_(parts),
      flow_(parts.globals.script, run_, parts.globals.loopStack, parts.globals.forEachStack,
            [this] { pumpMessages(); }),
      lock_(parts.files) {}

void Interpreter::trace(std::string_view line) {
  parts_.engines.AppendTraceLine(line);
}

void Interpreter::pumpMessages() {
  parts_.desktop.loop().doEvents();
}

void Interpreter::AddQueuedValue(std::string_view text) {
  run_.ParameterList.add(CrLfToNewlineTokens(text));
}

// ---- The run ----------------------------------------------------------------

void Interpreter::RunScript(const std::string& packagePath) {
  packagePath_ = packagePath;
  ExecuteScript();
  // A second copy leaves here, before the steps that would change the cache of the instance
  // already running.
  if (parts_.startup.anotherInstanceRunning) return;
  dropCachedSources();
  // Writing the state creates the cache folder when it is missing, which would bring back a cache
  // this run has removed.
  if (run_.CacheRemoved) return;
  writeComponentState();
}

void Interpreter::ExecuteScript() {
  // When the preamble declines the run, ExitScript is not called either.
  if (!runPreamble()) return;
  try {
    statementLoop();
  } catch (const platform::forms::UnansweredPrompt&) {
    throw;  // a test's unanswered box: never taken for a statement's failure
  } catch (const std::exception& error) {
    // Reported before the teardown frees the dialog runtime. The function then returns normally,
    // so RunScript still goes on to the cache steps after a failed statement.
    failRun(error.what());
    ExitScript();
    return;
  }
  trace("    </kolv>");
  trace("    <ExitScript>");
  ExitScript();
  trace("    </ExitScript>");
  checkEjectedMedia();
}

void Interpreter::statementLoop() {
  const auto count = static_cast<std::int64_t>(parts_.globals.script.statementCount());
  platform::loop::Clock& clock = parts_.desktop.loop().clock();
  while (run_.StatementIndex < count && !run_.loopLeft) {
    // The comparison is strict: after a pump at 1000 ms the next one comes from 1315 ms on. The
    // clock is read again after pumping, so time spent in the message handlers does not count
    // towards the interval.
    if (clock.nowMs() - lastPumpMs_ > kMessagePumpIntervalMs) {
      pumpMessages();
      lastPumpMs_ = clock.nowMs();
    }
    refreshBeforeStatement();
    ControlFlow::Fetch fetched = flow_.fetch();
    if (fetched == ControlFlow::Fetch::ScriptEnds) break;
    // This turn has no statement to run, but the next one still pumps when due and refreshes the
    // settings.
    if (fetched == ControlFlow::Fetch::TurnEnds) continue;
    // The fetch has already moved StatementIndex past the statement, so the current one is at
    // StatementIndex - 1 from here on, also in dispatch and failRun.
    run_.currentStatement = parts_.globals.script.statementNames.lineOr(run_.StatementIndex - 1);
    ScriptVariables& vars = parts_.globals.variables;
    vars.SetVariable("ABORT", BoolToText(TextToBool(vars.GetVariable(kVarIsCancelled))),
                     "Cancel State");
    if (parts_.wizard.currentPageWindow() != 0) progressStep();
    dispatch();
  }
}

void Interpreter::progressStep() {
  ScriptVariables& vars = parts_.globals.variables;
  std::string text = vars.GetVariable("PROGRESSTEXT");
  std::string number = vars.GetVariable("PROGRESS");
  std::optional<std::int32_t> value = parseInteger(number);
  // A PROGRESS value that is not an integer is raised as an error instead of being shown as 0.
  if (!value) throw ConversionError(number);
  // Called before every statement while a page is shown, so an unchanged pair of text and value
  // returns here without a report or a wait.
  if (text == run_.lastProgressText && *value == run_.lastProgressValue) return;
  run_.lastProgressText = text;
  run_.lastProgressValue = *value;
  parts_.dialogs.ReportWorkerProgress(text, 0, 100, *value);
  PumpOrWaitThread(parts_.desktop.loop(), vars, nullptr);
}

void Interpreter::dispatch() {
  auto index = static_cast<std::size_t>(run_.StatementIndex - 1);
  Statement statement(parts_, run_, index);
  const std::string& name = statement.name();
  // Plug-in names are looked up first, so one that equals a built-in name takes its place.
  if (parts_.globals.script.plugInStatements.contains(name)) {
    flow_.otherStatementRan();
    runPluginStatement(statement);
    return;
  }
  const DispatchRow* row = findDispatchRow(name);
  if (row && row->kind == StatementKind::ControlFlow) {
    flow_.run(statement);
    return;
  }
  // The control flow is told of each statement it does not run itself, even one that turns out to
  // do nothing.
  flow_.otherStatementRan();
  // A name without a table row is passed over silently; only a row that needs a handler and has
  // none gets the trace line below.
  if (!row || row->kind == StatementKind::Nothing) return;
  if (const StatementHandler* handler = handlers_.find(name)) {
    (*handler)(statement);
  } else {
    trace(notBuiltTraceLine(index, name));
  }
}

// ---- Failure and exit -------------------------------------------------------

namespace {

/// A statement's place in its source, from its `SourceLocations` line
/// "file*line" (line 0-based): the file and the line as the user counts it.
struct SourcePlace {
  std::string file;
  std::string line;
};

// "setup.kiv*11" gives the file "setup.kiv" and line "12". Without a star the whole text is the
// file and the line stays empty.
SourcePlace sourcePlaceOf(std::string_view location) {
  std::size_t star = location.find('*');
  SourcePlace place{std::string(location.substr(0, star)),
                    star == std::string_view::npos ? "" : std::string(location.substr(star + 1))};
  // A damaged location is shown as it stands rather than failing the report.
  if (std::optional<std::int32_t> number = parseInteger(place.line))
    place.line = std::to_string(static_cast<std::int64_t>(*number) + 1);
  return place;
}

/// A box text on one line: its lines joined by blanks, empty ones left out.
std::string oneLine(std::string_view text) {
  std::string out;
  for (const std::string& line : platform::text::splitLines(text)) {
    if (line.empty()) continue;
    if (!out.empty()) out += ' ';
    out += line;
  }
  return out;
}

}  // namespace

std::string Interpreter::statementPlace(std::int64_t index) const {
  const ScriptPayload& script = parts_.globals.script;
  // Covers -1 as well, which failRun passes when StatementIndex is still 0; its report is then the
  // bare message.
  if (index < 0 || index >= static_cast<std::int64_t>(script.statementCount())) return "";
  SourcePlace place = sourcePlaceOf(script.sourceLocations.lineOr(index));
  return "statement " + std::to_string(index + 1) + " (" + script.statementNames.lineOr(index) +
         "), " + place.file + " line " + place.line;
}

void Interpreter::report(std::string_view line) {
  if (parts_.startup.report) parts_.startup.report(line);
}

void Interpreter::failRun(const std::string& message) {
  const std::int64_t index = run_.StatementIndex - 1;
  SourcePlace place = sourcePlaceOf(parts_.globals.script.sourceLocations.lineOr(index));
  std::string text = parts_.messages.text(kRuntimeErrorMessage) + "\r\rSource File: " + place.file +
                     "\rLine Number: " + place.line + "\r\r" + message;
  // A silent run shows no box, but leaves the same account behind.
  trace("      <ScriptError statement=\"" + std::to_string(index + 1) + "\">" + oneLine(text) +
        "</ScriptError>");
  std::string where = statementPlace(index);
  report(where.empty() ? message : where + ": " + message);
  // Set before the silent return, so a silent run ends with the same exit code as one that shows
  // the box.
  parts_.startup.exitCode = kExitScriptError;
  if (parts_.globals.variables.silentMode()) return;
  parts_.taskbar.UpdateTaskbarProgressState(false, true);
  platform::forms::MessageBoxRequest box;
  box.text = text;
  box.caption = parts_.view.wizardCaption();
  box.icon = platform::forms::MsgIcon::Critical;
  parts_.desktop.prompter().messageBox(box);
}

void Interpreter::ExitScript() {
  // Only a single-instance setup has a lock file to give up.
  if (singleInstance()) lock_.releaseAndRemove();
  if (run_.openTextFile) {
    run_.openTextFile.reset();
    run_.openTextFileName.clear();
  }
  parts_.wizard.FreeDialogRuntime();
  run_.downloadAddresses.clear();
  run_.ParameterList.clear();
  parts_.dialogs.HideTrayIcon();
}

void Interpreter::checkEjectedMedia() {
  if (!parts_.startup.mediaEjected || !parts_.startup.mediaEjected()) return;
  // The process ends below without returning to RunScript, so the component state has to be
  // written here, under the same condition as there.
  if (!run_.CacheRemoved) writeComponentState();
  // These lines close the trace by hand, in the order of a normal end, because nothing after
  // endProgram can do it.
  trace("  </RunScript>");
  trace("  <Free>");
  trace("  </Free>");
  trace("  <CachedSupportDir>");
  removeSupportFolder(parts_.files, parts_.fileHelpers, parts_.globals.variables.supportFolder());
  trace("  </CachedSupportDir>");
  trace("  <RemovableMediaPrematureEject>");
  trace("  </RemovableMediaPrematureEject>");
  trace("</Vorelant>");
  platform::forms::endProgram(static_cast<int>(parts_.startup.exitCode));
}

// ---- After the run ----------------------------------------------------------

void Interpreter::dropCachedSources() {
  try {
    std::string mode = ExpandBuildConstants(parts_.globals.script.buildConstants, "#CACHESOURCES#");
    // Sources go only when the constant expands to FALSE, in whatever case, and the media mode is
    // 2; otherwise the cache is left as it is.
    if (platform::text::upper(mode) != "FALSE" || parts_.globals.script.mediaCacheMode != 2) return;
    const std::string& revision = parts_.identity.revisionCode;
    std::optional<std::string> folder = cacheFolderOf(revision);
    // Only the run's own cache folder is emptied: named by its revision right
    // below the cache root, also once every link on the way is resolved.
    std::string root = parts_.instance.GetInstallerCacheRoot(
        parts_.instance.CachedSetupDataIsAllUsers(packagePath_));
    if (!folder || !parts_.fileHelpers.isFolderNamedBelow(*folder, root, revision)) return;
    for (const platform::winpath::FindEntry& entry : parts_.files.findFiles(*folder + "*.*")) {
      // Files lying directly in the cache folder stay; only its subfolders are emptied and
      // removed.
      if (!entry.isDirectory() || entry.name == "." || entry.name == "..") continue;
      if (platform::text::equalsNoCase(entry.name, kOfflineFolder)) continue;
      std::string sub = *folder + entry.name;
      // A link among them goes as a link; its target is not the cache's.
      for (int pass = 0; pass < 3; ++pass) parts_.fileHelpers.DeleteFolderContents(sub, true);
      try {
        if (parts_.files.exists(sub)) parts_.files.removeFolder(sub);
      } catch (const std::exception&) {
        // What cannot go stays; the other sources still go.
      }
    }
  } catch (const std::exception&) {
    // A cache that cannot be cleaned keeps its sources.
  }
}

void Interpreter::writeComponentState() {
  ScriptVariables& vars = parts_.globals.variables;
  const bool mode3 = parts_.globals.script.mediaCacheMode == 3;
  std::optional<std::string> cache =
      cacheFolderOf(mode3 ? parts_.identity.secondCacheGuid : parts_.identity.revisionCode);
  if (!cache) return;
  const std::string& folder = *cache;
  // A cache folder that is a link leads to a folder that is not the cache's:
  // nothing is hidden, compressed or written there.
  std::optional<platform::winpath::FileInfo> info = parts_.files.fileInfo(RemoveBackslash(folder));
  if (info && info->isReparsePoint()) return;
  bool compress = TextToBool(vars.GetVariable("KOLV_COMPRESS_INSTALLER_CACHE"));
  try {
    parts_.files.setAttributes(RemoveBackslash(folder), platform::winpath::FILE_ATTRIBUTE_HIDDEN);
  } catch (const std::exception&) {
    // Not there (yet): nothing to hide.
  }
  parts_.fileServices.SetNtfsCompression(folder, compress);
  // Without saved variables no state file is made, though an existing cache folder has by now been
  // hidden and had its compression set.
  if (parts_.globals.savedVariableNames.empty()) return;
  std::string stateFile = folder + packageFileBase() + ".dat";
  try {
    parts_.files.createFolders(RemoveBackslash(folder));
  } catch (const std::exception&) {
    return;
  }
  // Repeated because the folder may have been created only just now, after the first call.
  parts_.fileServices.SetNtfsCompression(folder, compress);
  // A full save is asked for when the state was already written in this run or when there is no
  // file yet to build on.
  bool full = run_.StateWritten || !parts_.fileHelpers.FileExistsAnsi(stateFile);
  parts_.components.SaveComponentState(stateFile, false, full);
}

}  // namespace setup
