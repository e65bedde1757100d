/*
 * Checks both prompts, the decision table, the file comparison and the two-box dialog adapter. A
 * fixture joins real variables and messages to a temporary file system, a dialog double that
 * answers from a field, and a main-thread call that runs in place. Tests set variables and files,
 * call a prompt, then look at the out parameter, the variables left behind, the boxes shown and
 * the lines traced. The table and adapter tests need no fixture.
 */
#include "setup/engines/native/native_prompts.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/scripted_prompter.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/system/pe_image_test_util.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

using Quad = std::array<std::uint16_t, 4>;

// Records each box as "caption: text" and returns whatever `answer` holds. The answer is not used
// up, so it stays in force until a test changes it.
class ScriptedNativeDialogs : public NativePromptDialogs {
 public:
  NativeDialogAnswer ShowNativeErrorDialog(const std::string& text,
                                           const std::string& caption) override {
    shown.push_back(caption + ": " + text);
    return answer;
  }
  NativeDialogAnswer ShowOverwriteDialog(const std::string& text,
                                         const std::string& caption) override {
    shown.push_back(caption + ": " + text);
    return answer;
  }
  NativeDialogAnswer answer = NativeDialogAnswer::Cancel;
  std::vector<std::string> shown;
};

class NativePromptsTest : public ::testing::Test {
 protected:
  // Runs the call at once on the test's thread and counts it, so a test can show that nothing was
  // sent to the main thread.
  NativePrompts::MainThreadCall direct() {
    return [this](const std::function<void()>& call) {
      ++mainThreadCalls;
      call();
    };
  }
  std::string var(std::string_view name) { return variables.GetVariable(name); }
  // With nullopt the image carries no version, which the prompts report as "<no version
  // information>".
  void setVersion(const std::string& relative,
                  std::optional<std::array<std::uint16_t, 4>> version) {
    machine.put(relative, setup::testing::makePeImage({false, version}));
  }
  // The base is even and so starts a 2-second step: offsets 0 and 1 share that step, and offset 2
  // begins the next.
  void setAge(const std::string& path, int secondsAfterEpochBase) {
    machine.fs().setLastWriteTime(
        path,
        platform::winpath::FileTimePoint(std::chrono::seconds(1700000000 + secondsAfterEpochBase)));
  }

  platform::winpath::TempMachine machine;
  ScriptVariables variables;
  RuntimeMessages messages;
  ScriptedNativeDialogs dialogs;
  std::vector<std::string> traced;
  int mainThreadCalls = 0;
  // Declared last because members are initialised in order and this one takes references to those
  // above it.
  NativePrompts prompts{NativePromptParts{variables, messages, machine.fs(), dialogs, 0x0409,
                                          [this](std::string_view l) { traced.emplace_back(l); }}};
};

