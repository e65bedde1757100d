/*
 * Runs the text statements in a simulated script engine and checks what they leave in script
 * variables or report as an error. Many tests go through TextBench, which puts a raw value into V,
 * runs one statement and hands back V or the failure line. The large tables for splitting and for
 * path parts instead pack their cases into one script, with numbered variables per case. The path
 * conversion tests add a fake file system, an environment and tables of long and short names, and
 * also check which queries reached the engine.
 */
#include "setup/statements/text_statements.h"

#include <gtest/gtest.h>

#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

/// A silent run of one statement on the variable V, which holds a value
/// as it stands (not expanded). The script declares V (written plain and
/// marked) for the check; its "Say" puts the value into V.
struct TextBench : StatementBench {
  // The replaced handler captures `this`, so a bench must stay where it was built. It reads the
  // member `value` when the statement runs, not when the handler is set. Storing through
  // SetVariable keeps "$" references in the value literal, where a "Set" line would expand them.
  TextBench() {
    globals.variables.setSilentMode(true);
    interpreter.handlers().set(
        "MessageBox", [this](Statement& s) { s.variables().SetVariable("V", value, "test"); });
  }
  /// What V holds after `statement` (a compact line) ran after `before`,
  /// in a script with the description `fields`; the error output's line
  /// when the statement failed.
  std::string after(std::string holding, const std::string& statement,
                    std::vector<std::string> before = {}, const std::string& fields = {}) {
    value = std::move(holding);
    // The order matters: V is declared first, "Say" then fills it, and the `before` lines and the
    // tested statement come last, so both find the value in place.
    std::vector<std::string> script = {"Set|V|", "Set|$V$|", "Say|"};
    script.insert(script.end(), before.begin(), before.end());
    script.push_back(statement);
    load(script, fields);
    run();
    // Of several reported lines the last one is returned. The prefix tells an error from a value
    // of V, so a test that expects a plain value also fails when the statement does.
    if (!reported.empty()) return "failed: " + reported.back();
    return var("V");
  }
  std::string value;
};

