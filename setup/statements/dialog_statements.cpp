#include "setup/statements/dialog_statements.h"

#include <string>

#include "platform/text/casefold.h"
#include "setup/interpreter/control_flow.h"
#include "setup/interpreter/interpreter_parts.h"
#include "setup/interpreter/statement_table.h"
#include "setup/interpreter/wizard_port.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

constexpr std::string_view kWindowHandle = "WINDOWHANDLE";

/// The text stored for a page's answer. The answers a page gives only with a
/// job (1, 3, 4, 5) cannot come here; should one come, its number is kept.
std::string pageAnswerText(int answer, const std::string& clickedName) {
  switch (answer) {
    case 0:
      return "NOTMODAL";
    case kPageCancel:
      return "CANCEL";
    case kPageNext:
      return "NEXT";
    case kPageBack:
      return "BACK";
    case kPageCustom:
      return platform::text::upper(clickedName);
    default:
      return std::to_string(answer);
  }
}

bool pageSkipped(const Statement& s) {
  std::string condition = s.param(4);
  if (condition.empty()) return false;
  std::string name = StripVariableMarks(condition);
  if (name.empty()) name = condition;
  return TextToBool(s.variables().GetVariable(name)) == TextToBool(s.param(6));
}

void runDisplayDialog(Statement& s) {
  if (pageSkipped(s)) return;
  WizardPort& wizard = s.parts().wizard;
  RunState& run = s.run();
  std::string key = std::to_string(s.index());
  run.currentPageKey = key;
  if (!run.pageToRelease.empty()) {
    wizard.ReleaseWizardDialog(run.pageToRelease);
    run.pageToRelease.clear();
  }
  // The original locks the page window's updates around the preparation
  // (`LockWindowUpdate`). Here the windows are drawn from the forms model
  // only when the loop turns, never while the page is prepared, so no
  // half-prepared page is ever drawn and there is nothing to lock.
  wizard.PrepareWizardDialog(key);

  std::string clicked;
  int answer;
  bool inWizardLoop = run.flow.wizardNavigation;
  if (inWizardLoop || TextToBool(s.param(3))) {
    answer = wizard.ShowWizardDialog(key, clicked, true);
    run.pageToRelease = key;
    if (!inWizardLoop) {
      wizard.setCurrentPageWindow(0);
      s.variables().SetVariable(kWindowHandle, "0", s.name());
    }
  } else {
    PageWindow window = static_cast<PageWindow>(wizard.ShowWizardDialog(key, clicked, false));
    wizard.setCurrentPageWindow(window);
    s.variables().SetVariable(kWindowHandle, std::to_string(window), s.name());
    answer = 0;
  }
  s.storeResult(2, pageAnswerText(answer, clicked));
  if (inWizardLoop) wizardPageAnswered(run.flow, answer);
}

void runHideDialog(Statement& s) {
  WizardPort& wizard = s.parts().wizard;
  RunState& run = s.run();
  wizard.HideWizardDialog("temp");
  if (!run.currentPageKey.empty()) {
    run.pageToRelease = run.currentPageKey;
    run.currentPageKey.clear();
  }
  wizard.setCurrentPageWindow(0);
  s.variables().SetVariable(kWindowHandle, "0", s.name());
}

}  // namespace

void addDialogStatements(StatementHandlers& handlers) {
  handlers.set("Display Dialog", runDisplayDialog);
  handlers.set("Hide Dialog", runHideDialog);
}

}  // namespace setup
