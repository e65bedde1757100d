/*
 * Drives the job statements against a bench whose jobs part records each call as text and returns
 * prepared outcomes, so no real program or archive is involved. Hooks on that part read the
 * current folder at the time of the job and set the cancel variable during the wait. The tests
 * then compare the recorded call, the stored variable and the state put back afterwards.
 */
#include "setup/statements/job_statements.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "setup/interpreter/exit_codes.h"
#include "setup/statements/statement_test_util.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

using platform::forms::Answer;
using Calls = std::vector<std::string>;

class JobStatementsTest : public ::testing::Test {
 protected:
  JobStatementsTest() {
    // The folder must exist for the switch to it to succeed; a failed switch is swallowed by the
    // handler and would show up only as a different folder in the recorded call.
    bench.machine.mkdir("drive_c/App");
    bench.jobs.currentFolder = [this] { return bench.machine.fs().currentDirectory(); };
  }
  /// The user cancels while the job runs.
  void cancelWhileWaiting() {
    // The variable changes during the job, so the handler first meets the cancel when it settles
    // after the wait.
    bench.jobs.whileWaiting = [this] {
      bench.globals.variables.SetVariable(kVarIsCancelled, "TRUE", "test");
    };
  }
  StatementBench bench;
};

TEST_F(JobStatementsTest, RunProgramStoresTheExitCodeAndRunsInTheProgramsFolder) {
  struct Case {
    std::int32_t code;  // what the job gives
    const char* wait;
    const char* stored;
  };
  // Without the wait flag a program still running gives STILL_ACTIVE; a
  // missing program -1.
  const Case cases[] = {{259, "FALSE", "259"}, {-1, "TRUE", "-1"}, {3, "TRUE", "3"}};
  // Each code is stored as decimal text whatever the wait flag says: 259 without waiting becomes
  // "259", and -1 becomes "-1".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    StatementBench b;
    b.machine.mkdir("drive_c/App");
    b.jobs.currentFolder = [&b] { return b.machine.fs().currentDirectory(); };
    b.jobs.exitCode = c.code;
    // Taken before the run, to prove that the handler's switch to the program's folder is undone.
    std::string before = b.machine.fs().currentDirectory();
    b.loadStatements({{"Run Program", "C:\\\\App\\\\a.exe", "TRUE", "/x", c.wait, "code"}});
    b.run();
    // The script text holds doubled backslashes, and the recorded path has single ones, so the
    // path was normalised. The folder at the end is the one in force during the job, not after it.
    EXPECT_EQ(Calls{"RunApp [C:\\App\\a.exe] [/x] hidden" +
                    std::string(TextToBool(c.wait) ? " wait" : "") + " in C:\\App\\"},
              b.jobs.calls);
    EXPECT_EQ(c.stored, b.var("CODE"));
    EXPECT_EQ(before, b.machine.fs().currentDirectory()) << "the current folder restored";
    EXPECT_FALSE(b.view.automaticProgress());
  }
}

TEST_F(JobStatementsTest, ProgramStatementsReportTheScriptsProgressAndFailOnABadOne) {
  bench.loadStatements({{"Set Variable", "PROGRESSTEXT", "Installing"},
                        {"Set Variable", "PROGRESS", "40"},
                        {"Run Program", "C:\\App\\a.exe", "", "", "TRUE", "CODE"}});
  bench.run();
  EXPECT_NE(bench.dialogs.calls.end(),
            std::find(bench.dialogs.calls.begin(), bench.dialogs.calls.end(),
                      "Progress Installing 0 100 40"));

  // "forty" is not a whole number, so the progress report fails inside the wait. The handler is
  // left before the store: CODE stays empty, the message box is not reached, and the job-running
  // flag is still taken back.
  StatementBench bad;
  bad.globals.variables.setSilentMode(true);
  bad.loadStatements({{"Set Variable", "PROGRESS", "forty"},
                      {"Run Program", "C:\\App\\a.exe", "", "", "TRUE", "CODE"},
                      {"MessageBox", "never"}});
  bad.run();
  EXPECT_EQ("", bad.said);
  EXPECT_EQ(kExitScriptError, bad.startup.exitCode);
  EXPECT_EQ("", bad.var("CODE"));
  EXPECT_FALSE(bad.view.automaticProgress());
}