TEST(ConvertCaseTest, TheCodePagesCaseOfEveryLetter) {
  struct Case {
    const char* value;
    const char* flag;
    const char* result;
  };
  // Some literals are split after an escape because \x takes in every hex digit that follows:
  // "\xE9" directly before "e" would be read as the single number E9E. The flags also show that
  // "-1" counts as true and an empty flag as false.
  const Case cases[] = {
      {"Cr\xE8me Br\xFBl\xE9"
       "e",
       "TRUE",
       "CR\xC8ME BR\xDBL\xC9"
       "E"},
      {"\xC0LA \xC7"
       "A \xD6L",
       "false",
       "\xE0la \xE7"
       "a \xF6l"},
      {"Stra\xDF"
       "e \xB5",
       "-1",
       "STRA\xDF"
       "E \xB5"},                                // no upper case in the code page: kept
      {"C:\\\\Dir\\\\x", "TRUE", "C:\\DIR\\X"},  // read normalised
      {"\\\\srv\\Share", "", "\\\\srv\\share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TextBench b;
    EXPECT_EQ(c.result, b.after(c.value, std::string("Convert Case|V|") + c.flag));
  }
}

TEST(ReplaceStringTest, Cases) {
  struct Case {
    const char* value;
    const char* find;
    const char* replacement;
    const char* ignoreCase;
    const char* all;
    const char* result;
  };
  // The search resumes behind each match: in "aaa" the match at 0 uses up two letters and leaves
  // one "a", hence "ba". An empty search text, or one longer than the value, changes nothing.
  const Case cases[] = {
      {"a-b-c", "-", "+", "FALSE", "FALSE", "a+b-c"},
      {"a-b-c", "-", "+", "FALSE", "TRUE", "a+b+c"},
      {"aaa", "aa", "b", "FALSE", "TRUE", "ba"},  // no overlaps
      {"Path PATH path", "path", "x", "TRUE", "TRUE", "x x x"},
      {"Path PATH path", "path", "x", "FALSE", "TRUE", "Path PATH x"},
      {"abc", "", "x", "TRUE", "TRUE", "abc"},
      {"ab", "abc", "x", "TRUE", "TRUE", "ab"},
      {"", "a", "x", "TRUE", "TRUE", ""},
      {"a$TITLE$b", "Acme", "-", "FALSE", "FALSE", "a$TITLE$b"},  // the value is not expanded
      {"ab", "$TITLE$", "$TITLE$", "FALSE", "FALSE", "ab"},       // the parameters are
      {"xAcmex", "$TITLE$", "[$TITLE$]", "FALSE", "FALSE", "x[Acme]x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " / " + c.find);
    TextBench b;
    // The description makes TITLE "Acme", so the search text "$TITLE$" finds "Acme" in "xAcmex"
    // and the replacement "[$TITLE$]" becomes "[Acme]".
    EXPECT_EQ(c.result, b.after(c.value,
                                std::string("Replace String|V|") + c.find + "|" + c.replacement +
                                    "|" + c.ignoreCase + "|" + c.all,
                                {}, "title Acme\n"));
  }
}

TEST(ReplaceStringTest, LineBreaksTravelAsTokensAndAMarkedNameIsRead) {
  TextBench b;
  // The search text is empty, so nothing is replaced, yet the line break is still stored back as
  // its token.
  EXPECT_EQ("one$NEWLINE$two", b.after("one\r\ntwo", "Replace String|$V$||r|FALSE|TRUE"));
  TextBench breaks;
  EXPECT_EQ("one, two", breaks.after("one\r\ntwo", "Replace String|V|$NEWLINE$|, |FALSE|TRUE"));
}

TEST(ReplaceStringTest, AResultPastTheBoundIsTheStatementsErrorBeforeItIsMade) {
  TextBench b;
  // Each of the 200,000 letters would grow to 100, giving 20,000,000 characters where 16 MiB
  // allows 16,777,216.
  std::string result = b.after(std::string(200000, 'a'),
                               "Replace String|V|a|" + std::string(100, 'b') + "|FALSE|TRUE");
  EXPECT_EQ(0u, result.find("failed: ")) << result.substr(0, 80);
  EXPECT_NE(std::string::npos, result.find("past the bound of 16 MiB")) << result.substr(0, 200);
  // The old value must survive: the failure comes before anything is stored in V.
  EXPECT_EQ(std::string(200000, 'a'), b.var("V"));
}

TEST(ExpansionBoundTest, AValueThatExpandsPastItsBoundIsTheStatementsError) {
  // V refers to itself beside other text: each expansion adds an "x".
  const char* statements[] = {"Set|W|$V$", "Replace String|V|$V$|y|FALSE|TRUE",
                              "Evaluate Expression|$V$ = \"1\"|W"};
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    TextBench b;
    std::string result = b.after("x$V$", statement, {"Set|W|"});
    EXPECT_NE(std::string::npos, result.find("expands past its bound")) << result;
  }
}

TEST(ParseStringTest, Cases) {
  struct Case {
    const char* text;
    const char* separator;
    const char* mode;
    const char* trim;
    const char* ignoreCase;
    const char* left;
    const char* right;
  };
  // A separator that is not found leaves the whole text on the side the search started from: left
  // for mode 0, right for mode 1. Counts behave alike when they exceed the length: with six
  // letters, 9 from the left puts everything in the left part, 9 from the right everything in the
  // right part. A count that is no number, or an unknown integer mode, empties both parts without
  // failing.
  const Case cases[] = {
      {"a=b=c", "=", "0", "", "", "a", "b=c"},
      {"a=b=c", "=", "1", "", "", "a=b", "c"},
      {"a=b=c", "==", "0", "", "", "a=b=c", ""},  // not found
      {"a=b=c", "==", "1", "", "", "", "a=b=c"},
      {"abcdef", "3", "2", "", "", "abc", "def"},
      {"abcdef", "0", "2", "", "", "", "abcdef"},
      {"abcdef", "9", "2", "", "", "abcdef", ""},
      {"abcdef", "2", "3", "", "", "abcd", "ef"},
      {"abcdef", "6", "3", "", "", "", ""},  // the whole length
      {"abcdef", "9", "3", "", "", "", "abcdef"},
      {"abcdef", "x", "2", "", "", "", ""},  // a count that is no number
      {"abcdef", "x", "3", "", "", "", ""},
      {"abcdef", "b", "4", "", "", "", ""},  // no such mode
      {"KeyXValue", "x", "0", "", "TRUE", "Key", "Value"},
      {"KeyXValue", "x", "0", "", "", "KeyXValue", ""},
      {"KEYxVALUE", "X", "1", "", "-1", "KEY", "VALUE"},
      {" a \t= b ", "=", "0", "TRUE", "", "a", "b"},
      {" a = b ", "=", "0", "", "", " a ", " b "},
      {"C:\\\\x\\\\y", "\\", "1", "", "", "C:\\x", "y"},  // both read normalised
      {"$TITLE$-1", "-", "0", "", "", "Acme", "1"},
  };
  // One run: case i into L<i> and r<i>.
  std::vector<std::string> script;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    script.push_back(std::string("Parse String|") + c.text + "|" + c.separator + "|L" +
                     std::to_string(i) + "|r" + std::to_string(i) + "|" + c.mode + "|" + c.trim +
                     "|" + c.ignoreCase);
  }
  StatementBench b;
  b.load(script, "title Acme\n");
  b.run();
  // The cases share one run, so a failed statement is ruled out before single results are
  // compared.
  ASSERT_TRUE(b.reported.empty()) << b.reported[0];
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.text) + " / " + c.separator + " / " + c.mode);
    EXPECT_EQ(c.left, b.var("L" + std::to_string(i)));
    // The script writes this name with a small "r", so the lookup also checks that case does not
    // matter in variable names.
    EXPECT_EQ(c.right, b.var("R" + std::to_string(i)));
    // Many cases expect an empty right part, so the variable's existence is checked apart from its
    // value.
    EXPECT_TRUE(b.globals.variables.VariableDefined("R" + std::to_string(i)));
  }
}

