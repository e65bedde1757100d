/*
 * Gives a statement's handler access to its record and to the run. The constructor looks up the
 * name and GUID by index, and parameters are then read from the script through the GUID. Reads go
 * from the raw parameter to a translated, expanded or normalised text, and results go back through
 * the variables. Failures that concern the statement are thrown as StatementError.
 */
#include "setup/interpreter/statement.h"

#include "platform/text/casefold.h"
#include "setup/interpreter/run_state.h"
#include "setup/script/engine_globals.h"
#include "setup/script/statement_data.h"
#include "setup/script/statement_error.h"
#include "setup/variables/script_variables.h"

namespace setup {

Statement::Statement(const InterpreterParts& parts, RunState& run, std::size_t index)
    : parts_(parts),
      run_(run),
      index_(index),
      name_(parts.globals.script.statementNames.lineOr(static_cast<long long>(index))),
      guid_(parts.globals.script.statementGuids.lineOr(static_cast<long long>(index))) {}

ScriptVariables& Statement::variables() const {
  return parts_.globals.variables;
}

std::string Statement::param(int n) const {
  return GetStatementParam(parts_.globals.script, guid_, n);
}

std::string Statement::text(int n, int k) const {
  std::string value = param(n);
  // With no current language the stored text is returned and the translations are not consulted.
  if (run_.currentLanguage.empty()) return value;
  return LocalizeParam(parts_.globals.translations, parts_.globals.script.buildConstants, value,
                       guid_, k);
}

std::string Statement::expanded(int n) const {
  return expandedText(n, param(n));
}

std::string Statement::path(int n) const {
  return pathText(n, param(n));
}

// Turns the expansion's own bound error into a StatementError that names the parameter, so a
// failure in parameter 3 starts with "Parameter 3: ".
std::string Statement::expandedText(int n, std::string_view text) const {
  try {
    return variables().ExpandVariablesWhole(text);
  } catch (const ExpansionBoundError& e) {
    throw StatementError("Parameter " + std::to_string(n) + ": " + e.what());
  }
}

std::string Statement::pathText(int n, std::string_view text) const {
  try {
    return variables().NormalizePathWhole(text);
  } catch (const ExpansionBoundError& e) {
    throw StatementError("Parameter " + std::to_string(n) + ": " + e.what());
  }
}

void Statement::checkResultLength(std::size_t length) const {
  // A result of exactly kMaxExpandedLength bytes still passes.
  if (length > kMaxExpandedLength) {
    throw StatementError(
        "The result is " + std::to_string(length) + " bytes long, past the bound of " +
        std::to_string(kMaxExpandedLength / (1024 * 1024)) + " MiB of a variable's value");
  }
}

std::string Statement::defineResult(int resultParam) {
  std::string target = param(resultParam);
  if (target.empty()) return target;
  ScriptVariables& vars = variables();
  // An existing variable keeps its value here. Only the definition uses the upper-cased name; the
  // caller gets the name as written.
  if (!vars.VariableDefined(target))
    vars.DefineVariable(platform::text::upper(target), "", actionContext());
  return target;
}

void Statement::storeResult(int resultParam, std::string_view value) {
  if (param(resultParam).empty()) return;
  // Checked before defineResult, so a result that is too long throws without leaving a new empty
  // variable behind. With no result parameter the value is dropped above, whatever its length.
  checkResultLength(value.size());
  std::string target = defineResult(resultParam);
  variables().SetVariable(target, value, actionContext());
}

std::string Statement::assignedVariable(std::string_view nameText) {
  std::string name(nameText);
  // "$NAME$" becomes "NAME", since the next "$" after the first is the last character. "$A$B$"
  // stays as it is, because its second "$" is at index 2 and not 4. "$$" gives an empty name,
  // which is returned without defining anything.
  if (name.size() >= 2 && name.front() == '$' && name.find('$', 1) == name.size() - 1)
    name = name.substr(1, name.size() - 2);
  ScriptVariables& vars = variables();
  if (!name.empty() && !vars.VariableDefined(name))
    vars.DefineVariable(platform::text::upper(name), "", actionContext());
  return name;
}

void Statement::leaveLoop() {
  // Only raises the flag; the handler that calls this still runs on to its own return.
  run_.loopLeft = true;
}

}  // namespace setup