TEST_F(JobStatementsTest, ACancelEitherRecordsTheAbortOrRollsBackAndEndsTheScript) {
  struct Case {
    const char* abortOnError;
    bool silent;
    const char* stored;
    const char* abortedOnError;
    bool rollback;
    const char* said;
  };
  // With ABORTONERROR at FALSE the code -314 is stored, ABORTEDONERROR becomes TRUE and the script
  // goes on to "after". With TRUE the rollback runs, nothing is stored and the last statement is
  // not reached.
  const Case cases[] = {
      {"FALSE", false, "-314", "TRUE", false, "after "},
      {"FALSE", true, "-314", "TRUE", false, "after "},
      {"TRUE", false, "", "FALSE", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.abortOnError) + (c.silent ? " silent" : ""));
    StatementBench b;
    b.globals.variables.setSilentMode(c.silent);
    b.jobs.exitCode = -314;
    b.jobs.whileWaiting = [&b] {
      b.globals.variables.SetVariable(kVarIsCancelled, "TRUE", "test");
    };
    // A silent run settles the cancel without a box, so none is prepared for it.
    if (!c.silent) b.forms.prompter.expectBox(Answer::OK, "Setup cancelled");
    b.loadStatements({{"Set Variable", "ABORTONERROR", c.abortOnError},
                      {"Run Program", "C:\\App\\a.exe", "", "", "TRUE", "CODE"},
                      {"MessageBox", "after"}});
    b.run();
    EXPECT_EQ(c.stored, b.var("CODE"));
    EXPECT_EQ(c.abortedOnError, b.var("ABORTEDONERROR"));
    // The flag is compared with "exactly one rollback call", so the last row would also fail if
    // the rollback ran twice.
    EXPECT_EQ(c.rollback,
              std::count(b.engines.calls.begin(), b.engines.calls.end(), "RunNativeRollback") == 1);
    EXPECT_EQ(c.said, b.said);
    EXPECT_EQ(c.silent ? 0u : 1u, b.forms.prompter.shown().size());
    EXPECT_FALSE(b.view.automaticProgress());
  }
}

// Two jobs run after one another with a single box prepared. Since ABORTONERROR is FALSE, the
// cancel stops neither the store of the search nor the extraction that follows.
TEST_F(JobStatementsTest, TheCancelBoxIsShownOnceAndTheContextNamesTheJob) {
  cancelWhileWaiting();
  bench.forms.prompter.expectBox(Answer::OK, "Setup cancelled");
  // These paths are returned whatever mask is asked for, so the result does not depend on files on
  // the bench's machine.
  bench.jobs.found = {"C:\\Data\\a.txt"};
  bench.loadStatements({{"Set Variable", "ABORTONERROR", "FALSE"},
                        {"Find All Files", "C:\\Data\\*.txt", "TRUE", "FALSE", "$FOUND$"},
                        {"Extract 7Zip Archive", "C:\\a.7z", "C:\\Out", "RESULT", "", "", ""}});
  bench.run();
  EXPECT_EQ(1u, bench.forms.prompter.shown().size()) << "ABORTEDONERROR stops the second box";
  EXPECT_EQ("C:\\Data\\a.txt", bench.var("FOUND")) << "what was found before the cancel";
  EXPECT_EQ("SUCCESS", bench.var("RESULT"));
}

// Covers the parameters in one call, among them the user token, which must arrive as written
// rather than be expanded like a variable.
TEST_F(JobStatementsTest, RunProgramAsHandsEveryParameterOver) {
  // The variable holds two backslashes in a row. The password must keep both, while the program
  // path in the same statement is reduced to single ones.
  bench.loadStatements({{"Set Variable", "PW", "se\\\\cret"},
                        {"Run Program As", "C:\\\\App\\\\a.exe", "C:\\App", "-q", "1", "$KOLV_UAC$",
                         "$PW$", "SHOP", "CODE", "TRUE", "A=1$NEWLINE$B=2"}});
  bench.run();
  EXPECT_EQ(Calls{"RunAs [C:\\App\\a.exe] [-q] folder [C:\\App] mode 1 user [SHOP\\$KOLV_UAC$] "
                  "password set environment [A=1\r\nB=2] wait in C:\\App"},
            bench.jobs.calls);
  EXPECT_EQ("se\\\\cret", bench.jobs.lastPassword.reveal()) << "expanded, never normalised";
  EXPECT_EQ("0", bench.var("CODE"));

  StatementBench bad;
  bad.globals.variables.setSilentMode(true);
  // The fourth parameter should be a number; "hidden" stops the handler before it builds the rest
  // of the run.
  bad.loadStatements({{"Run Program As", "C:\\App\\a.exe", "", "", "hidden", "", "", "", "CODE"}});
  bad.run();
  EXPECT_TRUE(bad.jobs.calls.empty()) << "a window mode that is no number runs nothing";
  EXPECT_EQ(kExitScriptError, bad.startup.exitCode);
}

