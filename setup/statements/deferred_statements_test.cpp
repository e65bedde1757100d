/*
 * Runs short described setups through a StatementBench and checks where each deferred statement
 * ends up: as properties queued for the Windows Installer, or as one request to the native engine.
 * A test joins statement texts, loads them, runs the interpreter, then reads what the bench's
 * engines recorded. The value of NATIVE_ENGINE set before the statement picks the route, so the
 * tables repeat much the same statements on both. Later tests cover failures: a refused INI value,
 * a missing header, a failed native action and a media block that cannot be fetched.
 */
#include "setup/statements/deferred_statements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "setup/interpreter/exit_codes.h"
#include "setup/statements/deferred_test_util.h"
#include "setup/variables/secret_values.h"

namespace setup {
namespace {

// The expected property names below spell this value out ("A0000ABCD", "P0000ABCD_1"), so a change
// here must be made in those literals too.
constexpr const char* kHeader = "0000ABCD";

// Supplies the header by default, since the Windows Installer route throws without one. Passing an
// empty header leaves the header line out altogether, which the missing-header test relies on.
std::string statement(const std::string& name, const std::vector<std::string>& params,
                      const std::string& header = kHeader, const std::string& media = "") {
  return describedStatement(name, params, header, media);
}
// Placed after the statement under test as a probe: its text turns up in `bench.said` only if the
// run got that far. Some tests replace the MessageBox handler to look at the run's state at that
// moment.
std::string say(const std::string& text) {
  return describedStatement("MessageBox", {text});
}

/// The parameters 1 to 15 of an "Install Service".
const std::vector<std::string> kService = {"",     "C:\\\\Svc", "",           "Name$N$",  "Display",
                                           "Desc", "0",         "FALSE",      "Note",     "A~B~$N$",
                                           "0",    "1",         "C:\\\\Acct", "pa\\\\ss", "-x"};

// With NATIVE_ENGINE not set, each row must yield the action switch followed by its numbered
// properties. The number is the value's place in the member's table row, not a running count: in
// the second "Write Registry" only parameter 5 holds a "$", so P_1 and P_2 are left out and the
// value is still P_3. Its doubled backslashes collapse, and with N as 7 the result is "C:\7\x".
TEST(DeferredStatementsTest, EachMemberOnTheInstallerRoute) {
  struct Case {
    std::string name;
    std::vector<std::string> params;
    std::vector<std::string> expected;  // after "A0000ABCD=TRUE"
  };
  const Case cases[] = {
      {"Write Registry", {"0", "2", "Software\\X", "Name", "Data", "TRUE", "FALSE"}, {}},
      {"Write Registry",
       {"0", "2", "Software\\X", "Name", "C:\\\\$N$\\\\x", "TRUE", "FALSE"},
       {"P0000ABCD_3=C:\\7\\x"}},
      {"Write Registry",
       {"0", "2", "Soft\\$N$", "$N$", "D", "TRUE", "FALSE"},
       {"P0000ABCD_1=Soft\\7", "P0000ABCD_2=7"}},
      {"Create Folder", {"C:\\\\App$N$"}, {"P0000ABCD_1=C:\\App7"}},
      {"Install Files", {"", "", "C:\\\\App"}, {"P0000ABCD_1=C:\\App"}},
      {"Install Assembly", {"", "TRUE", "C:\\\\Asm"}, {"P0000ABCD_1=C:\\Asm"}},
      {"Install ODBC Driver", {"Drv", "", "", "C:\\\\Odbc", "", "A=[N]"}, {"P0000ABCD_1=C:\\Odbc"}},
      {"Install Service",
       kService,
       {"P0000ABCD_1=C:\\Svc", "P0000ABCD_2=Name7", "P0000ABCD_3=Display", "P0000ABCD_4=Note",
        "P0000ABCD_5=A$NULL$B$NULL$7", "P0000ABCD_6=C:\\Acct", "P0000ABCD_7=pa\\\\ss",
        "P0000ABCD_8=-x", "P0000ABCD_9=Desc"}},
      {"Control Service",
       {"Svc$N$", "C:\\\\Arg", "1", "TRUE"},
       {"P0000ABCD_1=Svc7", "P0000ABCD_2=C:\\Arg"}},
      {"Delete Files", {"C:\\\\Old", "*.tmp", "TRUE", "FALSE"}, {"P0000ABCD_1=C:\\Old"}},
      {"Copy/Move Local Files",
       {"C:\\\\From", "*.*", "C:\\\\To", "", "TRUE", "|TRUE"},
       {"P0000ABCD_1=C:\\From", "P0000ABCD_2=C:\\To"}},
      {"Edit INI File",
       {"C:\\\\Ini", "a.ini", "0", "Sec", "Key", "V$N$"},
       {"P0000ABCD_1=C:\\Ini", "P0000ABCD_2=Sec", "P0000ABCD_3=Key", "P0000ABCD_4=V7"}},
      {"Set Environment", {"PATH", "C:\\\\Bin", "0", "1", "TRUE", "TRUE"}, {"P0000ABCD_1=C:\\Bin"}},
      {"Create ODBC DSN", {"Dsn", "Drv", "TRUE", "A=[N]"}, {}},
  };
  for (const Case& c : cases) {
    // "Write Registry" appears three times, and its fifth parameter tells those rows apart in a
    // failure message. The size check guards the shorter statements.
    SCOPED_TRACE(c.name + " " + (c.params.size() > 4 ? c.params[4] : ""));
    StatementBench bench;
    bench.load({}, describedSet("N", "7") + statement(c.name, c.params));
    ASSERT_EQ(std::nullopt, bench.runToEnd()) << ::testing::PrintToString(bench.reported);
    ASSERT_EQ(0u, bench.startup.exitCode) << ::testing::PrintToString(bench.reported);
    // The switch comes first because `switchActionOn` runs before the loop that queues the values.
    std::vector<std::string> expected = {"A0000ABCD=TRUE"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(expected, installerProperties(bench));
    // Entries are indexed by statement from zero: the "Set Variable" for N is 0, the statement
    // under test is 1.
    EXPECT_EQ("TRUE", bench.globals.statementStates.lineOr(1)) << "the enabled-command entry";
    EXPECT_TRUE(bench.engines.nativeRequests.empty());
  }
}

// ParameterList alternates name and value lines, so a raw line break inside a value would shift
// the pairs after it. CR LF therefore becomes "$NEWLINE$" before queuing.
TEST(DeferredStatementsTest, PropertiesAreQueuedAsNameAndValueLines) {
  StatementBench bench;
  // The value is set through the hook because the description holds one parameter per line, and a
  // line break in it would split the parameter.
  bench.engines.onBootstrap = [&] { bench.globals.variables.SetVariable("V", "a\r\nb", "test"); };
  std::vector<std::string> queued;
  bench.interpreter.handlers().set("MessageBox", [&](Statement& st) {
    queued = st.run().ParameterList.lines();  // the run's end frees the list
  });
  bench.load({},
             statement("Write Registry", {"0", "1", "Software\\$V$", "Name", "$V$", "TRUE", ""}) +
                 say("now"));
  bench.run();
  // Six lines is the least possible: the switch pair and two value pairs. The check also keeps
  // `end() - 4` within the list.
  ASSERT_GE(queued.size(), 6u);
  std::vector<std::string> tail(queued.end() - 4, queued.end());
  // There is no P_2 pair, because parameter 4 is the plain text "Name" without a "$".
  EXPECT_EQ((std::vector<std::string>{"P0000ABCD_1", "Software\\a$NEWLINE$b", "P0000ABCD_3",
                                      "a$NEWLINE$b"}),
            tail);
  EXPECT_EQ("P0000ABCD_3=a$NEWLINE$b", installerProperties(bench).back());
}

// The one-line check is the first step of `runMember`, ahead of the route choice, so both routes
// must refuse the value with neither the action switch nor a native request made.
TEST(DeferredStatementsTest, AnIniLineBreakOrNulIsRefusedBeforeAnythingIsQueued) {
  struct Case {
    int param;  // 4 section, 5 key, 6 value
    std::string value;
    bool native;
  };
  // Covers CR LF, a lone LF, a lone CR and a NUL across the section, key and value. The last
  // string needs its explicit length, as a plain literal would end at the NUL; the space after
  // "\0" keeps the following digits out of the octal escape.
  const Case cases[] = {{6, "9101\r\n[X]\r\nY=1", false},
                        {6, "9101\n[X]", true},
                        {5, "Lan\rPort", false},
                        {4, "PORTA]\r\n[X", true},
                        {6, std::string("91\0 01", 5), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    StatementBench bench;
    bench.engines.onBootstrap = [&] { bench.globals.variables.SetVariable("V", c.value, "test"); };
    std::vector<std::string> params = {"C:\\Ini", "a.ini", "0", "PORTA", "LanPort", "9101"};
    // Parameters count from 1 and the vector from 0. The raw parameter is just "$V$", so the
    // refusal must come from looking at the expanded text.
    params[static_cast<std::size_t>(c.param - 1)] = "$V$";
    bench.load({}, describedSet("NATIVE_ENGINE", c.native ? "TRUE" : "FALSE") +
                       statement("Edit INI File", params) + say("after"));
    bench.forms.prompter.expectBox(platform::forms::Answer::OK, "holds a line break or a NUL");
    bench.run();
    EXPECT_EQ(kExitScriptError, bench.startup.exitCode);
    // The script error ends the run, so the message after the statement is not reached.
    EXPECT_EQ("", bench.said);
    EXPECT_EQ((std::vector<std::string>{}), installerProperties(bench));
    EXPECT_TRUE(bench.engines.nativeRequests.empty());
  }
}

// Parameter 14, the password, is the seventh property. It is only expanded, not treated as a path,
// so "pa\\ss" keeps both backslashes, while the account name in P_6 has its pair collapsed.
TEST(DeferredStatementsTest, TheServicePasswordIsHiddenAndKeepsItsBackslashes) {
  StatementBench bench;
  std::vector<std::string> queued;
  bench.interpreter.handlers().set("MessageBox",
                                   [&](Statement& st) { queued = st.run().ParameterList.lines(); });
  bench.load({}, statement("Install Service", kService) + say("now"));
  bench.run();
  std::string hidden = bench.var(kHiddenPropertiesVariable);
  EXPECT_TRUE(isSecretName("P0000ABCD_7", hidden)) << hidden;
  // Only the value marked secret adds its name to the hidden list; the account beside it stays
  // visible.
  EXPECT_FALSE(isSecretName("P0000ABCD_6", hidden));
  EXPECT_NE(queued.end(), std::find(queued.begin(), queued.end(), "pa\\\\ss"))
      << "queued in memory for the package run";
  // Hiding works by name: the queue keeps the real password for the package run, and masking uses
  // the hidden list to blank the value in whatever is written out.
  std::vector<std::string> masked = maskSecretPairs(queued, hidden);
  for (const std::string& line : masked) EXPECT_EQ(std::string::npos, line.find("pa\\\\ss"));
}

// The prepared values come from the member's native list, which differs from its property list.
// For "Install Service" the description is fourth here but P_9 on the other route, and each "~"
// becomes "$NULL$", so "A~B~$N$" gives "A$NULL$B$NULL$7". Members without a native list send an
// empty one.
TEST(DeferredStatementsTest, TheNativeEngineTakesEachMemberWithItsValueList) {
  struct Case {
    std::string name;
    std::vector<std::string> params;
    std::vector<std::string> prepared;
  };
  const Case cases[] = {
      {"Write Registry", {"0", "2", "Soft\\$N$", "$N$", "D", "TRUE", "FALSE"}, {}},
      {"Create Folder", {"C:\\App"}, {}},
      {"Install Files", {"", "", "C:\\App"}, {kHeader}},
      {"Install Assembly", {"", "TRUE", "C:\\Asm"}, {kHeader}},
      {"Install ODBC Driver", {"Drv", "", "", "C:\\Odbc", "", "A=[N]"}, {kHeader}},
      {"Install Service",
       kService,
       {kHeader, "Name7", "Display", "Desc", "Note", "A$NULL$B$NULL$7"}},
      {"Control Service", {"Svc$N$", "C:\\Arg", "1", "TRUE"}, {"Svc7"}},
      {"Delete Files", {"C:\\Old", "*.tmp", "TRUE", "FALSE"}, {}},
      {"Copy/Move Local Files", {"C:\\From", "*.*", "C:\\To", "", "TRUE", "|TRUE"}, {}},
      {"Edit INI File", {"C:\\Ini", "a.ini", "0", "Sec", "Key", "V"}, {}},
      {"Set Environment", {"PATH", "C:\\Bin", "0", "1", "TRUE", "TRUE"}, {}},
      {"Create ODBC DSN", {"Dsn", "Drv", "TRUE", "A=[N]"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatementBench bench;
    // Lower-case "true" must select the native route as well.
    bench.load({}, describedSet("N", "7") + describedSet("NATIVE_ENGINE", "true") +
                       statement(c.name, c.params));
    ASSERT_EQ(std::nullopt, bench.runToEnd()) << ::testing::PrintToString(bench.reported);
    ASSERT_EQ(0u, bench.startup.exitCode) << ::testing::PrintToString(bench.reported);
    EXPECT_TRUE(installerProperties(bench).empty());
    ASSERT_EQ(1u, bench.engines.nativeRequests.size());
    EXPECT_EQ(c.name, bench.engines.nativeRequests[0].kind);
    // Two "Set Variable" statements come first, so the zero-based index is 2.
    EXPECT_EQ(2u, bench.engines.nativeRequests[0].statementIndex);
    EXPECT_EQ(c.prepared, bench.engines.nativeRequests[0].preparedValues);
  }
}

// The data line is a comma-separated text with variables already resolved. In the rows here the
// INI value comes out quoted as "V 7", and the service's account and password both keep their
// doubled backslashes while its path "C:\\Svc" is collapsed.
TEST(DeferredStatementsTest, TheNativeDataLineIsBuiltWhenTheStatementRuns) {
  struct Case {
    std::string name;
    std::vector<std::string> params;
    std::string line;
  };
  const Case cases[] = {
      {"Write Registry",
       {"10", "4", "Soft\\$N$", "$N$", "D", "FALSE", "EXPANDSTRING"},
       "TRUE,2,Soft\\7,7,D,EXPANDSTRING"},
      {"Write Registry", {"0", "1", "K", "V", "D", "FALSE", "TRUE"}, "FALSE,1,K,V,D,INTEGER"},
      {"Install ODBC Driver",
       {"Drv$N$", "", "", "C:\\\\Odbc", "", "Path=[N]"},
       "0000ABCD,Drv7,C:\\Odbc,Path=7"},
      {"Create ODBC DSN", {"Dsn", "Drv", "TRUE", "Database=[N]"}, "Dsn,Drv,TRUE,Database=7"},
      {"Copy/Move Local Files",
       {"C:\\\\From", "*.*", "C:\\To", "new.txt", "TRUE", "x|TRUE"},
       "C:\\From,*.*,C:\\To,TRUE,TRUE,new.txt"},
      {"Copy/Move Local Files",
       {"C:\\From", "*.*", "C:\\To", "", "FALSE", "TRUE"},
       "C:\\From,*.*,C:\\To,FALSE,FALSE,"},
      {"Edit INI File",
       {"C:\\Ini", "a.ini", "3", "Sec", "Key", "V $N$"},
       "C:\\Ini\\a.ini,Sec,Key,\"V 7\",3"},
      {"Install Service", kService,
       "0000ABCD,Name7,Display,Desc,Note,A$NULL$B$NULL$7,C:\\Svc,0,FALSE,0,1,C:\\\\Acct,"
       "pa\\\\ss,-x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatementBench bench;
    bench.load({}, describedSet("N", "7") + describedSet("NATIVE_ENGINE", "TRUE") +
                       statement(c.name, c.params));
    bench.run();
    // Must stop the test on failure, because the next line indexes the first request.
    ASSERT_EQ(1u, bench.engines.nativeRequests.size());
    EXPECT_EQ(c.line, bench.engines.nativeRequests[0].dataLine);
  }
}

// Neither "1" nor "-1" counts as true for this choice, and an empty value leaves the Windows
// Installer route in place.
TEST(DeferredStatementsTest, OnlyTrueInAnyCaseSelectsTheNativeEngine) {
  for (const char* value : {"TRUE", "true", "-1", "1", ""}) {
    SCOPED_TRACE(value);
    StatementBench bench;
    bench.load({}, describedSet("NATIVE_ENGINE", value) + statement("Create Folder", {"C:\\A"}));
    bench.run();
    bool native = std::string(value) == "TRUE" || std::string(value) == "true";
    EXPECT_EQ(native ? 1u : 0u, bench.engines.nativeRequests.size());
    // The two checks together show that the statement takes exactly one route: a native request or
    // queued properties, not both.
    EXPECT_EQ(native, installerProperties(bench).empty());
  }
}

// On the native route only members whose value list includes the header need one, so "Write
// Registry" and "Create Folder" pass while "Install Files" and "Install Service" fail. The Windows
// Installer route needs it regardless, since the property names are built from it.
TEST(DeferredStatementsTest, AMissingHeaderFailsOnlyWhereTheRouteNeedsIt) {
  struct Case {
    const char* name;
    bool native;
    bool fails;
  };
  const Case cases[] = {{"Write Registry", false, true}, {"Write Registry", true, false},
                        {"Create Folder", true, false},  {"Install Files", true, true},
                        {"Install Service", true, true}, {"Install Files", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.native ? " native" : ""));
    StatementBench bench;
    bench.load({}, describedSet("NATIVE_ENGINE", c.native ? "TRUE" : "FALSE") +
                       statement(c.name, {"C:\\A", "", "C:\\B"}, "") + say("after"));
    if (c.fails)
      bench.forms.prompter.expectBox(platform::forms::Answer::OK,
                                     "Unable to obtain command headers");
    bench.run();
    EXPECT_EQ(c.fails ? kExitScriptError : 0u, bench.startup.exitCode);
    // The bench adds a space after each message, hence "after ".
    EXPECT_EQ(c.fails ? "" : "after ", bench.said);
    if (c.fails) {
      ASSERT_EQ(1u, bench.reported.size());
      EXPECT_NE(
          std::string::npos,
          bench.reported[0].find("Unable to obtain command headers. Please rebuild your project."));
    }
  }
}

// A failed hand-over ends the run through `endRunAfterFailedAction`: the exit code is set, the
// following message is not reached, and the closing script trace is still written.
TEST(DeferredStatementsTest, AFailedNativeActionEndsTheRun) {
  StatementBench bench;
  bench.engines.nativeWorks = false;
  bench.load({}, describedSet("NATIVE_ENGINE", "TRUE") + statement("Create Folder", {"C:\\A"}) +
                     say("after"));
  bench.run();
  EXPECT_EQ(kExitNativeActionFailed, bench.startup.exitCode);
  EXPECT_EQ("", bench.said);
  ASSERT_EQ(1u, bench.reported.size());
  // The report counts statements from 1, so index 1 reads as "statement 2".
  EXPECT_EQ("statement 2 (Create Folder): the action failed; the run ends", bench.reported[0]);
  EXPECT_EQ("    </ExitScript>", bench.engines.trace.back()) << "the normal exit";
}

// ---- The media step ---------------------------------------------------------

struct MediaCase {
  const char* what;
  bool silent;
  bool abortOnError;
  bool abortedAlready;
};

// The media fetch comes before the action is switched on. If it reports failure, as with
// ABORTONERROR, nothing is queued; otherwise the statement carries on and queues its properties
// although the block is missing.
TEST(DeferredStatementsTest, AMediaBlockThatCannotBeHad) {
  const MediaCase cases[] = {{"a box, then the statement goes on", false, false, false},
                             {"silent: no box", true, false, false},
                             {"ABORTONERROR: rollback and the end", false, true, false},
                             {"ABORTEDONERROR already: no fetch", false, false, true}};
  for (const MediaCase& c : cases) {
    SCOPED_TRACE(c.what);
    StatementBench bench;
    bench.engines.mediaError = "the block is gone";
    if (!c.silent && !c.abortedAlready)
      bench.forms.prompter.expectBox(platform::forms::Answer::OK, "the block is gone");
    std::string text = "media-mode 2\n" + describedSet("SILENT", c.silent ? "TRUE" : "FALSE") +
                       describedSet("ABORTONERROR", c.abortOnError ? "TRUE" : "FALSE") +
                       describedSet("ABORTEDONERROR", c.abortedAlready ? "TRUE" : "FALSE") +
                       statement("Install Files", {"", "", "C:\\App"}, kHeader, "OFFLINE\\") +
                       say("after");
    bench.load({}, text);
    bench.run();
    bool fetched = !c.abortedAlready;
    // With ABORTEDONERROR already TRUE the fetch is skipped, so the recorded request does not name
    // this block.
    EXPECT_EQ(fetched, bench.engines.lastMediaRequest.block == "OFFLINE\\");
    // The box depends on a fetch having been tried and on SILENT, not on ABORTONERROR: the
    // rollback case shows it too.
    EXPECT_EQ(fetched && !c.silent ? 1u : 0u, bench.forms.prompter.shown().size());
    if (c.abortOnError) {
      EXPECT_EQ(kExitMediaUnavailable, bench.startup.exitCode);
      EXPECT_EQ("", bench.said);
      EXPECT_NE(
          bench.engines.calls.end(),
          std::find(bench.engines.calls.begin(), bench.engines.calls.end(), "RunNativeRollback"));
      EXPECT_TRUE(installerProperties(bench).empty()) << "the action stays off";
    } else {
      EXPECT_EQ(0u, bench.startup.exitCode);
      EXPECT_EQ("after ", bench.said);
      // Set by the failed fetch in the first two cases and by the script itself in the last.
      EXPECT_EQ("TRUE", bench.var("ABORTEDONERROR"));
      EXPECT_EQ((std::vector<std::string>{"A0000ABCD=TRUE", "P0000ABCD_1=C:\\App"}),
                installerProperties(bench));
    }
  }
}

// Of the three "Install Files", only those with a media folder may fetch. The request must combine
// the address from "Web Media Block", the archive path built from the data folder and the block
// name, and the descriptor from the web-media line.
TEST(DeferredStatementsTest, TheMediaStepFetchesWithTheWebMediaBlock) {
  StatementBench bench;
  bench.identity.dataFolder = "C:\\Setup\\data\\";
  bench.load({}, "media-mode 2\nweb-media Part1 = secret-descriptor\n" +
                     statement("Web Media Block", {"Part1", "http://a/x"}, "") +
                     statement("Install Files", {"", "", "C:\\App"}, kHeader, "Part1\\") +
                     statement("Install Files", {"", "", "C:\\App"}, kHeader) +
                     statement("Install Files", {"", "", "C:\\App"}, kHeader, "OFFLINE\\"));
  bench.run();
  const MediaBlockRequest& request = bench.engines.lastMediaRequest;
  EXPECT_EQ(2, std::count_if(bench.engines.calls.begin(), bench.engines.calls.end(),
                             [](const std::string& c) { return c.starts_with("Relocate"); }))
      << "a statement without media fetches nothing";
  EXPECT_EQ(std::vector<std::string>{"http://a/x"}, request.addresses);
  EXPECT_EQ("C:\\Setup\\data\\Part1.7zip", request.archivePath);
  EXPECT_EQ("secret-descriptor", request.archivePassword);
  EXPECT_TRUE(bench.interpreter.runState().mediaRequest.archivePassword.empty())
      << "the descriptor is not kept in the request after the fetch";
}

}  // namespace
}  // namespace setup
