/*
 * Brings the media block a statement needs into the installer cache and settles what a failure
 * means for the run. The first function decides whether a block is needed, the second fills the
 * request kept in the run state and starts the relocation, and the third either records the abort
 * or rolls back and ends the run. A false result means the run is ending; true means go on, even
 * if the media did not arrive.
 */
#include "setup/interpreter/media_step.h"

#include <exception>
#include <string>

#include "platform/forms/desktop.h"
#include "platform/forms/prompter.h"
#include "setup/interpreter/engine_services.h"
#include "setup/interpreter/exit_codes.h"
#include "setup/interpreter/instance_services.h"
#include "setup/interpreter/native_engine_services.h"
#include "setup/interpreter/run_state.h"
#include "setup/interpreter/script_view.h"
#include "setup/interpreter/startup_state.h"
#include "setup/interpreter/statement.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/script/engine_globals.h"
#include "setup/variables/value_text.h"

namespace setup {

bool fetchStatementMedia(Statement& statement) {
  const InterpreterParts& parts = statement.parts();
  const ScriptPayload& script = parts.globals.script;
  if (script.mediaCacheMode != kMediaInCache) return true;
  std::string location = script.mediaLocations.lineOr(static_cast<long long>(statement.index()));
  // Once an abort is recorded, later statements fetch nothing, so one failed block does not bring
  // up a box for each statement after it.
  if (location.empty() || TextToBool(statement.variables().GetVariable("ABORTEDONERROR")))
    return true;
  return fetchMediaBlock(statement, location);
}

bool fetchMediaBlock(Statement& statement, std::string_view block) {
  const InterpreterParts& parts = statement.parts();
  RunState& run = statement.run();
  // A reference into the run state, so proxy settings and the resume choice changed during this
  // call are still there for the next block.
  MediaBlockRequest& request = run.mediaRequest;
  request.block = std::string(block);
  request.addresses = run.downloadAddresses.lines();
  request.archivePath = run.mediaArchiveName;
  request.archivePassword = run.mediaBlockDescriptor.reveal();
  try {
    parts.instance.RelocateInstallerCache(request);
  } catch (const platform::forms::UnansweredPrompt&) {
    // Rethrown ahead of the general handler, so that an unanswered prompt is not treated as
    // missing media.
    throw;
  } catch (const std::exception& error) {
    // Cleared before the failure box goes up, because the request outlives this call.
    request.archivePassword.clear();
    return mediaFailure(statement, error.what());
  }
  request.archivePassword.clear();
  return true;
}

bool mediaFailure(Statement& statement, std::string_view message) {
  const InterpreterParts& parts = statement.parts();
  ScriptVariables& vars = statement.variables();
  if (!vars.silentMode()) {
    parts.taskbar.UpdateTaskbarProgressState(false, true);
    platform::forms::MessageBoxRequest box;
    box.text = std::string(message);
    box.caption = parts.view.wizardCaption();
    box.icon = platform::forms::MsgIcon::Critical;
    parts.desktop.prompter().messageBox(box);
    parts.taskbar.UpdateTaskbarProgressState(false, false);
  }
  if (TextToBool(vars.GetVariable("ABORTONERROR"))) {
    // The rollback runs before the end is traced and reported.
    parts.nativeEngine.RunNativeRollback();
    endRunAfterFailedAction(statement, kExitMediaUnavailable, message);
    return false;
  }
  vars.SetVariable("ABORTEDONERROR", kTrueText, "Weblock Abort");
  return true;
}

// Does not throw: it asks the loop to stop, and the caller must still return by itself. Index 2 is
// reported as statement 3.
void endRunAfterFailedAction(Statement& statement, std::uint32_t exitCode,
                             std::string_view reason) {
  const InterpreterParts& parts = statement.parts();
  std::string number = std::to_string(statement.index() + 1);
  parts.engines.AppendTraceLine("      <RunEnded statement=\"" + number + "\">" +
                                std::string(reason) + "</RunEnded>");
  parts.startup.exitCode = exitCode;
  if (parts.startup.report)
    parts.startup.report("statement " + number + " (" + statement.name() +
                         "): " + std::string(reason) + "; the run ends");
  statement.leaveLoop();
}

}  // namespace setup