TEST_F(NativePromptsTest, ErrorModesAndEveryAnswer) {
  struct Case {
    const char* mode;
    bool silent;
    std::optional<NativeDialogAnswer> answer;  // none: no dialog
    bool retry;
    bool cancel;
    const char* errorModeAfter;
  };
  using A = NativeDialogAnswer;
  // The rows also pin down that mode names are read in either case, that an empty mode asks like
  // PROMPT, and that only the to-all answers change NATIVE_ERROR.
  const Case cases[] = {
      {"ABORT", false, {}, false, true, "ABORT"},
      {"retry", false, {}, true, false, "retry"},
      {"IGNORE", false, {}, false, false, "IGNORE"},
      {"PROMPT", true, {}, false, false, "PROMPT"},
      {"PROMPT", false, A::Yes, true, false, "PROMPT"},
      {"", false, A::No, false, false, ""},
      {"PROMPT", false, A::Cancel, false, true, "PROMPT"},
      {"PROMPT", false, A::YesToAll, true, false, "RETRY"},
      {"PROMPT", false, A::NoToAll, false, false, "IGNORE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.silent ? " silent" : ""));
    variables.SetVariable("NATIVE_ERROR", c.mode, "test");
    variables.SetVariable(kVarIsCancelled, "FALSE", "test");
    variables.setSilentMode(c.silent);
    dialogs.shown.clear();
    traced.clear();
    if (c.answer) dialogs.answer = *c.answer;
    // Starts as the opposite of the expected value, so the check passes only if the prompt writes
    // it.
    bool retry = !c.retry;
    EXPECT_EQ(c.cancel, prompts.NativeErrorPrompt(direct(), "Access denied\r\rC:\\a", retry, 5));
    EXPECT_EQ(c.retry, retry);
    EXPECT_EQ(c.errorModeAfter, var("NATIVE_ERROR"));
    EXPECT_EQ(c.cancel ? "TRUE" : "FALSE", var(kVarIsCancelled));
    // The same three lines are expected in each row, including those settled without a dialog.
    EXPECT_EQ(
        (std::vector<std::string>{"        <NATIVE ERROR>", "          < Access denied\r\rC:\\a >",
                                  "        </NATIVE ERROR>"}),
        traced);
    if (c.answer) {
      // ASSERT stops the test here, as reading shown[0] from an empty list would be undefined.
      ASSERT_EQ(1u, dialogs.shown.size());
      EXPECT_EQ("Error: Access denied\r\rC:\\a\r\rWould you like to try again?", dialogs.shown[0]);
    } else {
      EXPECT_TRUE(dialogs.shown.empty());
    }
  }
}

TEST_F(NativePromptsTest, CodeZeroAsksAndTracesNothing) {
  // ABORT would cancel on a nonzero code, so the false result shows that the code is tested before
  // the mode.
  variables.SetVariable("NATIVE_ERROR", "ABORT", "test");
  bool retry = true;
  EXPECT_FALSE(prompts.NativeErrorPrompt(direct(), "x", retry, 0));
  EXPECT_FALSE(retry);
  EXPECT_TRUE(traced.empty());
  // Empty rather than "FALSE": this test never sets the variable, and the prompt must not either.
  EXPECT_EQ("", var(kVarIsCancelled));
}

TEST(NativeOverwriteDecision, TheSevenRows) {
  using K = NativeOverwriteKind;
  using D = OverwriteDecision;
  struct Case {
    K kind;
    bool older;
    bool newer;
    D decision;
  };
  // Ten cases for seven rows: each of the three rows with an open cell is tried with two inputs,
  // the other four with one.
  const Case cases[] = {
      {K::Never, true, true, D::Keep},        {K::Never, false, false, D::Keep},
      {K::Always, true, false, D::Overwrite}, {K::Always, true, true, D::Overwrite},
      {K::Always, false, true, D::Overwrite}, {K::Always, false, false, D::Keep},
      {K::Prompt, false, true, D::Ask},       {K::Prompt, true, true, D::Ask},
      {K::Prompt, true, false, D::Ask},       {K::Prompt, false, false, D::Keep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " " + std::to_string(c.older) + " " +
                 std::to_string(c.newer));
    // The mode's fields are the older flag first, then the kind.
    EXPECT_EQ(c.decision, decideOverwrite({c.older, c.kind}, c.newer));
  }
}

TEST_F(NativePromptsTest, VersionsAreComparedAsNumbersAndAVersionlessTargetByDates) {
  // The third part, 10 against 3, tells a numeric comparison from a textual one, which would call
  // the target newer.
  setVersion("drive_c/src/new.dll", Quad{1, 2, 10, 0});
  setVersion("drive_c/dst/new.dll", Quad{1, 2, 3, 4});
  setVersion("drive_c/src/plain.dll", std::nullopt);
  setVersion("drive_c/dst/plain.dll", std::nullopt);
  FileAgeTexts texts;
  EXPECT_TRUE(prompts.IsSourceNewer("C:\\src\\new.dll", "C:\\dst\\new.dll", texts));
  EXPECT_EQ("1.2.10.0", texts.sourceVersion);
  EXPECT_EQ("1.2.3.4", texts.targetVersion);
  EXPECT_FALSE(prompts.IsSourceNewer("C:\\dst\\new.dll", "C:\\src\\new.dll", texts));
  // The same file on both sides has equal versions, which is not newer.
  EXPECT_FALSE(prompts.IsSourceNewer("C:\\src\\new.dll", "C:\\src\\new.dll", texts));

  // A target without a version: the later write wins, in 2-second steps.
  setAge("C:\\dst\\plain.dll", 0);
  setAge("C:\\src\\plain.dll", 1);
  EXPECT_FALSE(prompts.IsSourceNewer("C:\\src\\plain.dll", "C:\\dst\\plain.dll", texts))
      << "within one 2-second step";
  EXPECT_EQ("<no version information>", texts.targetVersion);
  setAge("C:\\src\\plain.dll", 2);
  EXPECT_TRUE(prompts.IsSourceNewer("C:\\src\\plain.dll", "C:\\dst\\plain.dll", texts));
  // The target has no version, so dates decide even though the source has one. new.dll gets no set
  // age; its own write time has to lie after the base for this to hold.
  EXPECT_TRUE(prompts.IsSourceNewer("C:\\src\\new.dll", "C:\\dst\\plain.dll", texts));
  EXPECT_FALSE(prompts.IsSourceNewer("C:\\src\\plain.dll", "C:\\dst\\new.dll", texts))
      << "a versionless source against a versioned target";
  EXPECT_EQ("<unknown date>", prompts.FileDateText("C:\\nowhere.dll"));
}

TEST_F(NativePromptsTest, OverwriteAsksWithBothFilesAndToAllRewritesTheMode) {
  setVersion("drive_c/src/a.dll", Quad{2, 0, 0, 0});
  setVersion("drive_c/dst/a.dll", Quad{1, 0, 0, 0});
  dialogs.answer = NativeDialogAnswer::YesToAll;
  // Starts false so that the true expected below must come from the prompt.
  bool overwrite = false;
  EXPECT_FALSE(
      prompts.NativeOverwritePrompt(direct(), "C:\\src\\a.dll", "C:\\dst\\a.dll", overwrite));
  EXPECT_TRUE(overwrite);
  EXPECT_EQ("ALWAYS", var("NATIVE_OVERWRITE"));
  ASSERT_EQ(1u, dialogs.shown.size());
  std::string expectedStart =
      "Overwrite: C:\\dst\\a.dll\r\rOld file version: 1.0.0.0\rOld file date: ";
  // Only the text up to the first date is compared, since the date depends on the write time and
  // the local time zone.
  EXPECT_EQ(expectedStart, dialogs.shown[0].substr(0, expectedStart.size()));
  EXPECT_NE(std::string::npos,
            dialogs.shown[0].find("\r\rNew file version: 2.0.0.0\rNew file date: "));
  EXPECT_TRUE(dialogs.shown[0].ends_with("\r\rWould you like to overwrite this file?"));

  // ALWAYS now, without OLDER: an older source stays out without a question.
  EXPECT_FALSE(
      prompts.NativeOverwritePrompt(direct(), "C:\\dst\\a.dll", "C:\\src\\a.dll", overwrite));
  EXPECT_FALSE(overwrite);

  // Without this reset the ALWAYS stored by the earlier answer would settle the question, and the
  // Cancel would never be asked for.
  variables.SetVariable("NATIVE_OVERWRITE", "PROMPT", "test");
  dialogs.answer = NativeDialogAnswer::Cancel;
  EXPECT_TRUE(
      prompts.NativeOverwritePrompt(direct(), "C:\\src\\a.dll", "C:\\dst\\a.dll", overwrite));
  EXPECT_FALSE(overwrite);
  EXPECT_EQ("TRUE", var(kVarIsCancelled));
  // One box from the first call and one from the cancelled call; the ALWAYS call added none.
  EXPECT_EQ(2u, dialogs.shown.size());

  // A missing target is written without a question.
  EXPECT_FALSE(
      prompts.NativeOverwritePrompt(direct(), "C:\\src\\a.dll", "C:\\dst\\new.dll", overwrite));
  EXPECT_TRUE(overwrite);
  EXPECT_EQ(2u, dialogs.shown.size());
}

TEST_F(NativePromptsTest, ASilentRunNeverAsksToOverwrite) {
  setVersion("drive_c/src/a.dll", Quad{2, 0, 0, 0});
  setVersion("drive_c/dst/a.dll", Quad{1, 0, 0, 0});
  variables.setSilentMode(true);
  // The older flag makes the second source a case for asking as well: it is the target itself, so
  // not newer, and without the flag it would be kept out.
  variables.SetVariable("NATIVE_OVERWRITE_OLDER", "TRUE", "test");
  bool overwrite = false;
  for (const char* source : {"C:\\src\\a.dll", "C:\\dst\\a.dll"}) {
    SCOPED_TRACE(source);
    EXPECT_FALSE(prompts.NativeOverwritePrompt(direct(), source, "C:\\dst\\a.dll", overwrite));
    EXPECT_TRUE(overwrite);
  }
  EXPECT_TRUE(dialogs.shown.empty());
  // Checks that the silent test comes before the main-thread call, not inside the dialog.
  EXPECT_EQ(0, mainThreadCalls);
  EXPECT_EQ("", var("NATIVE_OVERWRITE")) << "no to-all";
}

TEST(PrompterNativeDialogs, ThreeButtonsThenTheToAllQuestion) {
  using platform::forms::Answer;
  struct Case {
    std::vector<Answer> answers;
    NativeDialogAnswer expected;
  };
  // The second answer only widens the first: Yes then No is a plain Yes, No then Yes is No to All.
  // Cancel has a single entry because no second box may follow it.
  const Case cases[] = {{{Answer::Yes, Answer::No}, NativeDialogAnswer::Yes},
                        {{Answer::Yes, Answer::Yes}, NativeDialogAnswer::YesToAll},
                        {{Answer::No, Answer::No}, NativeDialogAnswer::No},
                        {{Answer::No, Answer::Yes}, NativeDialogAnswer::NoToAll},
                        {{Answer::Cancel}, NativeDialogAnswer::Cancel}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers.size());
    platform::forms::ScriptedPrompter prompter;
    prompter.expectBox(c.answers[0], "Access denied");
    if (c.answers.size() > 1) prompter.expectBox(c.answers[1], "to all");
    PrompterNativeDialogs dialogs(prompter);
    EXPECT_EQ(c.expected, dialogs.ShowNativeErrorDialog("Access denied", "Error"));
    // As many boxes as scripted answers: two after Yes or No, one after Cancel.
    EXPECT_EQ(c.answers.size(), prompter.shown().size());
  }
}

}  // namespace
}  // namespace setup
