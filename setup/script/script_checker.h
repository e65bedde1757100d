#pragma once
// `CheckScript`: the checks a script passes before it runs: the product and
// revision codes (GUIDs), block nesting
// and counts, labels, persisted variables, the parameters that name
// variables, and the content of wizard loops. It also fills the label list
// and `StatementStates` that the interpreter uses while it runs.
//
// The check runs on the script variables, which it empties first and leaves
// holding its own definitions; the interpreter empties them again after a
// successful check. It raises nothing: every failure is a result.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "setup/script/script_payload.h"
#include "setup/script/text_list.h"
#include "setup/variables/script_variables.h"

namespace setup {

/// The script is good.
inline constexpr std::int64_t kScriptGood = -1;
/// The block counts do not balance; no statement index (0x7FFFFFFC).
inline constexpr std::int64_t kBlockCountsUnbalanced = 2147483644;
/// The product code (payload item 5) or the revision code (item 18) is not
/// a GUID in braces; no statement index (0x7FFFFFFD). Folder and file names
/// are made from both, so a run never starts without them.
inline constexpr std::int64_t kCodeNotAGuid = 2147483645;
/// The statement lists do not match: fewer or more statement GUIDs than
/// statements, or parameter records that do not start with a statement's
/// GUID; no statement index (0x7FFFFFFE).
inline constexpr std::int64_t kStatementListsMismatch = 2147483646;
inline constexpr std::string_view kScriptGoodMessage = "Script compiled successfully";
/// The context of the checker's variable definitions.
inline constexpr std::string_view kCompilationContext = "Compilation";

/// kScriptGood, the 0-based index of the first statement that fails,
/// kBlockCountsUnbalanced, kCodeNotAGuid or kStatementListsMismatch; with
/// the message.
struct CheckResult {
  std::int64_t result = kScriptGood;
  std::string message{kScriptGoodMessage};
  bool operator==(const CheckResult&) const = default;
};

/// `IsValidCondition` of the condition evaluator: whether an "Evaluate
/// Expression" text is a valid condition.
using ConditionValidator = std::function<bool(std::string_view expression)>;

/// How many parameters a statement of this name reads (its record must hold
/// at least that many lines), or nothing when that is not known.
using ParameterCount = std::function<std::optional<int>(std::string_view statementName)>;

/// What the check fills besides the variables.
struct CheckOutputs {
  TextList& labels;           // upper-cased "Label" names
  TextList& statementStates;  // "SKIP", or "FALSE" for statements that change the system
};

/// Checks the statements of `script` (names, GUIDs, flags, parameter
/// records). Statement names are compared exactly. Before every other pass
/// the records are checked against the statements, so that no statement
/// reads a parameter that is not its own: one GUID per statement, each
/// given once and none empty; the records start with a statement's GUID,
/// each statement's record stands once, and it holds at least the
/// `parameterCount` of its statement (a statement that reads parameters
/// has a record).
CheckResult CheckScript(const ScriptPayload& script, ScriptVariables& variables,
                        CheckOutputs outputs, const ConditionValidator& isValidCondition,
                        const ParameterCount& parameterCount = {});

}  // namespace setup
