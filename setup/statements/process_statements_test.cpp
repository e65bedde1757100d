/*
 * Runs short scripts against the bench's fake process services and checks the stored variables and
 * the recorded calls. Services, processes and windows are set up in b.jobs before the run;
 * afterwards the tests read the variables back in upper case and look through b.jobs.calls, where
 * the order of calls shows what was asked of which process or window.
 */
#include "setup/statements/process_statements.h"

#include <gtest/gtest.h>

#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

using Calls = std::vector<std::string>;

TEST(ProcessStatementsTest, CheckServiceStoresTheStateText) {
  struct Case {
    const char* computer;
    int code;  // the service's state on this computer
    const char* stored;
  };
  const Case cases[] = {
      {"", 1, "STOPPED"},
      {"", 2, "STARTING"},
      {"", 3, "STOPPING"},
      {"", 4, "RUNNING"},
      {"", 5, "CONTINUE_PENDING"},
      {"", 6, "PAUSE_PENDING"},
      {"", 7, "PAUSED"},
      {"", 8, "NOTINSTALLED"},
      {"", -1, "NOTINSTALLED"},
      {"FAR-AWAY", 4, "NOTINSTALLED"},  // a computer that cannot be reached
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.computer);
    StatementBench b;
    // The key is computer, bar, service. Only the local computer, with an empty name, has the
    // service, so "FAR-AWAY" finds nothing although its code is 4.
    b.jobs.serviceStates["|Spooler"] = c.code;
    // The service name goes through a variable to show that the parameter is expanded.
    b.loadStatements(
        {{"Set Variable", "SVC", "Spooler"}, {"Check Service", "$SVC$", c.computer, "state"}});
    b.run();
    EXPECT_EQ(c.stored, b.var("STATE"));
  }
}

TEST(ProcessStatementsTest, CheckProcessIgnoresTheCaseOfAsciiLetters) {
  StatementBench b;
  b.jobs.processes = {"explorer.exe", "notepad.exe"};
  b.loadStatements(
      {{"Check Process", "NOTEPAD.EXE", "RUNNING"}, {"Check Process", "calc.exe", "CALC"}});
  b.run();
  EXPECT_EQ("TRUE", b.var("RUNNING"));
  EXPECT_EQ("FALSE", b.var("CALC"));
}

TEST(ProcessStatementsTest, TerminateProcess) {
  struct Case {
    const char* name;
    std::vector<std::string> stubborn;
    bool starts;
    const char* stored;
    Calls calls;
  };
  // The rows are: not running, ended, still there after the ending, and an ending that could not
  // be started. Id 101 belongs to the second process in the list below.
  const Case cases[] = {
      {"calc.exe", {}, true, "TRUE", {}},  // not running
      {"Tool.exe",
       {},
       true,
       "TRUE",
       {"EnablePrivilege SeDebugPrivilege on", "TerminateProcessById 101 0"}},
      {"tool.exe",
       {"tool.exe"},
       true,
       "FALSE",
       {"EnablePrivilege SeDebugPrivilege on", "TerminateProcessById 101 0"}},
      {"tool.exe",
       {},
       false,
       "FALSE",
       {"EnablePrivilege SeDebugPrivilege on", "TerminateProcessById 101 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatementBench b;
    b.jobs.processes = {"explorer.exe", "tool.exe"};
    b.jobs.stubborn = {c.stubborn.begin(), c.stubborn.end()};
    b.jobs.terminateStarts = c.starts;
    // The second statement has no result variable and must run without one.
    b.loadStatements({{"Terminate Process", c.name, "ENDED"}, {"Terminate Process", c.name, ""}});
    b.run();
    EXPECT_EQ(c.stored, b.var("ENDED"));
    // Only the leading calls are compared, because the second statement can add its own. This
    // check must stop the test first, or the range below could run past the end.
    ASSERT_GE(b.jobs.calls.size(), c.calls.size());
    EXPECT_EQ(c.calls, Calls(b.jobs.calls.begin(), b.jobs.calls.begin() + c.calls.size()));
  }
}

TEST(ProcessStatementsTest, TerminateProgramAsksTenTimes) {
  StatementBench b;
  // "Shop" matches two windows, but the first one never closes, so it takes all ten passes and the
  // polite one is not reached.
  b.jobs.windowTitles = {"Shop - stubborn", "Shop - polite", "Other"};
  b.jobs.closesAfter["Shop - polite"] = 1;
  b.loadStatements({{"Terminate Program", "Shop", ""}, {"Terminate Program", "", ""}});
  b.run();
  int stubborn = 0, polite = 0, empty = 0;
  for (const std::string& call : b.jobs.calls) {
    // A comparison adds 1 when it holds, so these are counts of matching calls.
    stubborn += call == "close Shop - stubborn";
    polite += call == "close Shop - polite";
    empty += call == "FindTopWindow [] [] close";
  }
  EXPECT_EQ(10, stubborn) << "each pass asks the first match it finds";
  EXPECT_EQ(0, polite);
  EXPECT_EQ(10, empty) << "with both texts empty no window is touched";
}

TEST(ProcessStatementsTest, AClosedWindowLetsTheNextOneBeAsked) {
  StatementBench b;
  b.jobs.windowTitles = {"Shop 1", "Shop 2"};
  // The first window goes after three requests, which leaves 10 - 3 = 7 passes for the second.
  b.jobs.closesAfter["Shop 1"] = 3;
  b.loadStatements({{"Terminate Program", "Shop", ""}});
  b.run();
  int first = 0, second = 0;
  for (const std::string& call : b.jobs.calls) {
    first += call == "close Shop 1";
    second += call == "close Shop 2";
  }
  EXPECT_EQ(3, first);
  EXPECT_EQ(7, second);
}

}  // namespace
}  // namespace setup
