/*
 * Runs `CheckScript` on small scripts built in memory and compares the result code and the full
 * message with what is expected. `makeScript` turns a short list of statements into a payload
 * whose names, GUIDs, flags and parameter records fit together; the table of cases goes through it
 * unchanged, while the record and code tests spoil one part of the payload first. The fixture
 * holds the variables, labels and states that `CheckScript` fills, and they carry over from one
 * call to the next within a test. So the loops also depend on each check clearing what the last
 * one left.
 */
#include "setup/script/script_checker.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace setup {

// GoogleTest finds this through the namespace of `CheckResult`, so it has to stay in `setup`,
// outside the unnamed namespace. Without it a failed comparison would print the result as raw
// bytes.
void PrintTo(const CheckResult& r, std::ostream* os) {
  *os << "{" << r.result << ", \"" << r.message << "\"}";
}

namespace {

using Lines = std::vector<std::string>;

// One statement in short form. The defaults let a case leave out the trailing members, as in
// `{"Wend"}`.
struct ScriptLine {
  std::string name;
  // An empty list means no parameter record, not a record of zero lines. An empty string in the
  // list still counts as a parameter: `{"", "R"}` gives two.
  Lines params = {};
  bool disabled = false;
};

// Keeps the three statement lists the same length, one entry per statement at the same index, so
// that a failure comes from the statements and not from lists that do not match.
ScriptPayload makeScript(const std::vector<ScriptLine>& statements) {
  ScriptPayload p;
  // Both codes must be GUIDs in braces: a bad one is reported ahead of statement errors and would
  // hide the result that a case expects.
  p.productCode = "{5D1C3E0A-7B2F-4C6D-9E8A-1F2B3C4D5E6F}";
  p.revisionCode = "{A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9}";
  for (std::size_t i = 0; i < statements.size(); ++i) {
    // The index makes the GUID unique within the script, `{S0}`, `{S1}` and so on. The braces and
    // digits matter to the record tests, which write these texts by hand.
    std::string guid = "{S" + std::to_string(i) + "}";
    p.statementNames.add(statements[i].name);
    p.statementGuids.add(guid);
    // "C" is the flag that disables a statement; an empty entry still has to be added, or later
    // flags would move to the wrong statement.
    p.statementFlags.add(statements[i].disabled ? "C" : "");
    // The GUID line is left out too. A statement such as `{"Wend"}` therefore appears in the
    // names, GUIDs and flags but not in the records.
    if (statements[i].params.empty()) continue;
    p.parameterRecords.add(guid);
    // The parameters follow their GUID line directly. `{"If", {"TITLE", "5", ""}}` as statement 0
    // gives the four lines `{S0}`, `TITLE`, `5` and an empty one.
    for (const std::string& param : statements[i].params) p.parameterRecords.add(param);
  }
  return p;
}

// A condition is valid unless it holds the word "bad".
bool fakeIsValidCondition(std::string_view expression) {
  return expression.find("bad") == std::string_view::npos;
}

// GoogleTest builds a new fixture for each test, so nothing passes between tests, only between the
// checks inside one.
class ScriptCheckerTest : public ::testing::Test {
 protected:
  CheckResult check(const std::vector<ScriptLine>& statements) {
    script = makeScript(statements);
    // No parameter count is passed, so record lengths are not compared with what a statement
    // reads. That lets cases use short records such as `{"Write Registry", {"x"}}`.
    return CheckScript(script, vars, {labels, states}, fakeIsValidCondition);
  }
  ScriptPayload script;
  ScriptVariables vars;
  TextList labels, states;
};

// Closes a wizard loop as well as an IF; the first nesting case uses it twice in a row for both.
const ScriptLine kEnd{"End"};

struct Case {
  const char* name;
  std::vector<ScriptLine> statements;
  // A 0-based statement index or one of the `k` constants. In "if closed inside while" the While
  // is 0, the If is 1 and the Wend that fails is 2.
  std::int64_t result;
  const char* message;
};

// Built on the first call, which comes from a test body, so `kEnd` is already constructed when the
// table copies it.
const std::vector<Case>& cases() {
  // Some cases work as pairs that differ in one detail. "persisted variable" and "not persisted"
  // differ only in `TRUE` against `true`: with the upper-case text, `KEPT` is known to the If at
  // index 0 although Set Variable stands at index 2; with the other it is undefined.
  static const std::vector<Case> c = {
      {"empty script", {}, kScriptGood, "Script compiled successfully"},
      // Nesting.
      {"wizard loop inside if",
       {{"If", {"TITLE", "5", ""}}, {"Wizard Loop"}, kEnd, kEnd},
       kScriptGood,
       "Script compiled successfully"},
      {"if closed inside while",
       {{"While", {"TITLE", "5", ""}}, {"If", {"TITLE", "5", ""}}, {"Wend"}, kEnd},
       2,
       "WHILE loop closed outside of CONDITIONAL or REPEAT or FOR EACH loop scope"},
      {"wend first", {{"Wend"}}, 0, "WHILE loop closed outside of WHILE loop scope"},
      {"end first", {kEnd}, 0, "IF conditional closed outside of IF conditional scope"},
      {"end inside repeat",
       {{"If", {"TITLE", "5", ""}}, {"Repeat"}, kEnd, {"Until", {"TITLE", "5", ""}}},
       2,
       "IF conditional closed outside of LOOP scope"},
      {"until first",
       {{"Until", {"X", "5"}}},
       0,
       "REPEAT loop closed outside of REPEAT loop scope"},
      {"next first", {{"Next"}}, 0, "FOR EACH loop closed outside of FOR EACH loop scope"},
      {"next inside if",
       {{"For Each", {"I"}}, {"If", {"TITLE", "5", ""}}, {"Next"}, kEnd},
       2,
       "FOR EACH loop closed outside of CONDITIONAL or REPEAT or WHILE loop scope"},
      {"for each variable reused",
       {{"For Each", {"I"}}, {"For Each", {"i"}}, {"Next"}, {"Next"}},
       1,
       "FOR EACH variable re-used inside nested FOR EACH loop"},
      {"break outside loop",
       {{"If", {"TITLE", "5", ""}}, {"Break"}, kEnd},
       1,
       "Break not allowed outside of LOOP scope"},
      {"continue in loop",
       {{"While", {"TITLE", "5", ""}}, {"Continue"}, {"Wend"}},
       kScriptGood,
       "Script compiled successfully"},
      {"disabled blocks are not counted",
       {{"If", {"TITLE", "5", ""}, true}, {"While", {}, true}},
       kScriptGood,
       "Script compiled successfully"},
      // Counts.
      {"two ifs one end",
       {{"If", {"TITLE", "5", ""}}, {"If", {"TITLE", "5", ""}}, kEnd},
       kBlockCountsUnbalanced,
       "Insufficient END statements"},
      {"open while",
       {{"While", {"TITLE", "5", ""}}},
       kBlockCountsUnbalanced,
       "Insufficient WEND statements"},
      {"open repeat", {{"Repeat"}}, kBlockCountsUnbalanced, "Insufficient UNTIL statements"},
      {"open for each",
       {{"For Each", {"I"}}},
       kBlockCountsUnbalanced,
       "Insufficient NEXT statements"},
      // Labels.
      {"label twice, one disabled",
       {{"Label", {"Here"}}, {"Label", {"HERE"}, true}},
       1,
       "LABEL re-defined: HERE"},
      {"goto a disabled label",
       {{"GoTo Label", {"here"}}, {"Label", {"Here"}, true}},
       kScriptGood,
       "Script compiled successfully"},
      {"goto nowhere", {{"GoTo Label", {"There"}}}, 0, "LABEL undefined: There"},
      // Variables.
      {"is-defined operator on an unknown variable",
       {{"If", {"NOWHERE", "5", ""}}, kEnd},
       kScriptGood,
       "Script compiled successfully"},
      {"condition on an unknown variable",
       {{"If", {"NOWHERE", "0", "x"}}, kEnd},
       0,
       "Variable not defined: NOWHERE"},
      {"condition on an unknown marked value",
       {{"If", {"NOWHERE", "0", "$ALSO$"}}, kEnd},
       0,
       "Variable not defined: $ALSO$"},
      {"condition without variable", {{"While", {"", "0", "x"}}, {"Wend"}}, 0, "Variable required"},
      {"variable produced later",
       {{"If", {"RESULT", "0", "x"}}, kEnd, {"Read Registry", {"RESULT"}}},
       0,
       "Variable not defined: RESULT"},
      {"variable produced earlier",
       {{"Read Registry", {"Result"}}, {"If", {"$RESULT$", "0", "x"}}, kEnd},
       kScriptGood,
       "Script compiled successfully"},
      {"persisted variable",
       {{"If", {"KEPT", "0", "x"}}, kEnd, {"Set Variable", {"Kept$KOLV$KOLV$TRUE"}}},
       kScriptGood,
       "Script compiled successfully"},
      {"not persisted",
       {{"If", {"KEPT", "0", "x"}}, kEnd, {"Set Variable", {"Kept$KOLV$KOLV$true"}}},
       0,
       "Variable not defined: KEPT"},
      {"result required", {{"Get File Version", {"C:\\a.dll", ""}}}, 0, "Variable required"},
      {"set variable without name",
       {{"Set Variable", {"$KOLV$KOLV$TRUE"}}},
       0,
       "Variable required"},
      {"for each variable defined before",
       {{"For Each", {"TITLE"}}, {"Next"}},
       0,
       "FOR EACH variable previously defined outside FOR EACH loop"},
      {"for each variable gone after next",
       {{"For Each", {"I"}}, {"Next"}, {"Convert Case", {"I"}}},
       2,
       "Variable not defined: I"},
      {"defined parameter",
       {{"Convert Path", {"TARGETDIR"}}},
       kScriptGood,
       "Script compiled successfully"},
      {"mathematics without result",
       {{"Mathematics", {"1", "2", "1", ""}}},
       0,
       "Variable required"},
      {"mathematics operations 13 and 14 need none",
       {{"Mathematics", {"1", "2", "14", ""}}},
       kScriptGood,
       "Script compiled successfully"},
      {"parse string without results",
       {{"Parse String", {"a", "b", "", ""}}},
       0,
       "Variable required"},
      {"delete files without mode",
       {{"Delete Files", {"C:\\x", "*.*", "yes", "1"}}},
       0,
       "At least one delete mode must be selected"},
      {"install files without target",
       {{"Install Files", {"OFFLINE\\", "*.*", ""}}},
       0,
       "A target folder must be specified for files that are being installed.\r"
       "The value $TARGETDIR$ represents the destination folder chosen by the user."},
      {"bad expression",
       {{"Evaluate Expression", {"a bad one", "R"}}},
       0,
       "Syntax error in expression. Please review the help topic \"Evaluate Expression\" for "
       "the correct syntax."},
      {"dialog without name", {{"Display Dialog", {"", "R"}}}, 0, "Dialog name not specified"},
      {"dialog skip variable from its own result",
       {{"Display Dialog", {"page", "Answer", "TRUE", "$ANSWER$"}}},
       kScriptGood,
       "Script compiled successfully"},
      {"dialog skip variable unknown",
       {{"Display Dialog", {"page", "", "TRUE", "SKIPIT"}}},
       0,
       "Variable not defined: SKIPIT"},
      {"system restore needs its result when on",
       {{"System Restore", {"true", "x", ""}}},
       0,
       "Variable required"},
      {"web media block name",
       {{"Web Media Block", {"a/b", "http://x"}}},
       0,
       "Web Media Block name must be a legal file name"},
      {"web media block url wins",
       {{"Web Media Block", {"a:b", ""}}},
       0,
       "Web Media Block must have at least one download URL"},
      {"disabled statements are not checked",
       {{"Get File Version", {"x", ""}, true}},
       kScriptGood,
       "Script compiled successfully"},
      // Wizard loops.
      {"set variable inside wizard loop",
       {{"Wizard Loop"}, {"Display Dialog", {"p"}}, {"Set Variable", {"X"}}, kEnd},
       2,
       "Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP"},
      {"comment inside wizard loop",
       {{"Wizard Loop"}, {"Comment"}, {"Ignore"}, {"Display Dialog", {"p"}}, kEnd},
       kScriptGood,
       "Script compiled successfully"},
  };
  return c;
}

TEST_F(ScriptCheckerTest, Cases) {
  for (const Case& c : cases()) {
    // The cases share one loop, so the trace is what names the case in a failure message.
    SCOPED_TRACE(c.name);
    // The extra parentheses are needed because the preprocessor would split the macro argument at
    // the comma inside the braces. A mismatch does not stop the loop.
    EXPECT_EQ((CheckResult{c.result, c.message}), check(c.statements));
  }
}

TEST_F(ScriptCheckerTest, StatementStatesAndLabels) {
  // An assertion that ends the test, since the lists below are complete only if the whole script
  // passes.
  ASSERT_EQ(CheckResult{}, check({{"Label", {"Start"}},
                                  {"Write Registry", {"x"}},
                                  {"Comment"},
                                  {"Create Folder", {"x"}, true},
                                  {"Delete Files", {"C:\\x", "*", "TRUE"}}}));
  // One state per statement, in script order. Write Registry and Delete Files change the system
  // and get "FALSE"; Create Folder would be such a statement too, but it is disabled and gets
  // "SKIP".
  EXPECT_EQ((Lines{"SKIP", "FALSE", "SKIP", "SKIP", "FALSE"}), states.lines());
  EXPECT_EQ((Lines{"START"}), labels.lines());
  // A failure ends the list at the failing statement; a new check starts afresh.
  check({{"Write Registry", {"x"}}, {"Get File Version", {"x", ""}}, {"Comment"}});
  // Get File Version fails at index 1 for want of a result variable, yet has its own "SKIP" by
  // then. The Comment after it has no entry.
  EXPECT_EQ((Lines{"FALSE", "SKIP"}), states.lines());
}

TEST_F(ScriptCheckerTest, VariablesOfTheCheck) {
  // Defined ahead of the check to show that the check empties the variables before it adds its own
  // definitions.
  vars.DefineVariable("LEFTOVER", "1", "test");
  check({{"Read Registry", {"result"}}});
  EXPECT_FALSE(vars.VariableDefined("LEFTOVER"));
  // The statement gives the name in lower case, so this also shows that case does not matter in
  // finding it.
  EXPECT_TRUE(vars.VariableDefined("RESULT"));
  // No statement of the script sets this or the two names below; the check defines them itself.
  EXPECT_EQ("PROMPT", vars.GetVariable("NATIVE_ERROR"));
  EXPECT_EQ("TRUE", vars.GetVariable("NATIVE_ROLLBACK"));
  EXPECT_TRUE(vars.VariableDefined("SAVEDATA"));
}

TEST_F(ScriptCheckerTest, RecordsThatDoNotMatchTheStatementsAreRefused) {
  // What the statement table would say of a few names.
  const ParameterCount counts = [](std::string_view name) -> std::optional<int> {
    // These counts are the minimum number of lines a record must hold. A name without a count,
    // such as Comment, is not checked for length.
    if (name == "Apply Changes" || name == "Read Registry") return 4;
    if (name == "Set Variable") return 2;
    if (name == "End") return 0;
    return std::nullopt;
  };
  struct RecordCase {
    const char* name;
    // Changes a payload that is otherwise good, so the expected result comes from that one change.
    std::function<void(ScriptPayload&)> damage;
    CheckResult result;
  };
  // The records built from this are, by index: 0 `{S0}`, 1 to 4 the parameters of Apply Changes, 5
  // `{S1}`, 6 `X`, 7 `-1`. Comment has no record. The indexes in the cases below refer to this
  // layout, so a change here moves them.
  const std::vector<ScriptLine> good = {
      {"Apply Changes", {"R", "", "TRUE", ""}}, {"Set Variable", {"X", "-1"}}, {"Comment"}};
  const RecordCase recordCases[] = {
      {"as built", [](ScriptPayload&) {}, {}},
      {"fewer GUIDs than statements",
       [](ScriptPayload& p) { p.statementGuids.erase(2); },
       {kStatementListsMismatch, "The script has 3 statements and 2 statement GUIDs"}},
      {"every GUID the same",
       [](ScriptPayload& p) {
         for (std::size_t i = 0; i < 3; ++i) p.statementGuids.set(i, "{S0}");
       },
       {2, "The statement's GUID {S0} is that of statement 1 too"}},
      {"a GUID in another case",
       [](ScriptPayload& p) { p.statementGuids.set(2, "{s1}"); },
       {2, "The statement's GUID {s1} is that of statement 2 too"}},
      {"an empty GUID",
       [](ScriptPayload& p) { p.statementGuids.set(2, ""); },
       {2, "The statement has no GUID"}},
      {"a GUID line that matches no record",
       [](ScriptPayload& p) { p.statementGuids.set(0, "{S0"); },
       {kStatementListsMismatch, "The parameter records do not start with a statement's GUID"}},
      {"a parameter equal to another statement's GUID",
       [](ScriptPayload& p) { p.parameterRecords.set(2, "{s1}"); },
       {1,
        "The GUID of the statement stands twice in the parameter records (a parameter equal to "
        "a statement's GUID, or a record given twice)"}},
      {"a statement given fewer parameters than it reads",
       [](ScriptPayload& p) { p.parameterRecords.erase(4); },
       {0, "\"Apply Changes\" reads 4 parameters; its parameter record holds 3"}},
      {"a statement that reads parameters without a record",
       [](ScriptPayload& p) {
         // Index 5 three times, because the list closes up after each removal: this takes out
         // `{S1}`, then `X`, then `-1`.
         p.parameterRecords.erase(5);
         p.parameterRecords.erase(5);
         p.parameterRecords.erase(5);
       },
       {1, "\"Set Variable\" reads 2 parameters; its parameter record holds 0"}},
      {"a record of a parameter equal to a later GUID",
       [](ScriptPayload& p) { p.parameterRecords.set(7, "{S2}"); },
       {1, "\"Set Variable\" reads 2 parameters; its parameter record holds 1"}},
  };
  for (const RecordCase& c : recordCases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case so that the changes do not add up.
    ScriptPayload p = makeScript(good);
    c.damage(p);
    EXPECT_EQ(c.result, CheckScript(p, vars, {labels, states}, fakeIsValidCondition, counts));
  }
  // Without the statement table only the record structure is checked.
  ScriptPayload shortRecord = makeScript({{"Apply Changes", {"R"}}});
  // The same statement with one parameter would fail with the counts above, which ask for four.
  EXPECT_EQ(CheckResult{}, CheckScript(shortRecord, vars, {labels, states}, fakeIsValidCondition));
}

TEST_F(ScriptCheckerTest, ProductAndRevisionCodesMustBeGuidsBeforeAnyStatement) {
  // Folder names are made from both: an empty revision code would name the
  // installer cache's root itself.
  struct CodeCase {
    const char* product;
    const char* revision;
    CheckResult result;
  };
  const CodeCase codes[] = {
      {"{5D1C3E0A-7B2F-4C6D-9E8A-1F2B3C4D5E6F}",
       "",
       {kCodeNotAGuid, "Revision code is not a GUID in braces: \"\""}},
      {"{5D1C3E0A-7B2F-4C6D-9E8A-1F2B3C4D5E6F}",
       "..\\..",
       {kCodeNotAGuid, "Revision code is not a GUID in braces: \"..\\..\""}},
      {"5D1C3E0A",
       "{A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9}",
       {kCodeNotAGuid, "Product code is not a GUID in braces: \"5D1C3E0A\""}},
  };
  for (const CodeCase& c : codes) {
    SCOPED_TRACE(c.revision);
    // A lone Wend would fail at index 0 if the statements were reached. Getting `kCodeNotAGuid`
    // instead shows that the codes are checked first.
    ScriptPayload p = makeScript({{"Wend"}});
    p.productCode = c.product;
    p.revisionCode = c.revision;
    EXPECT_EQ(c.result, CheckScript(p, vars, {labels, states}, fakeIsValidCondition));
  }
}

}  // namespace
}  // namespace setup
