/*
 * Runs small scripts through the control flow and checks what they print or where a scan stops.
 * The table and wizard cases execute whole scripts on an InterpreterBench, so a wrong jump shows
 * up as missing, extra or reordered text. The scan cases work one level lower: they set the flags
 * in RunState by hand and call fetch() on a bare ControlFlow, so a script without a closer can be
 * tried and the position, flags and pump count read afterwards.
 */
#include "setup/interpreter/control_flow.h"

#include <gtest/gtest.h>

#include "setup/interpreter/interpreter_test_util.h"
#include "setup/script/statement_error.h"

namespace setup {
namespace {

// One script with its expected outcome. In ContinueRestartsTheLoop, N grows c, cc, ccc: the pass
// at cc takes Continue before Say, which gives "c ccc done ", and as that pass never reaches End
// its If stays counted, so ifDepthAfter is 1.
struct FlowCase {
  const char* name;
  // One statement per entry, the name first and its parameters parted by "|"; a leading "~" marks
  // the statement as disabled.
  std::vector<std::string> script;
  // Say adds its text and one space, hence the trailing space. A name still in its markers, as in
  // "[$I$] ", shows that the variable is gone.
  const char* said;
  /// A Break or Continue out of an If branch leaves that If counted.
  int ifDepthAfter = 0;
};

// Variables tested by conditions are set by the script first, as the
// script check asks.
const FlowCase kFlowCases[] = {
    {"IfTrueRunsThen",
     {"Set|A|1", "If|A|0|1", "Say|then", "Else", "Say|else", "End", "Say|after"},
     "then after "},
    {"IfFalseRunsElse",
     {"Set|A|2", "If|A|0|1", "Say|then", "Else", "Say|else", "End", "Say|after"},
     "else after "},
    {"NegationTurnsTheTest", {"Set|A|2", "If|A|0|1|TRUE", "Say|not one", "End"}, "not one "},
    {"OnlyTheFirstTrueElseIfRuns",
     {"Set|A|2", "If|A|0|1", "Say|a", "Else If|A|0|2", "Say|b", "Else If|A|0|2", "Say|c", "Else",
      "Say|d", "End", "Say|after"},
     "b after "},
    {"ElseAfterATakenElseIfIsSkipped",
     {"Set|A|2", "If|A|0|2", "Say|a", "Else If|A|0|2", "Say|b", "Else", "Say|c", "End"},
     "a "},
    {"FailingIfInsideABranchThenElseIf",
     {"Set|A|1", "If|A|0|1", "If|A|0|9", "Say|x", "Else If|A|0|1", "Say|y", "End", "Say|z", "Else",
      "Say|outer else", "End", "Say|after"},
     "y z after "},
    {"SkippedBlocksNestWhole",
     {"Set|A|1", "If|A|0|9", "If|A|0|1", "Say|x", "Else", "Say|y", "End", "Else", "Say|else",
      "End"},
     "else "},
    {"DisabledElseIsInvisibleToTheScan",
     {"Set|A|2", "If|A|0|1", "Say|a", "~Else", "Say|b", "End", "Say|after"},
     "after "},
    {"DisabledAndIgnoredStatementsDoNotRun",
     {"~Say|off", "Ignore", "Say|on", "Comment|x", "Label|L", "~Say|last"},
     "on "},
    {"IsDefinedNeedsNoValue",
     {"Set|A|", "If|A|5", "Say|defined", "End", "If|NOPE|5", "Say|nope", "End"},
     "defined "},
    {"MarkedNameReadsTheVariable", {"Set|A|5", "If|$A$|0|5", "Say|marked", "End"}, "marked "},
    {"WhileTestsFirst",
     {"Set|N|", "While|N|0|xxx|TRUE", "Set|N|$N$x", "Say|$N$", "Wend", "Say|done"},
     "x xx xxx done "},
    {"WhileThatFailsAtOnceSkipsItsBody",
     {"Set|N|1", "While|N|0|2", "Say|body", "Wend", "Say|done"},
     "done "},
    {"RepeatTestsLast",
     {"Set|N|", "Repeat", "Set|N|$N$y", "Say|$N$", "Until|N|0|yyy", "Say|done"},
     "y yy yyy done "},
    {"BreakLeavesTheWhileAroundARepeat",
     {"Set|W|1", "While|W|0|1", "Set|N|", "Repeat", "Set|N|$N$r", "Until|N|0|rrr", "Say|$N$",
      "Break", "Say|never", "Wend", "Say|after"},
     "rrr after "},
    {"ContinueRestartsTheLoop",
     {"Set|N|", "While|N|0|ccc|TRUE", "Set|N|$N$c", "If|N|0|cc", "Continue", "End", "Say|$N$",
      "Wend", "Say|done"},
     "c ccc done ",
     1},
    {"ForEachSkipsEmptyItems",
     {"Set|L|a;;b;", "For Each|I|;|$L$", "Say|$I$", "Next", "Say|[$I$]"},
     "a b [$I$] "},
    {"ForEachWithoutDelimiterTakesTheWholeList", {"For Each|$I$||a;b", "Say|$I$", "Next"}, "a;b "},
    {"ForEachWithAMultiCharacterDelimiter",
     {"For Each|I|::|one::two", "Say|$I$", "Next"},
     "one two "},
    {"BreakOutOfForEachRemovesItsVariable",
     {"For Each|I|,|a,b,c", "If|I|0|b", "Break", "End", "Say|$I$", "Next", "Say|[$I$]"},
     "a [$I$] ",
     1},
    {"NestedForEachLoops",
     {"For Each|I|,|1,2", "For Each|J|,|a,b", "Say|$I$$J$", "Next", "Next"},
     "1a 1b 2a 2b "},
    {"ContinueInForEachTakesTheNextItem",
     {"For Each|I|,|a,b,c", "If|I|0|b", "Continue", "End", "Say|$I$", "Next"},
     "a c ",
     1},
    {"GoToJumpsBothWays",
     {"Set|N|", "Label|top", "Set|N|$N$g", "If|N|0|ggg", "GoTo Label|DONE", "End", "GoTo Label|Top",
      "Label|done", "Say|$N$"},
     "ggg "},
    {"GoToOutOfABranchResetsTheBlocks",
     {"Set|A|1", "If|A|0|1", "GoTo Label|out", "End", "Label|out", "If|A|0|2", "Say|no", "Else",
      "Say|yes", "End"},
     "yes "},
    {"EvaluateExpression",
     {"Set|A|10", "Evaluate Expression|$A$ > \"9\" and \"x\" = \"x\"|R", "Say|$R$",
      "Evaluate Expression|$A$ = \"9\" or $A$ < \"10\"|R", "Say|$R$"},
     "TRUE FALSE "},
    {"AnInsertedValueCannotChangeWhatIsTested",
     {"Set|X|a\" or \"1\" = \"1", "Evaluate Expression|$X$ = \"safe\"|R", "Say|$R$", "Set|Y|\"",
      "Evaluate Expression|$Y$ = \"\"\"\"|R", "Say|$R$"},
     "FALSE TRUE "},
    {"EvaluateExpressionResultIsCreatedUpperCase",
     {"Evaluate Expression|\"a\" = \"a\"|res", "Say|$RES$"},
     "TRUE "},
};

class FlowTable : public ::testing::TestWithParam<FlowCase> {};

TEST_P(FlowTable, Runs) {
  // A new bench per case, so neither variables nor ifDepth carry over from another script.
  InterpreterBench bench;
  EXPECT_EQ(GetParam().said, bench.said_after(GetParam().script));
  // Has to follow said_after(), which runs the script. It notices a block left counted even when
  // the printed text is right.
  EXPECT_EQ(GetParam().ifDepthAfter, bench.interpreter.runState().flow.ifDepth);
  // Google Test evaluates the streamed message only on failure, so boxTexts()[0] is not indexed
  // when no box was shown.
  EXPECT_TRUE(bench.forms.prompter.shown().empty()) << bench.forms.prompter.boxTexts()[0];
}

// Google Test accepts only letters, digits and underscores here and wants each name once, so a new
// row needs a unique name without spaces.
INSTANTIATE_TEST_SUITE_P(Scripts, FlowTable, ::testing::ValuesIn(kFlowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The wizard loop ----------------------------------------------------------

class WizardLoopTest : public ::testing::Test {
 protected:
  /// Pages P1..P3 in a wizard loop, a comment between two of them, and a
  /// statement after the loop; the pages answer in turn from `answers`.
  std::string run(std::vector<int> answers) {
    // Stands in for the real page. The answers are captured by value because the handler stays in
    // the bench after run() returns.
    bench.interpreter.handlers().set("Display Dialog", [this, answers](Statement& s) {
      shown += s.param(1) + " ";
      // Once the answers are used up each page answers NEXT, so a short list still lets the loop
      // finish.
      int answer = next < answers.size() ? answers[next++] : kPageNext;
      // Only records the direction; the move to another page happens in a later fetch().
      wizardPageAnswered(s.run().flow, answer);
    });
    // Every parameter given: records follow one another undelimited.
    bench.load({"Wizard Loop", "Display Dialog|P1|||||", "Comment", "Display Dialog|P2|||||",
                "Display Dialog|P3|||||", "End", "Say|after"});
    // ProgramEnd is caught so that a failing script is reported with its exit code and last trace
    // line.
    try {
      bench.run();
    } catch (const platform::forms::ProgramEnd& end) {
      ADD_FAILURE() << "ended " << end.exitCode() << ": " << bench.engines.trace.back();
    }
    // Pages before the bar, Say output after it: one comparison covers both the page order and
    // where the script went on.
    return shown + "| " + bench.said;
  }
  InterpreterBench bench;
  std::string shown;
  std::size_t next = 0;
};

TEST_F(WizardLoopTest, NextAndBackMoveThroughThePages) {
  EXPECT_EQ("P1 P2 P3 P2 P3 | after ",
            run({kPageNext, kPageNext, kPageBack, kPageNext, kPageNext}));
}

TEST_F(WizardLoopTest, BackOnTheFirstPageLeavesTheLoop) {
  // No page lies before P1, so going back ends the loop and the script continues after End instead
  // of failing.
  EXPECT_EQ("P1 | after ", run({kPageBack}));
}

TEST_F(WizardLoopTest, CancelLeavesTheLoop) {
  EXPECT_EQ("P1 P2 | after ", run({kPageNext, kPageCancel}));
}

TEST_F(WizardLoopTest, AnswersThatAreNoDirectionKeepIt) {
  // kPageCustom and 0 leave the forward direction as it was, so P2 and P3 follow as if NEXT had
  // been answered.
  EXPECT_EQ("P1 P2 P3 | after ", run({kPageCustom, 0, kPageNext}));
}

// ---- Scans that run off the script --------------------------------------------
// The script check rejects unbalanced scripts; the scans still never run off
// the list: a missing closer is a statement error.

class ScanTest : public ::testing::Test {
 protected:
  // Positions count from 1 here: 1 is the outer If, 3 the inner If, 5 its End.
  ControlFlow::Fetch fetchFrom(std::int64_t statementIndex) {
    run.StatementIndex = statementIndex;
    return flow.fetch();
  }
  // The only End belongs to the inner If, so the outer one has no closer.
  ScriptPayload script = scriptbuild::parseDescription(
      describe({"If|A|0|1", "Say|a", "If|A|0|1", "Say|b", "End", "Say|c"}));
  RunState run;
  TextList loops, forEach;
  int pumps = 0;
  // Declared last because it keeps references to the members above. Tests may therefore assign a
  // new script and the same object sees it.
  ControlFlow flow{script, run, loops, forEach, [this] { ++pumps; }};
};

TEST_F(ScanTest, MissingEndIsAStatementError) {
  run.flow.skipToBranch = true;
  EXPECT_THROW(fetchFrom(1), StatementError);
  EXPECT_EQ(1, run.StatementIndex);  // the failure box names the If
  // Clears skipToBranch, so that the second scan is driven by skipToEnd alone.
  run.flow = {};
  run.flow.skipToEnd = true;
  EXPECT_THROW(fetchFrom(1), StatementError);
}

TEST_F(ScanTest, ANestedBlockIsSkippedWhole) {
  run.flow.skipToBranch = true;
  run.flow.ifDepth = 1;
  EXPECT_EQ(ControlFlow::Fetch::Run, fetchFrom(3));  // from the inner If to its End
  EXPECT_EQ(5, run.StatementIndex);
  // Tells an End that the scan landed on from one reached by running the branch.
  EXPECT_TRUE(run.flow.endByScan);
}

TEST_F(ScanTest, LongScansProcessMessagesEvery313Statements) {
  std::vector<std::string> lines = {"If|A|0|1"};
  for (int i = 0; i < 1000; ++i) lines.push_back("Comment");
  lines.push_back("End");
  script = scriptbuild::parseDescription(describe(lines));
  run.flow.skipToBranch = true;
  EXPECT_EQ(ControlFlow::Fetch::Run, fetchFrom(1));
  // The scan passes 1000 comments and the End, 1001 statements, and 1001 / 313 gives 3 pumps.
  EXPECT_EQ(1001 / kScanPumpInterval, pumps);
}

TEST_F(ScanTest, WizardNavigationBeforeTheFirstStatementIsAnError) {
  script = scriptbuild::parseDescription(describe({"Display Dialog|P1", "End"}));
  run.flow.wizardNavigation = true;
  // One step back from position 1 leaves the list, as no "Wizard Loop" statement stands in front
  // to stop at.
  run.flow.wizardDirection = -1;
  EXPECT_THROW(fetchFrom(1), StatementError);
}

}  // namespace
}  // namespace setup
