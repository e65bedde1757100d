#pragma once
// The native engine's settings, script variables read afresh at every call;
// each comparison is over the whole value, ignoring case.

#include "setup/variables/script_variables.h"

namespace setup {

/// `IsNativeEngine`: NATIVE_ENGINE is "TRUE".
bool IsNativeEngine(const ScriptVariables& variables);
/// `IsDelayUntilApplyChanges`: DELAYUNTIL_APPLYCHANGES is "TRUE".
bool IsDelayUntilApplyChanges(const ScriptVariables& variables);
/// `IsNativeRollbackEnabled`: NATIVE_ROLLBACK is anything but "FALSE" (empty
/// and undefined count as enabled).
bool IsNativeRollbackEnabled(const ScriptVariables& variables);

/// `GetErrorMode`: NATIVE_ERROR "ABORT", "RETRY", "IGNORE"; anything else asks.
enum class NativeErrorMode { Abort, Retry, Ignore, Prompt };
NativeErrorMode GetErrorMode(const ScriptVariables& variables);

/// `GetOverwriteMode`: NATIVE_OVERWRITE "ALWAYS", "NEVER"; anything else
/// compares versions and asks. `older` (NATIVE_OVERWRITE_OLDER is "TRUE") is
/// read with it and does not depend on it.
enum class NativeOverwriteKind { Always, Never, Prompt };
struct NativeOverwriteMode {
  bool older = false;
  NativeOverwriteKind kind = NativeOverwriteKind::Prompt;
  bool operator==(const NativeOverwriteMode&) const = default;
};
NativeOverwriteMode GetOverwriteMode(const ScriptVariables& variables);

}  // namespace setup
