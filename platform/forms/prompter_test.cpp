/*
 * Checks how style numbers decode, then how the scripted and the terminal prompter answer boxes
 * and choosers. The scripted tests queue their expectations first and then show prompts, looking
 * at what was recorded, left over or refused. The terminal test feeds one input stream to several
 * calls in turn, so each call depends on the lines the earlier ones consumed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "platform/forms/forms_test_util.h"
#include "platform/forms/prompter.h"
#include "platform/forms/scripted_prompter.h"
#include "platform/forms/terminal_prompter.h"

namespace platform::forms {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One style number with the buttons it must offer, the answer for Enter, and the answer for
// closing the box (none when it cannot be dismissed).
struct StyleCase {
  int style;
  std::vector<Answer> choices;
  Answer enter;
  std::optional<Answer> dismiss;
};

// Each style is a sum of button set, icon and default button. 2 + 256 makes Retry, the second of
// three, the default; 5 + 768 asks for a fourth button that a two-button set lacks, so Retry, the
// first, is taken; 9 is no known set and acts as OK.
const StyleCase kStyles[] = {
    {0, {Answer::OK}, Answer::OK, Answer::OK},
    {1 + 16, {Answer::OK, Answer::Cancel}, Answer::OK, Answer::Cancel},
    {2 + 256, {Answer::Abort, Answer::Retry, Answer::Ignore}, Answer::Retry, std::nullopt},
    {3 + 512, {Answer::Yes, Answer::No, Answer::Cancel}, Answer::Cancel, Answer::Cancel},
    {4 + 16 + 256, {Answer::Yes, Answer::No}, Answer::No, std::nullopt},
    {5 + 768, {Answer::Retry, Answer::Cancel}, Answer::Retry, Answer::Cancel},
    {9, {Answer::OK}, Answer::OK, Answer::OK},
};

TEST(MessageBoxRequest, StyleNumbersGiveButtonsDefaultsAndDismissal) {
  for (const StyleCase& c : kStyles) {
    SCOPED_TRACE(c.style);
    MessageBoxRequest box = MessageBoxRequest::fromStyle("text", c.style);
    EXPECT_EQ(c.choices, box.choices());
    EXPECT_EQ(c.enter, box.defaultAnswer());
    EXPECT_EQ(c.dismiss, box.dismissAnswer());
  }
  MessageBoxRequest exit = MessageBoxRequest::fromStyle("Uscire ?", 4 + 16 + 256, "Kevarun");
  EXPECT_EQ(MsgIcon::Critical, exit.icon);
  EXPECT_EQ(4 + 16 + 256, exit.style());
  EXPECT_EQ("[Kevarun] Uscire ? (Yes/No)", exit.describe());
}

TEST(ScriptedPrompter, AnswersInOrderAndRecordsEveryBox) {
  ScriptedPrompter prompter;
  prompter.expectBox(Answer::No, "Uscire").expectBox(Answer::Yes).expectFolder("C:\\KR");
  EXPECT_EQ(Answer::No, prompter.messageBox(MessageBoxRequest::fromStyle("Uscire ?", 4)));
  EXPECT_EQ(Answer::Yes, prompter.messageBox(MessageBoxRequest::fromStyle("Sicuro ?", 4)));
  EXPECT_EQ("C:\\KR", prompter.chooseFolder({"Cartella", "C:\\"}).value());
  // Only message boxes appear here; the folder chooser is counted in shown(), which therefore has
  // three entries.
  EXPECT_THAT(prompter.boxTexts(), ElementsAre("Uscire ?", "Sicuro ?"));
  ASSERT_EQ(3u, prompter.shown().size());
  EXPECT_EQ(Answer::No, prompter.shown()[0].answer);
  EXPECT_EQ(PromptKind::Folder, prompter.shown()[2].kind);
  EXPECT_TRUE(prompter.pending().empty());
  EXPECT_TRUE(prompter.failures().empty());
}

TEST(ScriptedPrompter, UnansweredBoxFailsWithItsText) {
  ScriptedPrompter prompter;
  try {
    prompter.messageBox(MessageBoxRequest::fromStyle("File DbParKM.dat mancante", 16, "Kevarun"));
    FAIL() << "no error";
  } catch (const UnansweredPrompt& e) {
    EXPECT_THAT(e.what(), HasSubstr("File DbParKM.dat mancante"));
    EXPECT_THAT(e.what(), HasSubstr("Kevarun"));
  }
  ASSERT_EQ(1u, prompter.failures().size());
  EXPECT_THAT(prompter.boxTexts(), ElementsAre("File DbParKM.dat mancante"))
      << "the box is recorded although unanswered";
}

TEST(ScriptedPrompter, ScriptThatDoesNotFitTheBoxFails) {
  ScriptedPrompter prompter;
  prompter.expectBox(Answer::Yes, "Uscire").expectBox(Answer::Yes).expectOpenFile("a.txt");
  // The text is checked before the entry is removed, so the "Uscire" entry is still first in the
  // script after this failure.
  EXPECT_THROW(prompter.messageBox(MessageBoxRequest::fromStyle("Errore", 0)), UnansweredPrompt)
      << "text does not match";
  prompter.expectBox(Answer::Yes);
  // The mismatched entry stays, so the script goes out of step visibly.
  EXPECT_THAT(prompter.pending(), ElementsAre("message box containing \"Uscire\"", "message box",
                                              "open-file chooser", "message box"));
  // This box contains "Uscire" and so uses up the entry that the earlier box failed to match.
  EXPECT_EQ(Answer::Yes, prompter.messageBox(MessageBoxRequest::fromStyle("Uscire ?", 4)));
  // Here the entry is removed before its answer is checked, so this failure does consume it and
  // the open-file entry comes next.
  EXPECT_THROW(prompter.messageBox(MessageBoxRequest::fromStyle("Ok", 0)), UnansweredPrompt)
      << "Yes is no button of an OK box";
  EXPECT_THROW(prompter.chooseFolder({"Cartella", ""}), UnansweredPrompt)
      << "the script waits for an open-file chooser";
  // One failure each for the wrong text, the button not offered and the wrong kind of prompt.
  EXPECT_EQ(3u, prompter.failures().size());
}

TEST(ScriptedPrompter, ResponderRunsWhileTheBoxIsOpen) {
  FormsBench bench;
  int ticks = 0;
  loop::Timer timer(
      bench.loop, [&] { ++ticks; }, 100, true);
  bench.prompter.expectBox([&](const MessageBoxRequest& box) {
    // Time passes inside the responder, while messageBox() has not yet returned. With a period of
    // 100, advancing by 250 reaches the ticks at 100 and 200, hence two.
    bench.advance(250);
    return box.defaultAnswer();
  });
  EXPECT_EQ(Answer::No, bench.desktop.messageBox("Uscire ?", 4 + 256, "Kevarun"));
  EXPECT_EQ(2, ticks);
}

TEST(TerminalPrompter, ReadsButtonsByNameOrLetterAndDefaultsOnEmptyLines) {
  // The first box reads "maybe", which names no button, and then "n". The second takes the empty
  // line and the third takes RETRY; every later call finds the input at its end.
  std::istringstream in("maybe\nn\n\nRETRY\n");
  std::ostringstream out;
  TerminalPrompter prompter(in, out, [](const std::string& s) { return "<" + s + ">"; });
  MessageBoxRequest exit = MessageBoxRequest::fromStyle("Uscire ?", 4 + 256, "K");
  EXPECT_EQ(Answer::No, prompter.messageBox(exit));
  EXPECT_EQ(Answer::No, prompter.messageBox(exit)) << "empty line: the default";
  EXPECT_EQ(Answer::Retry, prompter.messageBox(MessageBoxRequest::fromStyle("x", 5)));
  EXPECT_EQ(Answer::Cancel, prompter.messageBox(MessageBoxRequest::fromStyle("x", 5)))
      << "end of input dismisses";
  EXPECT_EQ(Answer::Yes, prompter.messageBox(MessageBoxRequest::fromStyle("x", 4)))
      << "a Yes/No box cannot be dismissed: its default";
  EXPECT_EQ(std::nullopt, prompter.chooseFolder({"Cartella", "C:\\"}));
  // Rejected input prints nothing of its own, so the repeated question follows the first on the
  // same line. The converter's angle brackets show that caption and text pass through it while
  // button names do not.
  EXPECT_THAT(out.str(), HasSubstr("[<K>] <Uscire ?>\nYes/No [No]? Yes/No [No]? "));
}

}  // namespace
}  // namespace platform::forms
