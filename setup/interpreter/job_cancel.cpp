/*
 * Settles a cancelled job in a fixed order: the cancel flag, then the message box, then the choice
 * between rollback and going on. All flags are script variables read as text, so a script can
 * change the outcome by setting them.
 */
#include "setup/interpreter/job_cancel.h"

#include "platform/forms/desktop.h"
#include "platform/forms/prompter.h"
#include "setup/interpreter/interpreter_parts.h"
#include "setup/interpreter/native_engine_services.h"
#include "setup/interpreter/script_view.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/script/engine_globals.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/value_text.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

/// Runtime message 116: "Setup cancelled".
constexpr int kSetupCancelledMessage = 116;

}  // namespace

CancelOutcome settleJobCancel(const InterpreterParts& parts, std::string_view cancelContext) {
  ScriptVariables& vars = parts.globals.variables;
  if (!TextToBool(vars.GetVariable(kVarIsCancelled))) return CancelOutcome::NotCancelled;
  if (!TextToBool(vars.GetVariable("ABORTEDONERROR")) && !vars.silentMode()) {
    parts.taskbar.UpdateTaskbarProgressState(false, true);
    platform::forms::MessageBoxRequest box;
    box.text = parts.messages.text(kSetupCancelledMessage);
    box.caption = parts.view.wizardCaption();
    box.icon = platform::forms::MsgIcon::Critical;
    parts.desktop.prompter().messageBox(box);
    parts.taskbar.UpdateTaskbarProgressState(false, false);
  }
  // Tested whether or not a box was shown, so a silent run rolls back as well.
  if (TextToBool(vars.GetVariable("ABORTONERROR"))) {
    parts.nativeEngine.RunNativeRollback();
    return CancelOutcome::ScriptEnds;
  }
  // Also keeps the box from appearing again: the next cancelled job finds this set and skips it.
  // KOLV_IsCancelled itself is left as it is.
  vars.SetVariable("ABORTEDONERROR", kTrueText, cancelContext);
  return CancelOutcome::Recorded;
}

}  // namespace setup
