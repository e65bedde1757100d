#include "setup/script/statement_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/script/statement_error.h"
#include "setup/variables/variable_manager.h"

namespace setup {
namespace {

using Lines = std::vector<std::string>;

TEST(GetStatementParam, ReadsRecordsByGuidAndNeverPastTheirEnd) {
  const std::string g1 = "{11111111-1111-4111-8111-111111111111}";
  const std::string g2 = "{22222222-2222-4222-8222-222222222222}";
  const std::string g3 = "{33333333-3333-4333-8333-333333333333}";
  // A GUID that is no statement's (a product code) is a parameter like any.
  const std::string product = "{ABCDEF00-1234-4567-89AB-CDEF01234567}";
  const TextList records(Lookup::Hashed, {g1, "a", "b", "{ab}", g2, product, "c", g1, "late"});
  const TextList guids(Lookup::Hashed, {g1, g2, g3});
  const TextList lists[] = {records};
  struct Case {
    std::string guid;
    long long n;
    std::string expected;
  };
  const Case cases[] = {
      {g2, 1, product},
      {g2, 2, "c"},
      {"{22222222-2222-4222-8222-222222222222}", 0, g2},  // the GUID line as stored
      {g1, 1, "late"},                                    // the last of two equal GUID lines counts
      {g2, 3, ""},   // past its own parameters: not the next record's GUID
      {g2, 4, ""},   // nor the lines after it
      {g1, 2, ""},   // past the end of the last record
      {g1, -7, ""},  // before the start
      {g3, 1, ""},   // no record (a statement without parameters)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guid + " " + std::to_string(c.n));
    EXPECT_EQ(c.expected, GetStatementParam(lists, guids, c.guid, c.n));
  }
  // The first list that holds the GUID counts.
  const TextList more[] = {TextList(Lookup::Hashed, {g3, "first"}), records,
                           TextList(Lookup::Hashed, {g3, "second"})};
  EXPECT_EQ("first", GetStatementParam(more, guids, g3, 1));
  EXPECT_EQ(product, GetStatementParam(more, guids, g2, 1));
}

TEST(GetStatementParam, AStatementGivenFewerParametersReadsEmptyOnes) {
  // "Apply Changes" written with two of its four parameters, then a
  // statement whose record holds "-1": the fourth parameter is empty, never
  // the next record's "-1".
  const std::string kA = "{AAAAAAAA-1111-4111-8111-111111111111}";
  const std::string kB = "{BBBBBBBB-2222-4222-8222-222222222222}";
  ScriptPayload script;
  script.statementNames = TextList(Lookup::Plain, {"Apply Changes", "Set Variable"});
  script.statementGuids = TextList(Lookup::Hashed, {kA, kB});
  script.parameterRecords = TextList(Lookup::Hashed, {kA, "RESULT", "", kB, "X", "-1"});
  EXPECT_EQ("RESULT", GetStatementParam(script, script.statementGuids.lineOr(0), 1));
  EXPECT_EQ("", GetStatementParam(script, script.statementGuids.lineOr(0), 3));
  EXPECT_EQ("", GetStatementParam(script, script.statementGuids.lineOr(0), 4));
  EXPECT_EQ("-1", GetStatementParam(script, script.statementGuids.lineOr(1), 2));
  EXPECT_EQ("", GetStatementParam(script, script.statementGuids.lineOr(2), 1));  // no such statement
}

TEST(ExpandBuildConstants, Cases) {
  struct Case {
    Lines pairs;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {{"B", "y", "A", "#B#x"}, "#A#", "yx"},  // second pass
      {{"A", "#B#x", "B", "y"}, "#A#", "yx"},  // first pass
      {{"TITLE", "one", "TITLE", "two"}, "#TITLE#", "one"},
      {{"TITLE", "one"}, "#title# and #Title#", "one and one"},
      {{"TITLE", "one"}, "#LOCMODE#", "#LOCMODE#"},  // undefined stays
      {{"TITLE", "one"}, "no marks", "no marks"},
      {{"A", "#B#", "B", "#A#"}, "#A#", "#A#"},  // a cycle ends when a pass changes nothing
      {{"A", "1", "B"}, "#A##B#", "1#B#"},       // an odd last name has no value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, ExpandBuildConstants(TextList(Lookup::Hashed, c.pairs), c.text));
  }
}

TEST(ExpandBuildConstants, SelfReferenceIsBounded) {
  // Each pass doubles the references: without a bound this never ends.
  const TextList growing(Lookup::Hashed, {"A", "#A##A#x"});
  std::string result = ExpandBuildConstants(growing, "#A#");
  EXPECT_LE(result.size(), kMaxExpandedLength);
  EXPECT_NE(std::string::npos, result.find("#A#"));  // the rest stays unexpanded
  const TextList big(Lookup::Hashed, {"A", "#A##A#" + std::string(64 * 1024, 'z')});
  result = ExpandBuildConstants(big, "#A#");
  EXPECT_LE(result.size(), kMaxExpandedLength);
  EXPECT_GT(result.size(), kMaxExpandedLength / 2);
}

class CommandHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    globals.script.statementNames =
        TextList(Lookup::Plain, {"Write Registry", "Install Files", "Write Registry"});
    globals.script.commandHeaders = TextList(Lookup::Hashed, {"0A0B0C0D", "0", "11112222", "1"});
  }
  void nativeEngine(bool on) {
    globals.variables.DefineVariable("NATIVE_ENGINE", on ? "true" : "FALSE", "test");
  }
  ScriptEngineGlobals globals;
};

