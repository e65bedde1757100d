#pragma once
// The control flow of the install script. A script has no nested syntax:
// it is a flat list of statements, and blocks are formed by keyword
// statements that are matched at run time by scanning the list:
// - "If" / "Else If" / "Else" / "End", blocks that nest; exactly one branch
//   of a chain runs;
// - loops "While" ... "Wend", "Repeat" ... "Until" and "For Each" ... "Next",
//   with "Break" and "Continue" for the innermost one;
// - "GoTo Label" to a "Label" statement;
// - "Wizard Loop" ... "End": the pages ("Display Dialog") between them run
//   one after the other, forwards or backwards by each page's answer;
// - "Evaluate Expression", the condition language (condition.h).
// Scans see active statements only: a disabled statement (flag "C") or one
// named "Ignore" is invisible to them. A scan that runs off either end of the
// script, "Break" or "Continue" outside a loop, and a missing label are
// statement errors.
// Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "setup/interpreter/run_state.h"
#include "setup/interpreter/statement.h"

namespace setup {

struct ScriptPayload;

/// Scans process pending window messages once every this many statements,
/// so that a long skip keeps the page responsive.
inline constexpr int kScanPumpInterval = 313;

/// The answer of a page run inside a wizard loop sets the navigation's
/// direction: CANCEL (2) 0, NEXT (6) +1, BACK (7) -1; other answers keep it.
void wizardPageAnswered(ControlFlowState& flow, int pageResult);

class ControlFlow {
 public:
  /// What the turn's fetch found.
  enum class Fetch {
    Run,         // run the statement at run.StatementIndex
    TurnEnds,    // the statement there is disabled: nothing runs this turn
    ScriptEnds,  // past the last statement: the loop's normal exit
  };

  /// Everything must outlive the object. `loopStack` is `LoopStack`,
  /// `forEachStates` holds `ForEachStates` as triples of lines (variable,
  /// remaining list, delimiter). `pumpMessages` handles pending window
  /// messages.
  ControlFlow(const ScriptPayload& script, RunState& run, TextList& loopStack,
              TextList& forEachStates, std::function<void()> pumpMessages);

  /// Clears the block and navigation state (IfDepth 0, no skip, no
  /// navigation).
  void reset();
  /// Finds the statement of this turn and sets run.StatementIndex to it: a
  /// pending skip or the wizard navigation positions it, otherwise the next
  /// active statement. Throws StatementError when a scan runs off the script.
  Fetch fetch();
  /// Runs a statement of kind ControlFlow.
  void run(Statement& statement);
  /// Any other statement ran: it ends what a left wizard loop still owes.
  void otherStatementRan() { run_.flow.leftWizardLoop = false; }

 private:
  bool active(std::int64_t index) const;
  const std::string& nameAt(std::int64_t index) const;
  void scanned();
  void advance();
  /// `positionPending` parts of fetch(); each returns the fetch result.
  Fetch branchScan(bool toEndOnly);
  Fetch navigateWizard();

  bool conditionHolds(Statement& statement);
  void runIf(Statement& statement);
  void runEnd();
  void runForEach(Statement& statement);
  void runBreak(Statement& statement);
  void runContinue(Statement& statement);
  void runGoTo(Statement& statement);
  void runEvaluateExpression(Statement& statement);

  /// `LoopNavigate`: the 0-based position of `target`, found from `from` in
  /// `direction`, stepping over nested loops whole.
  std::int64_t findLoopMatch(std::int64_t from, std::string_view target, int direction);
  void resumeAfter(std::int64_t index) { run_.StatementIndex = index + 1; }
  void resumeAt(std::int64_t index) { run_.StatementIndex = index; }
  std::int64_t current() const { return run_.StatementIndex - 1; }

  const ScriptPayload& script_;
  RunState& run_;
  TextList& loopStack_;
  TextList& forEachStates_;
  std::function<void()> pumpMessages_;
  int scannedSincePump_ = 0;
};

}  // namespace setup