TEST(ParseStringTest, EmptyNamesTakeNoPartAndAModeThatIsNoNumberFails) {
  TextBench b;
  // Parameter 3 is empty here, so the left part "a" has no variable to go to, while the right part
  // must still reach R.
  b.after("", "Parse String|a=b|=||R|0||");
  EXPECT_EQ("b", b.var("R"));
  TextBench mode;
  EXPECT_NE(
      std::string::npos,
      mode.after("", "Parse String|a=b|=|L|R|first||").find("'first' is not a valid integer"));
  EXPECT_TRUE(mode.globals.variables.VariableDefined("L")) << "defined before the failure";
}

TEST(ExtractPathTest, DriveAndUncPaths) {
  struct Case {
    const char* path;
    const char* selector;
    const char* result;
  };
  // Folder results keep their closing backslash. The parent folder stops at the drive or share
  // root, so "\\srv\share\a.txt" gives "\\srv\share\". Selector 6 also shortens the leading pair
  // of a share path to one backslash, and integers outside 0 to 6 leave the value as it was.
  const Case cases[] = {
      {"C:\\dir\\sub\\file.tar.gz", "0", "file.tar.gz"},
      {"C:\\dir\\sub\\file.tar.gz", "1", "file.tar"},
      {"C:\\dir\\x.gzip.gz", "1", "x.gzip"},  // only the last extension goes
      {"C:\\dir\\sub\\file.tar.gz", "2", "gz"},
      {"C:\\dir\\sub\\file.tar.gz", "3", "C:\\dir\\sub\\"},
      {"C:\\dir\\sub\\file.tar.gz", "4", "C:\\dir\\"},
      {"C:\\dir\\sub\\file.tar.gz", "5", "C:\\"},
      {"C:\\file.txt", "4", "C:\\"},  // a root has no parent
      {"C:\\file.txt", "3", "C:\\"},
      {"C:file.txt", "0", "file.txt"},
      {"\\\\srv\\share\\dir\\a.txt", "0", "a.txt"},
      {"\\\\srv\\share\\dir\\a.txt", "3", "\\\\srv\\share\\dir\\"},
      {"\\\\srv\\share\\dir\\a.txt", "4", "\\\\srv\\share\\"},
      {"\\\\srv\\share\\a.txt", "4", "\\\\srv\\share\\"},
      {"\\\\srv\\share\\dir\\a.txt", "5", "\\\\srv\\share\\"},
      {"\\\\srv\\share\\\\dir\\a.txt", "6", "\\srv\\share\\dir\\a.txt"},
      {"file", "1", "file"},
      {"file", "2", ""},
      {"dir\\file", "5", ""},
      {"C:\\dir\\file", "7", "C:\\dir\\file"},
      {"C:\\dir\\file", "-1", "C:\\dir\\file"},
  };
  // One run: case i in P<i>.
  std::vector<std::string> script;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The statement overwrites the path with its result, so each case needs a variable of its own.
    script.push_back("Set|P" + std::to_string(i) + "|" + cases[i].path);
    script.push_back("Extract Path|P" + std::to_string(i) + "|" + cases[i].selector);
  }
  StatementBench b;
  b.said_after(script);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.path) + " / " + c.selector);
    EXPECT_EQ(c.result, b.var("P" + std::to_string(i)));
  }
  TextBench failing;
  EXPECT_NE(std::string::npos,
            failing.after("C:\\x", "Extract Path|V|name").find("'name' is not a valid integer"));
}

