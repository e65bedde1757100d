/*
 * Checks the rules that ScriptVariables adds to its store: who may set a command-line name, how
 * new names are spelled, own references, expansion, path normalising and the comma text that
 * plug-ins exchange. The fixture gives each test a new object, not silent and without overrides;
 * startRun turns it into a started run. Results are read back through GetVariable, which does not
 * expand, or through the store where spelling or count matters.
 */
#include "setup/variables/script_variables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace setup {
namespace {

constexpr std::string_view kSetAction = "Set Variable Action";

class ScriptVariablesTest : public ::testing::Test {
 protected:
  // A run started with NAME=VALUE arguments, as start-up leaves them and the
  // interpreter injects them.
  void startRun(bool silent, std::vector<std::string> overrides) {
    // Flag and overrides are in place before the injection, so in a silent run the loop below gets
    // through only because of its context.
    vars.setSilentMode(silent);
    vars.setCommandLineOverrides(overrides);
    for (std::size_t i = 0; i + 1 < overrides.size(); i += 2)
      vars.SetVariable(overrides[i], overrides[i + 1], kInjectOverrideContext);
  }
  ScriptVariables vars;
};

TEST_F(ScriptVariablesTest, CommandLineWinsOnlyInSilentRuns) {
  struct Case {
    bool silent;
    std::string context;
    const char* after;
  };
  const Case cases[] = {
      {true, std::string(kSetAction), "Alpha"},
      {true, "Native Spooler", "Alpha"},
      {true, std::string(kInjectOverrideContext), "Beta"},
      {false, std::string(kSetAction), "Beta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context + (c.silent ? " silent" : ""));
    // A new object per case, so that no value or override is left over from the case before.
    ScriptVariables fresh;
    fresh.setSilentMode(c.silent);
    fresh.setCommandLineOverrides({"PRODUCT", "Alpha"});
    fresh.SetVariable("PRODUCT", "Alpha", kInjectOverrideContext);
    // The mixed spelling still meets the protected name, as the comparison ignores case.
    fresh.SetVariable("Product", "Beta", c.context);
    EXPECT_EQ(c.after, fresh.GetVariable("PRODUCT"));
  }
}

TEST_F(ScriptVariablesTest, OnlyNamesOfTheCommandLineAreProtected) {
  // B stands at 1 as a value and at 2 as a name; the second place is enough to protect it.
  startRun(true, {"A", "B", "B", "C"});  // A=B B=C
  for (const char* name : {"A", "b"}) vars.SetVariable(name, "script", kSetAction);
  vars.SetVariable("C", "script", kSetAction);  // a value only, not a name
  EXPECT_EQ("B", vars.GetVariable("A"));
  EXPECT_EQ("C", vars.GetVariable("B"));
  EXPECT_EQ("script", vars.GetVariable("C"));
}

TEST_F(ScriptVariablesTest, ProtectionFollowsTheSilentFlag) {
  startRun(true, {"PRODUCT", "Alpha"});
  // The overrides stay set; the protection ends because SetVariable reads the flag at each call.
  vars.setSilentMode(false);  // the script set SILENT to FALSE
  vars.SetVariable("PRODUCT", "Beta", kSetAction);
  EXPECT_EQ("Beta", vars.GetVariable("PRODUCT"));
}

TEST_F(ScriptVariablesTest, SpellingOfNewVariables) {
  vars.setSilentMode(true);
  vars.SetVariable("setByStatement", "1", kSetAction);
  // Still undefined, so it is created without the upper-casing that SetVariable does in a silent
  // run.
  vars.DefineVariable("definedResult", "2", "Get Folder Action");
  vars.setSilentMode(false);
  vars.SetVariable("mixedCase", "3", kSetAction);
  std::vector<std::string> lines = vars.store().SaveToStrings();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < lines.size(); i += 2) names.push_back(lines[i]);
  // Sorted because the store lists names in table order; capitals come before small letters in
  // byte order, hence SETBYSTATEMENT first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"SETBYSTATEMENT", "definedResult", "mixedCase"}), names);
}

TEST_F(ScriptVariablesTest, OwnReferenceIsStoredEmpty) {
  struct Case {
    const char* value;
    const char* stored;
  };
  // Only the exact reference is emptied: "$X$ " is one character too long, "$Y$" names another
  // variable and "X" has no marks.
  const Case cases[] = {{"$x$", ""}, {"$X$", ""}, {"$X$ ", "$X$ "}, {"$Y$", "$Y$"}, {"X", "X"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // X has to be undefined here, or the first DefineVariable would take the replacing path.
    vars.ClearAllVariables();
    vars.DefineVariable("X", c.value, "Initialization");  // creates
    EXPECT_EQ(c.stored, vars.GetVariable("X"));
    vars.DefineVariable("X", "old", "Initialization");
    vars.DefineVariable("X", c.value, "Initialization");  // replaces
    EXPECT_EQ(c.stored, vars.GetVariable("X"));
    vars.SetVariable("X", "old", kSetAction);
    vars.SetVariable("x", c.value, kSetAction);
    EXPECT_EQ(c.stored, vars.GetVariable("X"));
  }
  vars.SetVariable("X", "$x$", kSetAction);
  EXPECT_EQ("[]", vars.ExpandVariables("[$X$]"));
}

TEST_F(ScriptVariablesTest, EmptyNamesAndRemoval) {
  vars.SetVariable("", "x", kSetAction);
  vars.DefineVariable("", "x", kSetAction);
  EXPECT_EQ(0, vars.store().count());
  EXPECT_FALSE(vars.VariableDefined(""));
  vars.RemoveVariable("");
  vars.RemoveVariable("never");
  vars.DefineVariable("Gone", "1", kSetAction);
  vars.RemoveVariable("GONE");
  EXPECT_FALSE(vars.VariableDefined("gone"));
}

TEST_F(ScriptVariablesTest, ReferencesWithOrWithoutMarks) {
  // B does not exist yet, which does no harm: references are resolved at reading, not at setting.
  vars.SetVariable("A", "<$B$>", kSetAction);
  vars.SetVariable("B", "b", kSetAction);
  vars.SetVariable("E", "", kSetAction);
  struct Case {
    const char* reference;
    const char* value;
    const char* orMissing;
  };
  // "$$" has no name between its marks, so it counts as missing, like an undefined variable.
  const Case cases[] = {
      {"$A$", "<b>", "<b>"},
      {"A", "<b>", "<b>"},
      {"a", "<b>", "<b>"},
      {"$A", "", "$KOLVNX$"},  // looks up the name "$A"
      {"$E$", "", ""},         // defined and empty
      {"$NONE$", "", "$KOLVNX$"},
      {"$$", "", "$KOLVNX$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(c.value, vars.GetVariableRef(c.reference));
    EXPECT_EQ(c.orMissing, vars.GetVariableRefOrMissing(c.reference));
  }
  EXPECT_EQ("<$B$>", vars.GetVariable("A"));  // as stored
}

TEST_F(ScriptVariablesTest, NormalizePath) {
  // Ends in a backslash, so $TARGETDIR$\bin expands to a pair that has to shrink to one.
  vars.SetVariable("TARGETDIR", "C:\\Program Files\\X\\", kSetAction);
  // As text this is \\srv\\apps, so $SHARE$\x shows itself as UNC only after expansion.
  vars.SetVariable("SHARE", "\\\\srv\\\\apps", kSetAction);
  struct Case {
    const char* path;
    const char* normalized;
  };
  const Case cases[] = {
      {"\\\\srv\\\\share\\\\dir", "\\\\srv\\share\\dir"},
      {"C:\\\\Folder", "C:\\Folder"},
      {"$TARGETDIR$\\bin", "C:\\Program Files\\X\\bin"},
      {"$SHARE$\\x", "\\\\srv\\apps\\x"},
      {"a\\\\\\b", "a\\\\b"},    // three in a row become two
      {"a\\\\\\\\b", "a\\\\b"},  // four become two
      {"C:\\plain", "C:\\plain"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.normalized, vars.NormalizePath(c.path)) << c.path;
}

TEST_F(ScriptVariablesTest, FormFileName) {
  vars.setSupportFolder("C:\\Temp\\kiv0001\\");
  EXPECT_EQ("C:\\Temp\\kiv0001\\Welcome.dfm", vars.FormFileName("Welcome"));
}

TEST_F(ScriptVariablesTest, PluginsSeeTheStoreInTableOrder) {
  // Buckets of 32: TITLE 5, TARGETDIR 6, Product 8, SUPPORTDIR 14, SILENT 20,
  // LANGUAGE and CMDLINE 29 (the later one first).
  for (const char* name :
       {"TARGETDIR", "SUPPORTDIR", "TITLE", "SILENT", "LANGUAGE", "CMDLINE", "Product"})
    vars.SetVariable(name, "v", kSetAction);
  // The order comes from the buckets and not from the calls, so a change to the hash or the bucket
  // count changes this text and what plug-ins receive.
  EXPECT_EQ("TITLE,v,TARGETDIR,v,Product,v,SUPPORTDIR,v,SILENT,v,CMDLINE,v,LANGUAGE,v",
            vars.GetAllVariables());
  EXPECT_EQ("", ScriptVariables().GetAllVariables());
}

TEST_F(ScriptVariablesTest, AllVariablesRoundTripThroughCommaText) {
  // Values that are easily damaged in a comma text: separators, quotes, outer blanks, an empty
  // item, line ends, a byte above 127 and a reference that has to stay unexpanded.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"BLANKS", "C:\\Program Files\\X"},
      {"COMMA", "a,b"},
      {"QUOTE", "say \"hi\""},
      {"LEADING", "  indented"},
      {"EMPTY", ""},
      {"LINES", "one\r\ntwo"},
      {"ACCENT", "Citt\xE0"},
      {"DOLLAR", "$OTHER$"},
  };
  for (const auto& [name, value] : values) vars.SetVariable(name, value, kSetAction);
  std::string text = vars.GetAllVariables();
  ScriptVariables other;
  // Has to vanish, which shows that the load replaces the store and does not merge into it.
  other.SetVariable("STALE", "x", kSetAction);
  other.SetAllVariables(text);
  EXPECT_FALSE(other.VariableDefined("STALE"));
  for (const auto& [name, value] : values) EXPECT_EQ(value, other.GetVariable(name)) << name;
  EXPECT_EQ(static_cast<std::int64_t>(values.size()), other.store().count());
}

TEST_F(ScriptVariablesTest, SetAllVariablesTakesPairsOnly) {
  // Silent flag and override together make A a name that SetVariable would refuse to change.
  vars.setSilentMode(true);
  vars.setCommandLineOverrides({"A", "cmd"});
  vars.SetAllVariables("\"A\",\"1\",\"B\"");  // B has no value: ignored
  EXPECT_EQ("1", vars.GetVariable("A"));      // no silent-run rule here
  EXPECT_FALSE(vars.VariableDefined("B"));
  // The items are "", "x", "X" and "$X$": the first pair is dropped and A from the earlier call is
  // gone, which leaves a count of 1.
  vars.SetAllVariables(",x,X,$X$");  // an empty name stores nothing, no self-reference rule
  EXPECT_EQ(1, vars.store().count());
  EXPECT_EQ("$X$", vars.GetVariable("X"));
}

}  // namespace
}  // namespace setup
