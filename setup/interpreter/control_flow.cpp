#include "setup/interpreter/control_flow.h"

#include <algorithm>
#include <vector>

#include "platform/text/casefold.h"
#include "setup/interpreter/condition.h"
#include "setup/interpreter/wizard_port.h"
#include "setup/script/script_payload.h"
#include "setup/script/statement_error.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

constexpr std::string_view kIf = "If";
constexpr std::string_view kElse = "Else";
constexpr std::string_view kElseIf = "Else If";
constexpr std::string_view kEnd = "End";
constexpr std::string_view kWhile = "While";
constexpr std::string_view kWend = "Wend";
constexpr std::string_view kRepeat = "Repeat";
constexpr std::string_view kUntil = "Until";
constexpr std::string_view kForEach = "For Each";
constexpr std::string_view kNext = "Next";
constexpr std::string_view kWizardLoop = "Wizard Loop";
constexpr std::string_view kDisplayDialog = "Display Dialog";
constexpr std::string_view kForEachContext = "For Each Action";

/// The loops: opener and closer.
struct LoopPair {
  std::string_view opener;
  std::string_view closer;
};
constexpr LoopPair kLoops[] = {{kWhile, kWend}, {kRepeat, kUntil}, {kForEach, kNext}};

std::string_view closerOf(std::string_view opener) {
  for (const LoopPair& p : kLoops) {
    if (p.opener == opener) return p.closer;
  }
  return {};
}

std::string_view openerOf(std::string_view closer) {
  for (const LoopPair& p : kLoops) {
    if (p.closer == closer) return p.opener;
  }
  return {};
}

std::string quoted(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

}  // namespace

void wizardPageAnswered(ControlFlowState& flow, int pageResult) {
  if (pageResult == kPageCancel) flow.wizardDirection = 0;
  if (pageResult == kPageNext) flow.wizardDirection = 1;
  if (pageResult == kPageBack) flow.wizardDirection = -1;
}

ControlFlow::ControlFlow(const ScriptPayload& script, RunState& run, TextList& loopStack,
                         TextList& forEachStates, std::function<void()> pumpMessages)
    : script_(script),
      run_(run),
      loopStack_(loopStack),
      forEachStates_(forEachStates),
      pumpMessages_(std::move(pumpMessages)) {}

void ControlFlow::reset() {
  run_.flow = ControlFlowState{};
}

const std::string& ControlFlow::nameAt(std::int64_t index) const {
  return script_.statementNames.at(static_cast<std::size_t>(index));
}

bool ControlFlow::active(std::int64_t index) const {
  return script_.statementFlags.lineOr(index) != kDisabledFlag && nameAt(index) != "Ignore";
}

void ControlFlow::scanned() {
  if (++scannedSincePump_ < kScanPumpInterval) return;
  scannedSincePump_ = 0;
  if (pumpMessages_) pumpMessages_();
}

// ---- Fetch ------------------------------------------------------------------

void ControlFlow::advance() {
  auto count = static_cast<std::int64_t>(script_.statementCount());
  ++run_.StatementIndex;
  while (run_.StatementIndex < count && !active(run_.StatementIndex - 1)) ++run_.StatementIndex;
}

ControlFlow::Fetch ControlFlow::fetch() {
  if (run_.flow.wizardNavigation) return navigateWizard();
  if (run_.flow.skipToBranch) return branchScan(false);
  if (run_.flow.skipToEnd) return branchScan(true);
  advance();
  if (run_.StatementIndex > static_cast<std::int64_t>(script_.statementCount()))
    return Fetch::ScriptEnds;
  if (script_.statementFlags.lineOr(current()) == kDisabledFlag) return Fetch::TurnEnds;
  return Fetch::Run;
}

ControlFlow::Fetch ControlFlow::branchScan(bool toEndOnly) {
  ControlFlowState& flow = run_.flow;
  const std::int64_t from = current();
  auto count = static_cast<std::int64_t>(script_.statementCount());
  int nesting = 0;
  for (std::int64_t i = from + 1;; ++i) {
    if (i >= count) {
      throw StatementError("Missing " + quoted(kEnd) + " for " + quoted(nameAt(from)));
    }
    scanned();
    if (!active(i)) continue;
    const std::string& name = nameAt(i);
    if (name == kIf || name == kWizardLoop) {
      ++nesting;
    } else if (name == kEnd) {
      if (nesting > 0) {
        --nesting;
        continue;
      }
      flow.skipToBranch = flow.skipToEnd = false;
      flow.endByScan = true;
      run_.StatementIndex = i + 1;
      return Fetch::Run;
    } else if (nesting == 0 && !toEndOnly && (name == kElse || name == kElseIf)) {
      flow.skipToBranch = false;
      run_.StatementIndex = i + 1;
      if (name == kElse) return fetch();  // the statement after it
      flow.ifDepth = std::max(0, flow.ifDepth - 1);
      flow.elseIfByScan = true;
      return Fetch::Run;
    }
  }
}