TEST_F(CommandHeaderTest, HeaderByStatementIndex) {
  nativeEngine(false);
  EXPECT_EQ("0A0B0C0D", GetCommandHeader(globals, 0));
  EXPECT_EQ("11112222", GetCommandHeader(globals, 1));
  try {
    GetCommandHeader(globals, 2);
    ADD_FAILURE() << "no error";
  } catch (const StatementError& e) {
    EXPECT_STREQ("Unable to obtain command headers. Please rebuild your project.", e.what());
  }
  globals.headerScanFlag = true;
  EXPECT_EQ("", GetCommandHeader(globals, 2));
}

TEST_F(CommandHeaderTest, NativeEngineNeedsHeadersOfFileStatementsOnly) {
  nativeEngine(true);
  EXPECT_EQ("", GetCommandHeader(globals, 0));
  EXPECT_EQ("", GetCommandHeader(globals, 2));  // no header and no error
  EXPECT_EQ("11112222", GetCommandHeader(globals, 1));
  // A header whose index line comes first has no header line before it.
  globals.script.commandHeaders = TextList(Lookup::Hashed, {"1", "x"});
  EXPECT_THROW(GetCommandHeader(globals, 1), StatementError);
}

class LocalizeParamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Statement {S}: parameters 1 and 2 translated; a localization variable.
    t.keys = TextList(Lookup::Hashed, {"{S}", "{S}", "VELDRASH$GREETING$VELDRASH"});
    t.sourceTexts = TextList(Lookup::Hashed, {"Hello", "Bye", "Hi"});
    t.translatedTexts = TextList(Lookup::Hashed, {"Ciao #TITLE#", "Arrivederci", "Salve"});
  }
  std::string localize(const Lines& constants, const char* value, const char* key, long long n) {
    return LocalizeParam(t, TextList(Lookup::Hashed, constants), value, key, n);
  }
  TranslationLists t;
};

TEST_F(LocalizeParamTest, Modes) {
  struct Case {
    Lines constants;
    const char* value;
    const char* key;
    long long n;
    const char* expected;
  };
  const Lines title = {"TITLE", "Kevarun"};
  const Case cases[] = {
      {title, "Hello", "{s}", 1, "Ciao Kevarun"},  // default NEWONLY, source text unchanged
      {title, "Bye", "{S}", 2, "Arrivederci"},     // entry i + n - 1 of the first key
      {title, "Changed", "{S}", 1, "Changed"},     // the script changed the value
      {title, "Hello", "{OTHER}", 1, "Hello"},     // no translation under the key
      {{"LOCMODE", "VARSONLY"}, "Hello", "{S}", 1, "Hello"},
      {{"LOCMODE", "varsonly"}, "Hi", "VELDRASH$GREETING$VELDRASH", 1, "Salve"},
      {{"LOCMODE", "ALWAYS"}, "Changed", "{S}", 1, "Ciao #TITLE#"},
      {{"LOCMODE", ""}, "Changed", "{S}", 2, "Arrivederci"},
      {title, "x", "VELDRASH$GREETING$VELDRASH", 2, "x"},  // past the lists' end
      {{"LOCMODE", "ALWAYS"}, "x", "{S}", 0, "x"},         // before the statement's entries
      {{"LOCMODE", "ALWAYS"}, "x", "{S}", -5, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.key + " " + std::to_string(c.n));
    EXPECT_EQ(c.expected, localize(c.constants, c.value, c.key, c.n));
  }
}

TEST(TestVariableReference, PlainAndMarkedModes) {
  ScriptVariables vars;
  vars.DefineVariable("Defined", "1", "test");
  vars.DefineVariable("$odd", "1", "test");
  struct Case {
    const char* text;
    bool marked, plain;
  };
  const Case cases[] = {
      {"$DEFINED$", true, true}, {"$MISSING$", false, false}, {"defined", true, true},
      {"literal", true, false},  {"$$", true, false},         {"$odd", true, true},
      {"$A$B$", true, false},    {"", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.marked, TestVariableReference(vars, c.text, true));
    EXPECT_EQ(c.plain, TestVariableReference(vars, c.text, false));
  }
}

}  // namespace
}  // namespace setup
