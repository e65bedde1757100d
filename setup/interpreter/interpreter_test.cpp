/*
 * Runs compact scripts through a real interpreter over recording fakes and checks what each run
 * leaves behind: the text noted by "Say", the trace, the dialog, wizard and engine calls, the
 * reported lines and the exit code. A test sets up variables, files and expected boxes on the
 * bench first, then loads and runs, because the whole run happens inside one call. The bench
 * accumulates its recordings, so a test that needs a second independent run builds another
 * InterpreterBench. Expected line numbers are computed from the same description text that the
 * bench parses.
 */
#include "setup/interpreter/interpreter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include "setup/interpreter/exit_codes.h"
#include "setup/interpreter/interpreter_test_util.h"
#include "setup/script/statement_error.h"

namespace setup {
namespace {

using platform::forms::Answer;

/// The 1-based line of the n-th (0-based) "statement" keyword in the
/// description of `lines`: the line the error box names.
int descriptionLine(const std::vector<std::string>& lines, std::size_t statement) {
  // Builds the text without extra description fields, so the result only fits scripts loaded
  // without them; fields come first in the text and would shift every statement down.
  std::stringstream text(describe(lines));
  int number = 0;
  std::size_t seen = 0;
  for (std::string line; std::getline(text, line);) {
    ++number;
    // The prefix test comes first in the condition, so `seen` advances on statement lines only and
    // parameter lines just add to the line number.
    if (line.rfind("statement ", 0) == 0 && seen++ == statement) return number;
  }
  return -1;
}

// Gives every test a fresh bench with two extra handlers: one statement that fails on demand and
// one that pretends to open a wizard page.
class InterpreterTest : public ::testing::Test {
 protected:
  InterpreterTest() {
    // The message carries the expanded parameter, which lets a test see that variables set earlier
    // in the script were already in effect when the statement failed.
    bench.interpreter.handlers().set(
        "Delete Share", [](Statement& s) { throw StatementError("boom " + s.expanded(1)); });
    // A page shown without waiting, as a non-modal page is.
    bench.interpreter.handlers().set(
        "Display Dialog", [](Statement& s) { s.parts().wizard.setCurrentPageWindow(0x20010); });
  }
  InterpreterBench bench;
};

// ---- Result storing -----------------------------------------------------------

TEST_F(InterpreterTest, ResultsFollowTheResultConvention) {
  // One row of the table: the state before the store, the parameter and value stored, and what
  // must be read back afterwards.
  struct Case {
    const char* name;
    bool silent;
    const char* existing;  // "NAME=value" defined before, or ""
    const char* resultParam;
    const char* value;
    const char* readAs;    // the variable to read back
    const char* expected;  // its value, "-" for undefined
    const char* spelling;  // the spelling kept in the store, "" when no check
  };
  // In the fourth row the value "$r$" refers to the target R itself, in another case; the result
  // is a defined but empty variable, not the literal text. The last two rows differ only in the
  // silent flag, which decides whether "cmd" or "v" survives.
  const Case cases[] = {
      {"empty parameter stores nothing", false, "", "", "v", "V", "-", ""},
      {"undefined is created upper-cased", false, "", "res", "v", "RES", "v", "RES"},
      {"defined keeps its spelling", false, "Res=old", "RES", "v", "res", "v", "Res"},
      {"own reference stores empty", false, "", "R", "$r$", "R", "", ""},
      {"command-line value wins when silent", true, "OPT=cmd", "OPT", "v", "OPT", "cmd", ""},
      {"command-line value loses otherwise", false, "OPT=cmd", "OPT", "v", "OPT", "v", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterpreterBench b;
    b.load({std::string("Delete Share|") + c.resultParam});
    ScriptVariables& vars = b.globals.variables;
    // Cleared after loading, so that the row's own variable is the only one the store can hold
    // when the spelling is checked.
    vars.ClearAllVariables();
    vars.setSilentMode(c.silent);
    // A flat list of name and value in turn. It is set for all rows, but only the rows that store
    // into OPT can be affected by it.
    vars.setCommandLineOverrides({"OPT", "cmd"});
    std::string existing = c.existing;
    if (!existing.empty()) {
      // Splits at the first "=": "Res=old" defines Res with the value "old".
      std::size_t eq = existing.find('=');
      vars.DefineVariable(existing.substr(0, eq), existing.substr(eq + 1), "test");
    }
    RunState run;
    // The statement is built directly on index 0 and never executed, so the throwing "Delete
    // Share" handler is not involved; only its parameter 1 matters, as the name of the result
    // variable.
    Statement statement(b.parts, run, 0);
    statement.storeResult(1, c.value);
    if (std::string(c.expected) == "-") {
      EXPECT_FALSE(vars.VariableDefined(c.readAs));
    } else {
      EXPECT_EQ(c.expected, vars.GetVariable(c.readAs));
    }
    if (*c.spelling) {
      // Lookup ignores case, so reading the value back cannot show which spelling was kept; the
      // saved strings can, with the name as the first entry.
      EXPECT_EQ(c.spelling, vars.store().SaveToStrings().at(0));
    }
  }
}

// ---- The loop -----------------------------------------------------------------

TEST_F(InterpreterTest, ANormalRunIsTracedInItsPhases) {
  // With no statement leaving a trace line of its own, a normal run gives exactly these ten lines,
  // five phases of an opening and a closing line. Other tests count from both ends of this list.
  EXPECT_EQ("a ", bench.said_after({"Say|a"}));
  EXPECT_EQ((std::vector<std::string>{"    <Variables>", "    </Variables>", "    <CompileScript>",
                                      "    </CompileScript>", "    <BootStrap>", "    </BootStrap>",
                                      "    <kolv>", "    </kolv>", "    <ExitScript>",
                                      "    </ExitScript>"}),
            bench.engines.trace);
  EXPECT_EQ((std::vector<std::string>{"Free"}), bench.wizard.calls);
  EXPECT_EQ((std::vector<std::string>{"HideTrayIcon"}), bench.dialogs.calls);
}

// A statement known by name but without a handler leaves one trace line, while a comment, a label
// and an unknown name leave none; in each case the script goes on to the next statement.
TEST_F(InterpreterTest, StatementsNotBuiltAreTracedAndSkipped) {
  bench.load({"Say|a", "Install Files|OFFLINE\\|*.*|$TARGETDIR$", "Comment", "Label|x", "Say|b"});
  // A name the builder refuses, as a payload from elsewhere may hold it.
  bench.globals.script.statementNames.set(2, "Mystery Statement");
  bench.run();
  EXPECT_EQ("a b ", bench.said);
  // Cuts off the seven lines up to and including the opening "kolv" line and the last three from
  // its closing line on. Here the trace has eleven lines, so only index 7 remains.
  std::vector<std::string> inner(bench.engines.trace.begin() + 7, bench.engines.trace.end() - 3);
  EXPECT_EQ((std::vector<std::string>{notBuiltTraceLine(1, "Install Files")}), inner);
}

// The same reference is expanded twice around the assignment, which shows that ABORT is worked out
// at each use and not fixed when the run starts.
TEST_F(InterpreterTest, AbortFollowsTheCancelFlag) {
  EXPECT_EQ("FALSE TRUE ",
            bench.said_after({"Say|$ABORT$", "Set|KOLV_IsCancelled|TRUE", "Say|$ABORT$"}));
}

TEST_F(InterpreterTest, RejectedScriptEndsWith314WithoutBoxOrExit) {
  bench.load({"If|A|0|1", "Say|a"});  // no End
  // The rejection leaves the run as a ProgramEnd, which runToEnd turns into its exit code. The
  // check comes before the first statement, so even the valid "Say" notes nothing.
  EXPECT_EQ(static_cast<int>(kExitScriptRejected), bench.runToEnd());
  EXPECT_EQ("", bench.said);
  EXPECT_EQ("      Insufficient END statements", bench.engines.trace.back());
  EXPECT_EQ((std::vector<std::string>{
                "the script check rejected the script: Insufficient END statements"}),
            bench.reported);
  EXPECT_TRUE(bench.wizard.calls.empty());  // no ExitScript
  EXPECT_TRUE(bench.forms.prompter.shown().empty());

  // A failing statement is named with its number and its source line.
  InterpreterBench wend;
  std::vector<std::string> script = {"Say|a", "Wend"};
  wend.load(script);
  EXPECT_EQ(static_cast<int>(kExitScriptRejected), wend.runToEnd());
  std::string reason = "statement 2 (Wend), test.kiv line " +
                       std::to_string(descriptionLine(script, 1)) +
                       ": WHILE loop closed outside of WHILE loop scope";
  EXPECT_EQ("      " + reason, wend.engines.trace.back());
  EXPECT_EQ((std::vector<std::string>{"the script check rejected the script: " + reason}),
            wend.reported);
}

// ---- Failures -----------------------------------------------------------------

TEST_F(InterpreterTest, AFailingStatementShowsTheBoxThenExits) {
  std::vector<std::string> script = {"Say|a", "Set|TITLE|Acme", "Delete Share|$TITLE$", "Say|b"};
  bench.load(script);
  // A saved variable name is what makes the run write the component state, which the last check of
  // this test relies on.
  bench.globals.savedVariableNames.add("KEEP");
  // The answer has to be queued before the run, since the box is asked for and answered inside it.
  bench.forms.prompter.expectBox(Answer::OK);
  bench.run();
  ASSERT_EQ(1u, bench.forms.prompter.shown().size());
  const platform::forms::MessageBoxRequest& box = bench.forms.prompter.shown()[0].box;
  EXPECT_EQ("Runtime error in setup script:\r\rSource File: test.kiv\rLine Number: " +
                std::to_string(descriptionLine(script, 2)) + "\r\rboom Acme",
            box.text);
  // The caption starts with the TITLE that the script itself set, so it is read when the box is
  // built and not at start-up.
  EXPECT_EQ("Acme - Vorelant Wizard", box.caption);
  EXPECT_EQ(platform::forms::MsgIcon::Critical, box.icon);
  EXPECT_EQ("a ", bench.said);
  const std::string line = std::to_string(descriptionLine(script, 2));
  // The error line is the last one and directly follows the opening "kolv" line: neither the
  // closing line nor the ExitScript phase may appear. In the trace the box text is put on one
  // line, with each run of carriage returns as a single blank.
  EXPECT_EQ("    <kolv>", bench.engines.trace.end()[-2]);  // no normal exit lines
  EXPECT_EQ(
      "      <ScriptError statement=\"3\">Runtime error in setup script: Source File: "
      "test.kiv Line Number: " +
          line + " boom Acme</ScriptError>",
      bench.engines.trace.back());
  EXPECT_EQ((std::vector<std::string>{"statement 3 (Delete Share), test.kiv line " + line +
                                      ": boom Acme"}),
            bench.reported);
  EXPECT_EQ(kExitScriptError, bench.startup.exitCode);
  // The wizard is freed and the tray icon hidden after a failure just as after a normal run.
  EXPECT_EQ((std::vector<std::string>{"Free"}), bench.wizard.calls);
  EXPECT_EQ((std::vector<std::string>{"HideTrayIcon"}), bench.dialogs.calls);
  EXPECT_NE(std::find(bench.engines.calls.begin(), bench.engines.calls.end(), "Taskbar error"),
            bench.engines.calls.end());
  // The component state is still written.
  EXPECT_EQ(
      std::string("SaveComponentState C:\\ProgramData\\") + kBenchRevisionCode + "\\setup.dat full",
      bench.engines.calls.back());
}

// Same failure as above in silent mode: no box and no taskbar error state, yet the script still
// stops before "Say|b".
TEST_F(InterpreterTest, SilentRunsFailWithoutABox) {
  bench.load({"Say|a", "Delete Share|x", "Say|b"});
  bench.globals.variables.setSilentMode(true);
  bench.globals.variables.setCommandLineOverrides({"SILENT", "TRUE"});
  bench.run();
  EXPECT_TRUE(bench.forms.prompter.shown().empty());
  EXPECT_EQ("a ", bench.said);
  EXPECT_EQ((std::vector<std::string>{"Free"}), bench.wizard.calls);
  for (const std::string& call : bench.engines.calls) EXPECT_NE("Taskbar error", call);
  // No box, but the same account: the trace, the error output, the code.
  EXPECT_EQ(0u,
            bench.engines.trace.back().find("      <ScriptError statement=\"2\">Runtime error"));
  ASSERT_EQ(1u, bench.reported.size());
  EXPECT_EQ(0u, bench.reported[0].find("statement 2 (Delete Share), test.kiv line "));
  EXPECT_EQ(kExitScriptError, bench.startup.exitCode);
}

TEST_F(InterpreterTest, ADamagedSourceLocationIsShownAsItStands) {
  // The statement is passed as description fields because compact scripts cannot give a source
  // line. The part after "*" is no number and must reach the box unchanged.
  bench.globals.script = scriptbuild::parseDescription(
      describe({}, "statement Delete Share\nparam x\nsource C:\\proj\\a.kiv*line?\n"));
  bench.forms.prompter.expectBox(Answer::OK);
  bench.run();
  EXPECT_NE(std::string::npos, bench.forms.prompter.boxTexts()[0].find(
                                   "Source File: C:\\proj\\a.kiv\rLine Number: line?"));
}

// ---- Progress -----------------------------------------------------------------

TEST_F(InterpreterTest, ProgressGoesToAShownPageWhenItChanges) {
  // Progress is compared before a statement runs. "Say|a" sees the new 10 and sends it, "Say|b"
  // sees no change, "Say|c" sends the new text and "Say|d" is quiet again, so four statements give
  // two calls. The double blank in the first is the still empty text.
  bench.said_after({"Display Dialog|P|||||", "Set|PROGRESS|10", "Say|a", "Say|b",
                    "Set|PROGRESSTEXT|copying", "Say|c", "Say|d"});
  EXPECT_EQ(
      (std::vector<std::string>{"Progress  0 100 10", "Progress copying 0 100 10", "HideTrayIcon"}),
      bench.dialogs.calls);
}

TEST_F(InterpreterTest, ProgressThatIsNoNumberFailsTheNextStatement) {
  std::vector<std::string> script = {"Display Dialog|P|||||", "Set|PROGRESS|ten", "Say|a"};
  bench.load(script);
  bench.forms.prompter.expectBox(Answer::OK);
  bench.run();
  EXPECT_EQ("", bench.said);
  EXPECT_NE(std::string::npos, bench.forms.prompter.boxTexts()[0].find(
                                   "Line Number: " + std::to_string(descriptionLine(script, 2)) +
                                   "\r\r'ten' is not a valid integer value"));
}

// Without a page window the changed PROGRESS is not sent anywhere; the only dialog call left is
// the clean-up at the end.
TEST_F(InterpreterTest, NoPageNoProgress) {
  bench.said_after({"Set|PROGRESS|10", "Say|a"});
  EXPECT_EQ((std::vector<std::string>{"HideTrayIcon"}), bench.dialogs.calls);
}

// ---- After the run ------------------------------------------------------------

TEST_F(InterpreterTest, TheComponentStateIsWrittenOnlyWithPersistedVariables) {
  // First a run with no saved variable names, which must not save at all, then the choice between
  // a full and a tail write.
  bench.engines.cacheRoot = "C:\\Cache\\";
  bench.load({"Say|a"}, "revision-code " + kRevision + "\n");
  bench.run();
  for (const std::string& call : bench.engines.calls)
    EXPECT_EQ(std::string::npos, call.find("Save"));

  struct Case {
    bool stateFileThere;
    bool stateWritten;
    const char* expected;
  };
  // Only a file that is already there and was not yet written by this run gets the tail; a missing
  // file, or one this run has written, gets the full state.
  const Case cases[] = {{false, false, "full"}, {true, false, "tail"}, {true, true, "full"}};
  for (const Case& c : cases) {
    InterpreterBench b;
    b.engines.cacheRoot = "C:\\Cache\\";
    b.load({"Say|a"}, "revision-code " + kRevision + "\n");
    b.globals.savedVariableNames.add("KEEP");
    // Putting the file also creates the revision folder, which is why the hidden check further
    // down expects the same value as this flag.
    if (c.stateFileThere) b.machine.put("drive_c/Cache/" + kRevision + "/setup.dat", "x");
    // "Say" is the script's only statement, so replacing its handler is a way to set the run state
    // in the middle of the run, before the state is written.
    b.interpreter.handlers().set("MessageBox",
                                 [&](Statement& s) { s.run().StateWritten = c.stateWritten; });
    b.run();
    EXPECT_EQ("SaveComponentState C:\\Cache\\" + kRevision + "\\setup.dat " + c.expected,
              b.engines.calls.back());
    // The folder is hidden before it is made: a new one stays visible.
    bool hidden = b.machine.fs().attributes("C:\\Cache\\" + kRevision) &
                  platform::winpath::FILE_ATTRIBUTE_HIDDEN;
    EXPECT_EQ(c.stateFileThere, hidden);
  }
}

// The revision folder in the cache is a link to a folder outside the drive. With KEEP saved the
// state would normally be written, so the missing calls are due to the link, and the target must
// not be marked hidden either.
TEST_F(InterpreterTest, TheComponentStateIsNotWrittenThroughALinkedCacheFolder) {
  const std::string root = bench.machine.root() + "/";
  bench.engines.cacheRoot = "C:\\Cache\\";
  bench.machine.mkdir("elsewhere");
  bench.machine.mkdir("drive_c/Cache");
  std::filesystem::create_directory_symlink(root + "elsewhere",
                                            root + "drive_c/Cache/" + kRevision);
  bench.load({"Say|a"}, "revision-code " + kRevision + "\n");
  bench.globals.savedVariableNames.add("KEEP");
  bench.run();
  for (const std::string& call : bench.engines.calls) {
    EXPECT_EQ(std::string::npos, call.find("SaveComponentState")) << call;
    EXPECT_EQ(std::string::npos, call.find("Compress")) << call;
  }
  EXPECT_FALSE(bench.machine.fs().attributes(root + "elsewhere") &
               platform::winpath::FILE_ATTRIBUTE_HIDDEN);
}

// Only the folder named OFFLINE is kept. "Offline2" is there to show that a name merely beginning
// like it, in whatever case, still goes.
TEST_F(InterpreterTest, CachedSourcesGoWhenTheScriptSaysSo) {
  bench.engines.cacheRoot = "C:\\Cache\\";
  for (const char* folder : {"OFFLINE", "Offline2", "web"}) {
    bench.machine.put("drive_c/Cache/" + kRevision + "/" + folder + "/sub/file.bin", "x");
  }
  bench.load({"Say|a"},
             "revision-code " + kRevision + "\nmedia-mode 2\nconstant CACHESOURCES = false\n");
  bench.run();
  EXPECT_TRUE(bench.machine.hostExists("drive_c/Cache/" + kRevision + "/OFFLINE/sub/file.bin"));
  EXPECT_FALSE(bench.machine.hostExists("drive_c/Cache/" + kRevision + "/Offline2"));
  EXPECT_FALSE(bench.machine.hostExists("drive_c/Cache/" + kRevision + "/web"));
}

TEST_F(InterpreterTest, CachedSourcesNeverGoThroughALink) {
  const std::string fields =
      "revision-code " + kRevision + "\nmedia-mode 2\nconstant CACHESOURCES = false\n";
  const std::string root = bench.machine.root() + "/";
  // A link among the sources: it goes, the folder it leads to stays.
  bench.engines.cacheRoot = "C:\\Cache\\";
  bench.machine.put("outside/keep.txt", "keep");
  bench.machine.put("drive_c/Cache/" + kRevision + "/web/file.bin", "x");
  std::filesystem::create_directory_symlink(root + "outside",
                                            root + "drive_c/Cache/" + kRevision + "/linked");
  bench.load({"Say|a"}, fields);
  bench.run();
  EXPECT_EQ("keep", bench.machine.hostRead("outside/keep.txt"));
  // Looks at the link itself without following it, so a link left behind would be noticed even if
  // its target were gone.
  EXPECT_FALSE(std::filesystem::exists(
      std::filesystem::symlink_status(root + "drive_c/Cache/" + kRevision + "/linked")));
  // An ordinary folder beside the link must be deleted, which proves that the clean-up ran at all.
  EXPECT_FALSE(bench.machine.hostExists("drive_c/Cache/" + kRevision + "/web"));

  // The cache folder itself a link: nothing of what it leads to goes.
  InterpreterBench linked;
  const std::string linkedRoot = linked.machine.root() + "/";
  linked.engines.cacheRoot = "C:\\Cache\\";
  // Here the "web" folder would be deleted in a real cache folder; it survives because the path to
  // it leads through the linked revision folder.
  linked.machine.put("elsewhere/web/file.bin", "keep");
  linked.machine.mkdir("drive_c/Cache");
  std::filesystem::create_directory_symlink(linkedRoot + "elsewhere",
                                            linkedRoot + "drive_c/Cache/" + kRevision);
  linked.load({"Say|a"}, fields);
  linked.run();
  EXPECT_EQ("keep", linked.machine.hostRead("elsewhere/web/file.bin"));
}

}  // namespace
}  // namespace setup
