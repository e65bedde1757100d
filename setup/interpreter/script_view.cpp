/*
 * Gives the wizard its view of the running script. The variable calls are passed straight to the
 * variables in the shared globals, so a value the wizard sets is the one the script reads next.
 * The caption comes from state stored here by setCaption, and messages and translations are looked
 * up afresh on each call.
 */
#include "setup/interpreter/script_view.h"

#include "platform/text/casefold.h"

namespace setup {

std::string ScriptView::GetVariable(std::string_view name) const {
  return globals_.variables.GetVariable(name);
}

bool ScriptView::VariableDefined(std::string_view name) const {
  return globals_.variables.VariableDefined(name);
}

void ScriptView::SetVariable(std::string_view name, std::string_view value,
                             std::string_view context) {
  globals_.variables.SetVariable(name, value, context);
}

void ScriptView::DefineVariable(std::string_view name, std::string_view value,
                                std::string_view context) {
  globals_.variables.DefineVariable(name, value, context);
}

std::string ScriptView::ExpandVariables(std::string_view text) const {
  return globals_.variables.ExpandVariables(text);
}

std::string ScriptView::NormalizePath(std::string_view path) const {
  return globals_.variables.NormalizePath(path);
}

bool ScriptView::silentMode() const {
  return globals_.variables.silentMode();
}

// Searches backwards from the English default to its message number, then returns the current text
// of that number. For example, "Select Setup Language" is found as 89 and gives
// messages_.text(89). A text that matches no default comes back unchanged.
std::string ScriptView::runtimeMessage(std::string_view englishText) const {
  for (int n = 1; n <= kRuntimeMessageCount; ++n) {
    if (isRuntimeMessage(n) && defaultRuntimeMessage(n) == englishText) return messages_.text(n);
  }
  return std::string(englishText);
}

std::string ScriptView::wizardCaption() const {
  return WizardCaption(title_, titleOnly_);
}

void ScriptView::setCaption(std::string title, bool titleOnly) {
  title_ = std::move(title);
  titleOnly_ = titleOnly;
}

std::optional<std::string> ScriptView::findTranslation(std::string_view pageFile,
                                                       std::string_view controlName) const {
  const TranslationLists& lists = globals_.translations;
  // The lists run in parallel by index. Stopping at the shorter of the two keeps both at() calls
  // in range, and the first match wins.
  for (std::size_t i = 0; i < lists.keys.size() && i < lists.scopes.size(); ++i) {
    if (platform::text::equalsNoCaseAscii(lists.scopes.at(i), pageFile) &&
        platform::text::equalsNoCaseAscii(lists.keys.at(i), controlName)) {
      return lists.translatedTexts.lineOr(static_cast<long long>(i));
    }
  }
  return std::nullopt;
}

}  // namespace setup