ControlFlow::Fetch ControlFlow::navigateWizard() {
  ControlFlowState& flow = run_.flow;
  auto count = static_cast<std::int64_t>(script_.statementCount());
  int direction = flow.wizardDirection == 0 ? 1 : flow.wizardDirection;
  bool toEnd = flow.wizardDirection == 0;
  std::int64_t i = current();
  for (;;) {
    i += direction;
    if (i < 0 || i >= count) {
      throw StatementError("Missing " + quoted(toEnd || direction > 0 ? kEnd : kWizardLoop) +
                           " of a " + quoted(kWizardLoop));
    }
    scanned();
    if (!active(i)) continue;
    const std::string& name = nameAt(i);
    if (name == kDisplayDialog && !toEnd) {
      run_.StatementIndex = i + 1;
      return Fetch::Run;
    }
    if (name == kWizardLoop && !toEnd) {
      // Back past the first page: out of the loop through its End.
      toEnd = true;
      direction = 1;
      continue;
    }
    if (name == kEnd) {
      flow.wizardNavigation = false;
      flow.leftWizardLoop = true;
      run_.StatementIndex = i + 1;
      return Fetch::Run;
    }
  }
}

// ---- Loops ------------------------------------------------------------------

std::int64_t ControlFlow::findLoopMatch(std::int64_t from, std::string_view target, int direction) {
  auto count = static_cast<std::int64_t>(script_.statementCount());
  // What the scan looks for, innermost last: a nested loop is stepped over
  // whole by looking for its own closer (forwards) or opener (backwards).
  std::vector<std::string_view> wanted{target};
  for (std::int64_t i = from + direction;; i += direction) {
    if (i < 0 || i >= count) {
      throw StatementError("Missing " + quoted(target) + " for " + quoted(nameAt(from)));
    }
    scanned();
    if (script_.statementFlags.lineOr(i) == kDisabledFlag) continue;
    const std::string& name = nameAt(i);
    if (name == wanted.back()) {
      wanted.pop_back();
      if (wanted.empty()) return i;
    } else if (direction > 0 && !closerOf(name).empty()) {
      wanted.push_back(closerOf(name));
    } else if (direction < 0 && !openerOf(name).empty()) {
      wanted.push_back(openerOf(name));
    }
  }
}

// ---- Statements -------------------------------------------------------------

void ControlFlow::run(Statement& statement) {
  ControlFlowState& flow = run_.flow;
  const std::string& name = statement.name();
  bool endsABlock = false;
  auto popLoop = [&] {
    if (loopStack_.empty()) throw StatementError(quoted(name) + " without an open loop");
    loopStack_.erase(loopStack_.size() - 1);
  };
  if (name == kEnd) {
    if (flow.endByScan) {
      flow.ifDepth = std::max(0, flow.ifDepth - 1);
      flow.endByScan = false;
      endsABlock = true;
    } else if (flow.ifDepth >= 1 && !flow.leftWizardLoop) {
      --flow.ifDepth;
      endsABlock = true;
    }
  } else if (name == kElse) {
    flow.skipToEnd = true;
    endsABlock = true;
  } else if (name == kElseIf && !flow.elseIfByScan && flow.ifDepth >= 1 && !flow.leftWizardLoop) {
    flow.skipToEnd = true;  // the branch that ran is complete
    endsABlock = true;
  } else if (name == kIf || name == kElseIf) {
    runIf(statement);
  } else if (name == kWhile) {
    if (conditionHolds(statement)) {
      loopStack_.add(std::string(kWhile));
    } else {
      resumeAfter(findLoopMatch(current(), kWend, 1));
    }
  } else if (name == kWend) {
    popLoop();
    resumeAt(findLoopMatch(current(), kWhile, -1));
  } else if (name == kRepeat) {
    loopStack_.add(std::string(kRepeat));
  } else if (name == kUntil) {
    popLoop();
    if (!conditionHolds(statement)) resumeAt(findLoopMatch(current(), kRepeat, -1));
  } else if (name == kForEach) {
    runForEach(statement);
  } else if (name == kNext) {
    resumeAt(findLoopMatch(current(), kForEach, -1));
  } else if (name == "Break") {
    runBreak(statement);
  } else if (name == "Continue") {
    runContinue(statement);
  } else if (name == "GoTo Label") {
    runGoTo(statement);
  } else if (name == kWizardLoop) {
    flow.wizardNavigation = true;
    flow.wizardDirection = 1;
  } else if (name == "Evaluate Expression") {
    runEvaluateExpression(statement);
  }
  if (!endsABlock) flow.leftWizardLoop = false;
}