class ConvertPathTest : public ::testing::Test {
 protected:
  // The long and short forms differ from the files' own spelling in case alone, so a result shows
  // whether it came from the engine's tables or is just the input handed back.
  ConvertPathTest() {
    bench.machine.put("drive_c/Setup/files/a.txt", "a");
    bench.machine.mkdir("drive_c/Windows");
    bench.engines.environment = {{"SystemRoot", "C:\\Windows"}};
    bench.engines.longPaths = {{"C:\\Setup\\files\\a.txt", "C:\\Setup\\Files\\A.txt"}};
    bench.engines.shortPaths = {{"C:\\Windows", "C:\\WINDOWS"}};
  }
  // SETUPPATH is set before the conversion because relative paths are resolved against it. The
  // default flag asks for the long form.
  std::string convert(const std::string& path, const char* flag = "FALSE") {
    return bench.after(path, std::string("Convert Path|V|") + flag,
                       {"Localization Variable|SETUPPATH|C:\\Setup"});
  }
  // Keeps the long and short form queries and drops other engine calls. The record grows over
  // several convert() calls in one test, in the order they were made.
  std::vector<std::string> queries() const {
    std::vector<std::string> out;
    for (const std::string& call : bench.engines.calls)
      if (call.find("PathText") != std::string::npos) out.push_back(call);
    return out;
  }
  TextBench bench;
};

TEST_F(ConvertPathTest, AnExistingPathInItsLongOrShortForm) {
  EXPECT_EQ("C:\\Setup\\Files\\A.txt", convert("C:\\Setup\\files\\a.txt"));
  EXPECT_EQ("C:\\WINDOWS", convert("%SystemRoot%", "TRUE"));
  EXPECT_EQ((std::vector<std::string>{"GetLongPathText C:\\Setup\\files\\a.txt",
                                      "GetShortPathText C:\\Windows"}),
            queries());
}

TEST_F(ConvertPathTest, ARelativePathIsTheSetupFoldersAndAMissingOneIsEmpty) {
  // Joined to SETUPPATH this is "C:\Setup\files\..\files\.\a.txt"; the dots are resolved before
  // the engine is asked, so the query names "C:\Setup\files\a.txt".
  EXPECT_EQ("C:\\Setup\\Files\\A.txt", convert("files\\..\\files\\.\\a.txt"));
  EXPECT_EQ("", convert("files\\missing.txt"));
  EXPECT_EQ("", convert("Q:\\nowhere"));
  EXPECT_EQ("", convert("%UNSET%\\a.txt"));
  // One query for four conversions: a path that does not exist yields "" without the engine being
  // asked for its long form.
  EXPECT_EQ(std::vector<std::string>{"GetLongPathText C:\\Setup\\files\\a.txt"}, queries());
}

}  // namespace
}  // namespace setup
