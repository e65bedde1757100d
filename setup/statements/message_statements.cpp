/*
 * Handles the three statements that show something outside the wizard's pages. Each handler reads
 * its parameters from the statement and passes them on to the desktop's prompter or to the dialog
 * services. For the box and the balloon the parameters are read before silent mode is checked, so
 * a kind that is no number fails the statement in a silent run too. Only the message box gives an
 * answer back to the script.
 */
#include "setup/statements/message_statements.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/forms/desktop.h"
#include "platform/forms/prompter.h"
#include "setup/interpreter/dialog_services.h"
#include "setup/interpreter/interpreter_parts.h"
#include "setup/interpreter/statement_table.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/interpreter/wizard_port.h"
#include "setup/statements/statement_support.h"
#include "setup/variables/script_variables.h"

namespace setup {
namespace {

constexpr int kIconError = 0x10;

/// The message box style of the icon kind and button set; an icon kind
/// outside the four shows no icon, a button set outside the six adds
/// nothing (OK).
int messageBoxStyle(int iconKind, int buttonSet) {
  // Both tables are indexed by the script's own numbering and hold Windows message box flags. Icon
  // 1 with button set 4 gives 0x20 + 4 = 0x24.
  static constexpr int kIcons[] = {0x40, 0x20, 0x30, kIconError};
  static constexpr int kButtons[] = {2, 0, 1, 5, 4, 3};
  int style = iconKind >= 0 && iconKind <= 3 ? kIcons[iconKind] : 0;
  if (buttonSet >= 0 && buttonSet <= 5) style += kButtons[buttonSet];
  return style;
}

std::string answerText(platform::forms::Answer answer) {
  switch (answer) {
    case platform::forms::Answer::OK:
      return "OK";
    case platform::forms::Answer::Cancel:
      return "CANCEL";
    case platform::forms::Answer::Abort:
      return "ABORT";
    case platform::forms::Answer::Retry:
      return "RETRY";
    case platform::forms::Answer::Ignore:
      return "IGNORE";
    case platform::forms::Answer::Yes:
      return "YES";
    case platform::forms::Answer::No:
      return "NO";
  }
  // Reached only by a value outside the named answers, which is stored as "".
  return {};
}

void runMessageBox(Statement& s) {
  std::string caption = localizedExpanded(s, 1, 1);
  std::string text = localizedExpanded(s, 2, 2);
  int style = messageBoxStyle(wholeNumber(s.param(3)), wholeNumber(s.param(4)));
  // Leaving here skips the result too, so the variable of parameter 5 keeps its old value.
  if (s.variables().silentMode()) return;
  TaskbarServices& taskbar = s.parts().taskbar;
  // The whole style is compared, not just the icon bits: an error icon with Yes/No is 0x14 and
  // counts as paused.
  bool errorState = style == kIconError;
  taskbar.UpdateTaskbarProgressState(!errorState, errorState);
  platform::forms::Answer answer;
  try {
    answer = s.parts().desktop.prompter().messageBox(
        platform::forms::MessageBoxRequest::fromStyle(text, style, caption));
  } catch (...) {
    // The taskbar must not stay paused or in error when the box throws, so the state is reset
    // before the exception goes on.
    taskbar.UpdateTaskbarProgressState(false, false);
    throw;
  }
  taskbar.UpdateTaskbarProgressState(false, false);
  s.storeResult(5, answerText(answer));
}

/// The balloon's seconds: 10 when the text is no number, else 10 .. 30.
int balloonSeconds(const std::string& text) {
  std::optional<std::int32_t> seconds = parseInteger(text);
  // 5 becomes 10 and 45 becomes 30.
  return seconds ? std::clamp<std::int32_t>(*seconds, 10, 30) : 10;
}

std::string title(const Statement& s) {
  // Read anew at each call, so a script that changes TITLE changes the next balloon or icon.
  return s.variables().GetVariable("TITLE");
}

void runMessageBalloon(Statement& s) {
  std::string caption = localizedExpanded(s, 1, 1);
  std::string text = localizedExpanded(s, 2, 2);
  int kind = wholeNumber(s.param(3));
  int seconds = balloonSeconds(s.param(4));
  if (s.variables().silentMode()) return;
  s.parts().dialogs.ShowTrayBalloon(caption, text, kind, seconds, title(s));
}

// The four parameters are independent and are handled in order, so a later one can undo an earlier
// one: with all four "TRUE" the icon ends up hidden and the page restored.
void runSystemTray(Statement& s) {
  DialogServices& dialogs = s.parts().dialogs;
  bool silent = s.variables().silentMode();
  PageWindow page = s.parts().wizard.currentPageWindow();
  if (s.param(1) == "TRUE") {
    // A tray icon that cannot be shown leaves the page where it is.
    if (silent || dialogs.ShowTrayIcon(title(s))) dialogs.HidePageInTray(page);
  }
  if (s.param(2) == "TRUE" && !silent) dialogs.ShowTrayIcon(title(s));
  // Restoring does not depend on silent mode, so a page hidden by a silent run can come back.
  if (s.param(3) == "TRUE") dialogs.RestorePageFromTray(page);
  if (s.param(4) == "TRUE") {
    dialogs.HideTrayIcon();
    dialogs.HideTrayOverlay();
    dialogs.RestorePageFromTray(page);
  }
}

}  // namespace

void addMessageStatements(StatementHandlers& handlers) {
  handlers.set("MessageBox", runMessageBox);
  handlers.set("MessageBalloon", runMessageBalloon);
  handlers.set("System Tray", runSystemTray);
}

}  // namespace setup