bool ControlFlow::conditionHolds(Statement& statement) {
  ScriptVariables& vars = statement.variables();
  std::string variable = statement.text(1, 1);
  std::string value = statement.text(3, 2);
  std::string op = statement.param(2);
  if (op == "5") return vars.VariableDefined(variable) != TextToBool(statement.param(4));
  std::string name = StripVariableMarks(variable);
  std::string left = statement.expandedText(1, vars.GetVariable(name.empty() ? variable : name));
  bool result = compareByOperator(op, left, statement.expandedText(3, value));
  return result != TextToBool(statement.param(4));
}

void ControlFlow::runIf(Statement& statement) {
  ControlFlowState& flow = run_.flow;
  flow.elseIfByScan = false;
  ++flow.ifDepth;
  if (!conditionHolds(statement)) flow.skipToBranch = true;
}

void ControlFlow::runForEach(Statement& statement) {
  ScriptVariables& vars = statement.variables();
  std::string variable = StripVariableMarks(statement.param(1));
  if (variable.empty()) variable = statement.param(1);
  // The innermost pass of this variable; the names stand at every third line.
  std::optional<std::size_t> at;
  for (std::size_t t = 0; t + 2 < forEachStates_.size(); t += 3) {
    if (platform::text::equalsNoCase(forEachStates_.at(t), variable)) at = t;
  }
  if (!at) {
    loopStack_.add(std::string(kForEach));
    at = forEachStates_.size();
    forEachStates_.add(variable);
    forEachStates_.add(statement.expanded(3));
    forEachStates_.add(statement.expanded(2));
  }
  std::string rest = forEachStates_.at(*at + 1);
  const std::string delimiter = forEachStates_.at(*at + 2);
  std::string item;
  if (!delimiter.empty()) {
    while (rest.compare(0, delimiter.size(), delimiter) == 0) rest.erase(0, delimiter.size());
  }
  std::size_t found = delimiter.empty() ? std::string::npos : rest.find(delimiter);
  if (found != std::string::npos) {
    item = rest.substr(0, found);
    rest.erase(0, found + delimiter.size());
  } else {
    // The last item; the delimiter left in its place makes the next pass empty.
    item = rest;
    rest = delimiter;
  }
  forEachStates_.set(*at + 1, rest);
  if (!item.empty()) {
    vars.SetVariable(variable, item, kForEachContext);
    return;
  }
  resumeAfter(findLoopMatch(current(), kNext, 1));
  loopStack_.erase(loopStack_.size() - 1);
  for (int line = 0; line < 3; ++line) forEachStates_.erase(forEachStates_.size() - 1);
  vars.RemoveVariable(variable);
}

void ControlFlow::runBreak(Statement& statement) {
  if (loopStack_.empty()) throw StatementError("\"Break\" outside a loop");
  const std::string innermost = loopStack_.at(loopStack_.size() - 1);
  std::int64_t closer = findLoopMatch(current(), closerOf(innermost), 1);
  if (innermost == kForEach && forEachStates_.size() >= 3) {
    statement.variables().RemoveVariable(forEachStates_.at(forEachStates_.size() - 3));
    for (int line = 0; line < 3; ++line) forEachStates_.erase(forEachStates_.size() - 1);
  }
  loopStack_.erase(loopStack_.size() - 1);
  resumeAfter(closer);
}

void ControlFlow::runContinue(Statement& statement) {
  if (loopStack_.empty()) throw StatementError("\"Continue\" outside a loop");
  const std::string innermost = loopStack_.at(loopStack_.size() - 1);
  std::int64_t opener = findLoopMatch(current(), innermost, -1);
  // A While or Repeat pushes itself again when it runs; a For Each does not.
  if (innermost == kWhile || innermost == kRepeat) loopStack_.erase(loopStack_.size() - 1);
  resumeAt(opener);
}

void ControlFlow::runGoTo(Statement& statement) {
  std::string label = statement.param(1);
  const TextList& table = run_.LabelTable;
  // Names stand at even positions; an index line never counts as a name.
  for (std::size_t i = 0; i + 1 < table.size(); i += 2) {
    if (!platform::text::equalsNoCase(table.at(i), label)) continue;
    std::optional<std::int32_t> index = parseInteger(table.at(i + 1));
    if (!index) break;
    run_.StatementIndex = *index;
    reset();
    return;
  }
  throw StatementError("Label not found: " + label);
}

void ControlFlow::runEvaluateExpression(Statement& statement) {
  ScriptVariables& vars = statement.variables();
  std::string target = statement.param(2);
  // Defined before the expression is expanded, so that it may refer to it.
  if (!target.empty() && !vars.VariableDefined(target)) {
    vars.DefineVariable(platform::text::upper(target), "", statement.actionContext());
  }
  std::string expression;
  try {
    expression = vars.ExpandVariablesQuotedWhole(statement.param(1));
  } catch (const ExpansionBoundError& e) {
    throw StatementError(std::string("Parameter 1: ") + e.what());
  }
  std::string result = EvaluateCondition(expression);
  statement.storeResult(2, result);
}

}  // namespace setup
