/*
 * Answers the modal language window from a text stream. An observer on the desktop notices the
 * window being shown and posts a task to the event loop; that task prints the form, asks until it
 * gets a usable answer and sets the window's modal result, which ends the wait.
 */
#include "setup/startup/terminal_language.h"

#include <optional>

#include "platform/forms/form_text.h"
#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "setup/interpreter/set_language_form.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

/// The window's result from the terminal.
int askLanguage(TSetLanguage& window, std::istream& in, std::ostream& out,
                const TerminalConvert& toTerminal, const TerminalConvert& fromTerminal) {
  // An empty converter passes the text through unchanged.
  auto shown = [&](const std::string& text) { return toTerminal ? toTerminal(text) : text; };
  out << shown("[" + window.caption() + "]") << "\n" << shown(platform::forms::describeForm(window));
  for (int i = 0; i < window.LangCombo.listCount(); ++i)
    out << "  " << i + 1 << ": " << shown(window.LangCombo.list(i)) << "\n";
  for (;;) {
    out << "A language's number, OK or CANCEL: " << std::flush;
    std::string line;
    if (!std::getline(in, line)) {
      out << "\n";
      return TSetLanguage::kResultCancel;
    }
    // Converted first, then trimmed and put in upper case, so " ok " counts as OK. Anything not
    // recognised below brings the prompt again.
    std::string answer = platform::text::upper(platform::text::trimmedLine(fromTerminal ? fromTerminal(line) : line));
    if (answer == "OK") return TSetLanguage::kResultOk;
    if (answer == "CANCEL") return TSetLanguage::kResultCancel;
    std::optional<std::int32_t> number = parseInteger(answer);
    if (number && *number >= 1 && *number <= window.LangCombo.listCount()) {
      // The list is shown from 1 but indexed from 0: answer 2 selects index 1.
      window.LangCombo.setListIndex(*number - 1);
      return TSetLanguage::kResultOk;
    }
  }
}

}  // namespace

void answerLanguageWindowOnTerminal(platform::forms::Desktop& desktop, std::istream& in,
                                    std::ostream& out, TerminalConvert toTerminal,
                                    TerminalConvert fromTerminal) {
  // The converters are copied into both lambdas, while the streams and the desktop are held by
  // reference.
  desktop.setShownObserver([&desktop, &in, &out, toTerminal, fromTerminal](platform::forms::Form& form) {
    auto* window = dynamic_cast<TSetLanguage*>(&form);
    if (!window || !window->isModal()) return;
    // Answered from inside the modal wait, as a user's click would be.
    desktop.loop().post([&desktop, &in, &out, toTerminal, fromTerminal] {
      // Looked up afresh when the task runs; if no language window is on top by then, nothing is
      // asked.
      auto* top = dynamic_cast<TSetLanguage*>(desktop.topModalForm());
      if (top) top->setModalResult(askLanguage(*top, in, out, toTerminal, fromTerminal));
    });
  });
}

}  // namespace setup
