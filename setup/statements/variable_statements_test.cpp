/*
 * Checks what an assignment does to the stored variable and to the engine around it. Scripts run
 * on a StatementBench, whose fakes record dialog and engine calls, so a test can compare both the
 * value and the side effects: the list of names kept for later runs, the time-out, the cancel
 * flag, the progress page and the undo log. A fixture at the end writes translation files and
 * follows a text from its translation to its expansion.
 */
#include "setup/statements/variable_statements.h"

#include <gtest/gtest.h>

#include "setup/interpreter/exit_codes.h"
#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

TEST(SetVariableTest, NamesAndThePersistenceMarker) {
  struct Case {
    const char* name;
    const char* variable;  // where the value lands
    bool persisted;
  };
  // The name is cut at the marker before its "$" marks are looked at. "$Kept$KOLV$KOLV$TRUE"
  // therefore leaves "$Kept", whose single mark is no pair and stays part of the name.
  const Case cases[] = {
      {"Kept$KOLV$KOLV$TRUE", "KEPT", true},
      {"Kept$KOLV$KOLV$true", "KEPT", false},  // the flag is compared exactly
      {"Kept$KOLV$KOLV$", "KEPT", false},
      {"$Kept$", "KEPT", false},
      {"$Kept$KOLV$KOLV$TRUE", "$KEPT", true},  // the marker comes off first
      {"$A$B$", "$A$B$", false},                // a third "$": as written
      {"Kept", "Kept", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatementBench b;
    b.load({std::string("Set Variable|") + c.name + "|v $TITLE$"}, "title Acme\n");
    b.run();
    EXPECT_EQ("v Acme", b.var(c.variable));
    EXPECT_EQ(c.persisted, b.globals.savedVariableNames.contains(c.variable));
    EXPECT_TRUE(b.globals.savedVariableNames.size() <= 1u);
  }
}

TEST(SetVariableTest, APersistedNameIsListedOnceAndItsValueStillSet) {
  StatementBench b;
  b.load({"Set|Kept$KOLV$KOLV$TRUE|1", "Set|KEPT$KOLV$KOLV$TRUE|2", "Set|Self|$self$"});
  b.run();
  // The second assignment spells the name "KEPT" but adds no entry, so the list compares without
  // regard to case and keeps the first spelling.
  EXPECT_EQ(std::vector<std::string>{"Kept"}, b.globals.savedVariableNames.lines());
  EXPECT_EQ("2", b.var("KEPT"));
  EXPECT_EQ("", b.var("SELF")) << "a variable set to its own reference is emptied";
}

TEST(SetVariableTest, EngineVariablesActAtOnce) {
  StatementBench b;
  b.said_after({"Set|KOLV_TIMEOUT|30", "Say|$KOLV_TIMEOUT$"});
  EXPECT_EQ(30, b.globals.DownloadTimeout);

  StatementBench text;
  text.said_after({"Set|kolv_timeout|abc", "Say|$KOLV_TIMEOUT$"});
  // The variable keeps the text as given; just the engine's time-out falls back to the default.
  // The blank at the end is added by the bench after each "Say".
  EXPECT_EQ("abc ", text.said);
  EXPECT_EQ(kDefaultDownloadTimeout, text.globals.DownloadTimeout);

  // ABORT cancels as the Cancel button does: the loop's waits see the flag,
  // and the next turns keep ABORT in step with it.
  StatementBench abort;
  EXPECT_EQ("TRUE TRUE ",
            abort.said_after({"Set|Abort|TRUE", "Say|$KOLV_IsCancelled$", "Say|$ABORT$"}));
}

TEST(SetVariableTest, ProgressGoesToThePage) {
  StatementBench b;
  b.said_after({"Set|PROGRESS|40", "Set|PROGRESSTEXT|copying", "Set|Other|1"});
  // Either name sends both current values to the page. The first record has an empty text because
  // PROGRESSTEXT is not set yet, and the second repeats the 40 read back from PROGRESS. Setting
  // "Other" adds no record.
  EXPECT_EQ((std::vector<std::string>{"Pump  0 100 40", "Pump copying 0 100 40", "HideTrayIcon"}),
            b.dialogs.calls);
  EXPECT_FALSE(b.view.automaticProgress()) << "the job-running flag is cleared again";
}

TEST(SetVariableTest, ProgressThatIsNoNumberFailsAfterItIsStored) {
  // ("Localization Variable" sets PROGRESS without acting on the page.)
  for (const std::vector<std::string>& script :
       {std::vector<std::string>{"Set|PROGRESS|ten", "Say|never"},
        std::vector<std::string>{"Localization Variable|PROGRESS|x", "Set|PROGRESSTEXT|copying",
                                 "Say|never"}}) {
    SCOPED_TRACE(script[0]);
    StatementBench b;
    b.globals.variables.setSilentMode(true);
    b.said_after(script);
    EXPECT_EQ("", b.said);
    EXPECT_EQ(kExitScriptError, b.startup.exitCode);
    ASSERT_EQ(1u, b.reported.size());
    EXPECT_NE(std::string::npos, b.reported[0].find("is not a valid integer value"));
    EXPECT_FALSE(b.view.automaticProgress());
  }
  StatementBench stored;
  stored.globals.variables.setSilentMode(true);
  stored.said_after({"Set|PROGRESS|ten"});
  // The value is stored before it is parsed, so the failure does not undo the assignment.
  EXPECT_EQ("ten", stored.var("PROGRESS"));
}

TEST(SetVariableTest, NativeLoggingPointsTheUndoLogElsewhere) {
  struct Case {
    const char* name;
    std::vector<std::string> values;  // set one after another
    bool pending;                     // an undo entry waits to be written
    const char* stored;
    std::vector<std::string> calls;
  };
  const std::string ensure = "EnsureNativeLogFiles C:\\Logs\\good create";
  const std::string flush = "FlushNativeLog C:\\Cache\\base";  // the base in force before
  // A base that cannot be prepared ends the change before the flush, so pending entries stay
  // pending. The "emptied" case sets "FALSE" first because the variable starts out empty, and an
  // unchanged value returns early; the step from "FALSE" to "" then flushes without preparing a
  // base.
  const Case cases[] = {
      {"prepared, entries pending", {"C:\\Logs\\good"}, true, "C:\\Logs\\good", {ensure, flush}},
      {"prepared, nothing pending", {"C:\\Logs\\good"}, false, "C:\\Logs\\good", {ensure}},
      {"cannot be prepared",
       {"Q:\\Nowhere\\log"},
       true,
       "",
       {"EnsureNativeLogFiles Q:\\Nowhere\\log create"}},
      {"emptied", {"FALSE", ""}, true, "", {flush}},
      {"FALSE stops the recording only", {"false"}, true, "false", {}},
      {"unchanged", {""}, true, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatementBench b;
    b.engines.nativeLogBase = "C:\\Cache\\base";
    b.engines.preparedLogBases = {"C:\\Logs\\good"};
    // One waiting entry is enough: the flush depends on whether this list is empty, not on what it
    // holds.
    if (c.pending) b.globals.pendingUndo.inverseNames.add("Delete File");
    std::vector<std::string> script;
    for (const std::string& value : c.values) script.push_back("Set|native_logging|" + value);
    b.said_after(script);
    EXPECT_EQ(c.stored, b.var("NATIVE_LOGGING"));
    std::vector<std::string> calls;
    for (const std::string& call : b.engines.calls)
      if (call.find("NativeLog") != std::string::npos) calls.push_back(call);
    EXPECT_EQ(c.calls, calls);
  }
}

// ---- Translations ---------------------------------------------------------------

class AssignmentTranslationTest : public ::testing::Test {
 protected:
  /// German translations of "Hello": statement 1's first text, and the
  /// localization variable Greeting.
  AssignmentTranslationTest() {
    bench.globals.variables.setSupportFolder("C:\\Temp\\kiv1\\");
    put("Acme.mtx", scriptbuild::defaultStatementGuid(0) + "\r\nVELDRASH$Greeting$VELDRASH\r\n");
    put("translations.Map", "x\r\nx\r\n");
    put("translations.Original", "Hello\r\nHello\r\n");
    put("translations.German", "Hallo $TITLE$\r\nGuten Tag\r\n");
  }
  void put(const std::string& file, const std::string& text) {
    bench.machine.put("drive_c/Temp/kiv1/" + file, text);
  }
  std::string run(const std::string& language) {
    bench.load({"Set|First|Hello", "Localization Variable|Greeting|Hello",
                "Localization Variable|$Other$|Hello", "Say|$FIRST$/$GREETING$/$OTHER$"},
               "title Acme\n" + (language.empty() ? "" : "default-language " + language + "\n"));
    bench.run();
    return bench.said;
  }
  StatementBench bench;
};

TEST_F(AssignmentTranslationTest, ACurrentLanguageTranslatesBeforeTheExpansion) {
  // The German text "Hallo $TITLE$" brings in a reference of its own, which becomes "Acme" because
  // expansion comes second. OTHER has no entry under its key and keeps "Hello".
  EXPECT_EQ("Hallo Acme/Guten Tag/Hello ", run("German"));
}

TEST_F(AssignmentTranslationTest, WithoutALanguageBothOnlyExpand) {
  EXPECT_EQ("Hello/Hello/Hello ", run(""));
}

}  // namespace
}  // namespace setup
