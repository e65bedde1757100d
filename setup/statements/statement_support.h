#pragma once
// What several statement families share: parameter readings on top of
// Statement's own (param, text, expanded, path), and the error guard of the
// statements that end silently when something fails.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "platform/forms/prompter.h"
#include "platform/text/casefold.h"

#include "setup/interpreter/statement.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {

/// Parameter n translated (as the statement's k-th translatable text),
/// then expanded.
inline std::string localizedExpanded(const Statement& s, int n, int k) {
  return s.expandedText(n, s.text(n, k));
}
/// Parameter n translated, then normalised as a path.
inline std::string localizedPath(const Statement& s, int n, int k) {
  return s.pathText(n, s.text(n, k));
}
/// Parameter n normalised as a path and read as a flag (TextToBool).
inline bool pathFlag(const Statement& s, int n) {
  return TextToBool(s.path(n));
}
/// A text read as a whole number; throws ConversionError when it is none.
inline std::int32_t wholeNumber(const std::string& text) {
  std::optional<std::int32_t> value = parseInteger(text);
  if (!value) throw ConversionError(text);
  return *value;
}

/// The name a query's result parameter n gives: the text between its "$"
/// marks, else the parameter as written, upper-cased ("" when empty).
inline std::string markedResultName(const Statement& s, int n) {
  std::string target = s.param(n);
  std::string name = StripVariableMarks(target);
  return platform::text::upper(name.empty() ? target : name);
}

/// The define rule of the query statements: `value` stored through
/// DefineVariable (context "<name> Action") under markedResultName;
/// nothing when the parameter is empty.
inline void storeDefinedResult(Statement& s, int n, std::string_view value) {
  std::string name = markedResultName(s, n);
  if (!name.empty()) s.variables().DefineVariable(name, value, s.actionContext());
}

/// The first half of the result convention, for the statements whose
/// result variable exists even when they fail later: the variable named by
/// parameter n, when undefined, is defined empty under its upper-cased name.
inline void defineResultVariable(Statement& s, int n) {
  std::string target = s.param(n);
  ScriptVariables& vars = s.variables();
  if (!target.empty() && !vars.VariableDefined(target))
    vars.DefineVariable(platform::text::upper(target), "", s.actionContext());
}

/// A text split at its first "|": the text before and the text after (""
/// without a "|"), as the parameters that carry a value and an option are.
inline std::pair<std::string, std::string> splitAtFirstBar(const std::string& text) {
  std::size_t bar = text.find('|');
  if (bar == std::string::npos) return {text, {}};
  return {text.substr(0, bar), text.substr(bar + 1)};
}

/// Runs `work` inside the error guard of a statement that reports nothing:
/// an error (a std::exception) ends the work silently; a test's unanswered
/// box goes on. True when the work ran to its end.
template <typename Work>
bool runGuarded(Work&& work) {
  try {
    work();
    return true;
  } catch (const platform::forms::UnansweredPrompt&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace setup
