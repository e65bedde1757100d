/*
 * Answers questions about the native engine by comparing script variables with fixed words at the
 * moment of the call. Nothing is cached, so a script can change a setting between two calls, and
 * unrecognised values fall to a default instead of raising an error.
 */
#include "setup/variables/native_settings.h"

#include "platform/text/casefold.h"
#include "setup/variables/value_text.h"

namespace setup {

namespace {

bool variableIs(const ScriptVariables& variables, std::string_view name, std::string_view value) {
  return platform::text::equalsNoCase(variables.GetVariable(name), value);
}

}  // namespace

bool IsNativeEngine(const ScriptVariables& variables) {
  return variableIs(variables, "NATIVE_ENGINE", kTrueText);
}

bool IsDelayUntilApplyChanges(const ScriptVariables& variables) {
  return variableIs(variables, "DELAYUNTIL_APPLYCHANGES", kTrueText);
}

bool IsNativeRollbackEnabled(const ScriptVariables& variables) {
  // Tests for FALSE and not for TRUE, so an unrecognised value such as "no" leaves rollback on,
  // while the two switches above stay off for it.
  return !variableIs(variables, "NATIVE_ROLLBACK", kFalseText);
}

NativeErrorMode GetErrorMode(const ScriptVariables& variables) {
  if (variableIs(variables, "NATIVE_ERROR", "ABORT")) return NativeErrorMode::Abort;
  if (variableIs(variables, "NATIVE_ERROR", "RETRY")) return NativeErrorMode::Retry;
  if (variableIs(variables, "NATIVE_ERROR", "IGNORE")) return NativeErrorMode::Ignore;
  return NativeErrorMode::Prompt;
}

NativeOverwriteMode GetOverwriteMode(const ScriptVariables& variables) {
  // The member defaults already mean Prompt, so other values need no branch.
  NativeOverwriteMode mode;
  mode.older = variableIs(variables, "NATIVE_OVERWRITE_OLDER", kTrueText);
  if (variableIs(variables, "NATIVE_OVERWRITE", "ALWAYS")) {
    mode.kind = NativeOverwriteKind::Always;
  } else if (variableIs(variables, "NATIVE_OVERWRITE", "NEVER")) {
    mode.kind = NativeOverwriteKind::Never;
  }
  return mode;
}

}  // namespace setup