TEST_F(JobStatementsTest, RunLightModeSetup) {
  bench.jobs.exitCode = 42;
  bench.jobs.lightSetupCode = 42;
  bench.loadStatements({{"Run Light Mode Setup", "C:\\Kits\\light.dat", "CODE", "/s", "TRUE"}});
  bench.run();
  // The setup's own program path and folder come from the startup state. The current folder is the
  // unchanged one, as this statement does not switch it.
  EXPECT_EQ(Calls{"RunLightSetup [C:\\Kits\\light.dat] from [C:\\Setup\\setup.exe] [C:\\Setup\\] "
                  "[/s] wait in " +
                  bench.machine.fs().currentDirectory()},
            bench.jobs.calls);
  EXPECT_EQ("42", bench.var("CODE"));

  StatementBench unbuilt;
  // A job without a code is told apart from one that returned a number, and the script sees "-1".
  unbuilt.jobs.lightSetupCode = std::nullopt;
  unbuilt.loadStatements({{"Run Light Mode Setup", "C:\\Kits\\light.dat", "CODE", "", "TRUE"}});
  unbuilt.run();
  EXPECT_EQ("-1", unbuilt.var("CODE"));
}

TEST_F(JobStatementsTest, ExtractHandsItsOptionsOverAndStoresTheOutcome) {
  struct Case {
    const char* overwrite;
    const char* keepFolders;
    ExtractionOutcome outcome;
    const char* note;
    const char* stored;
  };
  // The two flags are told apart by the note: "overwrite" or "keep" for existing files, "folders"
  // or "flat" for the entries. Empty flags read as false, and a failure stores its error text
  // unchanged.
  const Case cases[] = {
      {"TRUE", "TRUE", {true, ""}, "overwrite folders", "SUCCESS"},
      {"FALSE", "FALSE", {true, ""}, "keep flat", "SUCCESS"},
      {"", "", {false, "#1001"}, "keep flat", "#1001"},  // a missing archive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    StatementBench b;
    b.jobs.extraction = c.outcome;
    // As with the other password, the doubled backslash has to survive expansion, while the
    // archive path loses its doubles.
    b.loadStatements({{"Set Variable", "PW", "p\\\\w"},
                      {"Extract 7Zip Archive", "C:\\\\Kits\\\\a.7z", "C:\\Out", "RESULT", "$PW$",
                       c.overwrite, c.keepFolders}});
    b.run();
    EXPECT_EQ(Calls{"DirectExtract [C:\\Kits\\a.7z] to [C:\\Out] password [p\\\\w] " +
                    std::string(c.note) + " page 0"},
              b.jobs.calls);
    EXPECT_EQ(c.stored, b.var("RESULT"));
  }
}

TEST_F(JobStatementsTest, FindAllFilesJoinsAndQuotesThePathsFound) {
  bench.loadStatements({{"Find All Files", "C:\\Data\\*.txt", "TRUE", "TRUE", "$found$"},
                        {"Find All Files", "C:\\Empty\\*.txt", "", "", "NONE"}});
  bench.run();
  // Set flags add a word to the recorded call and empty ones add nothing, so both readings of each
  // flag are covered.
  EXPECT_EQ((Calls{"FindAllFiles [C:\\Data\\*.txt] recursive folders",
                   "FindAllFiles [C:\\Empty\\*.txt]"}),
            bench.jobs.calls);
  EXPECT_EQ("", bench.var("NONE"));
  // An unset variable can also read as empty text, so this check is what proves that an empty list
  // was really stored.
  EXPECT_TRUE(bench.globals.variables.VariableDefined("NONE"));
}

TEST_F(JobStatementsTest, FindAllFilesQuotesPathsWithBlanksAndBars) {
  // The first path needs no quotes, the second has a blank and the third contains the delimiter.
  // Only the last two are quoted, which lets a reader split the text at the unquoted bars.
  bench.jobs.found = {"C:\\Data\\a.txt", "C:\\My Data\\b.txt", "C:\\a|b"};
  // The name is given in lower case and with "$" marks, yet the list is read back as FOUND.
  bench.loadStatements({{"Find All Files", "C:\\Data\\*.txt", "TRUE", "TRUE", "$found$"}});
  bench.run();
  EXPECT_EQ("C:\\Data\\a.txt|\"C:\\My Data\\b.txt\"|\"C:\\a|b\"", bench.var("FOUND"));
}

}  // namespace
}  // namespace setup
