/*
 * Tests the terminal pages end to end: a fixture feeds typed lines to the dialog runtime through a
 * string stream, shows a page modally and keeps all output in a second stream. The tests then
 * check three things: the page result, the text written, and the effect on script variables,
 * controls or the component table. Pages must be loaded into the bench before they are answered.
 */
#include "setup/wizard/pages/page_terminal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "setup/engines/cache/instance_test_util.h"
#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

/// A feature page: the feature tree, a progress bar, a custom button and
/// Next.
constexpr const char* kTerminalFeaturePage = R"(
object Features: TFeaturesForm
  Caption = 'Features'
  ClientHeight = 300
  ClientWidth = 400
  object TreeView1: TTreeView
    Left = 10
    Top = 10
    Width = 200
    Height = 150
    Tag = 1
  end
  object ProgressBar1: TProgressBar
    Left = 10
    Top = 170
    Width = 200
    Height = 17
    Position = 40
  end
  object Button4: TButton
    Left = 10
    Top = 200
    Width = 75
    Height = 25
    Caption = 'Details'
    Tag = 5
  end
  object Button2: TButton
    Left = 300
    Top = 260
    Width = 75
    Height = 25
    Caption = '&Next >'
    Tag = 1
  end
end
)";

// Shared bench and streams. Output accumulates in one stream for the whole test, so the checks
// look for fragments and not for the full text.
class PageTerminalTest : public ::testing::Test {
 protected:
  /// Shows the page of `key` modally with `input` on the terminal.
  int answer(const std::string& key, const std::string& input, std::string* clicked = nullptr) {
    in.str(input);
    // Replacing the string does not reset the stream's state, so an end of input reached earlier
    // would make the next read fail at once.
    in.clear();
    // The empty conversions let the text through unchanged in both directions.
    bench.runtime.setTerminal(&in, &out, {}, {});
    bench.runtime.PrepareWizardDialog(key);
    std::string name;
    int result = bench.runtime.ShowWizardDialog(key, name, true);
    if (clicked) *clicked = name;
    return result;
  }

  WizardBench bench;
  std::istringstream in;
  std::ostringstream out;
};

/// The licence of the sample page: 23 lines, 10 in view.
std::string licence() {
  // The count behind the row numbers below: a title, a blank line, clauses 1 to 20 and the closing
  // line make 23. The last line has no line end, so no empty row follows it.
  std::string text = "LICENSE AGREEMENT\r\n\r\n";
  text += "Clause 1. You may install the program on the computers of one shop.\r\n";
  for (int clause = 2; clause <= 20; ++clause)
    text += "Clause " + std::to_string(clause) + ". ...\r\n";
  return text + "END OF LICENSE";
}

// Each refusal must leave the page open and usable, since a single run of input goes through all
// of them before the licence is accepted.
TEST_F(PageTerminalTest, TheLicenceIsPagedToItsEndBeforeItCanBeAccepted) {
  bench.putSample("License");
  bench.machine.put("drive_c/Temp/kiv1/license.txt", licence());
  bench.preload("1", "License");
  const std::string input =
      "NEXT\n"              // Next is disabled: refused with why
      "RzRadioButton1=1\n"  // not yet: the licence is not read
      "Memo1=mine\n"        // a read-only memo takes no text
      "PAGE Memo1\n"        // rows 11-20
      "what\n"              // not understood
      "PAGE Memo1\n"        // rows 14-23: the end, "I accept" enabled
      "RzRadioButton1=1\n"  // accepted: Next enabled by the rules
      "NEXT\n";
  EXPECT_EQ(kPageNext, answer("1", input));
  const std::string text = out.str();
  EXPECT_THAT(text, HasSubstr("Memo1: rows 1-10 of 23 (PAGE Memo1 shows more)\n"
                              "  LICENSE AGREEMENT\n  \n  Clause 1."));
  EXPECT_THAT(text, HasSubstr("Next cannot be chosen now: Button2 (\"Next >\") is disabled.\n"));
  EXPECT_THAT(text, HasSubstr("RzRadioButton1 cannot be changed now: it is disabled or hidden.\n"));
  EXPECT_THAT(text, HasSubstr("Memo1 is read-only.\n"));
  EXPECT_THAT(text, HasSubstr("Memo1: rows 11-20 of 23 (PAGE Memo1 shows more)\n"));
  EXPECT_THAT(text, HasSubstr("Not understood: \"what\"."));
  // The second page down stops at the end: from row 11 a full page would start at row 21, but the
  // last ten of 23 rows begin at 14, so some rows are shown again.
  EXPECT_THAT(text, HasSubstr("Memo1: rows 14-23 of 23\n"));
  EXPECT_THAT(text, HasSubstr("  END OF LICENSE\n  (end)\n"));
  EXPECT_EQ("TRUE", bench.script.GetVariable("LICENSE_ACCEPTED"));
  // A carriage return left inside a row would be written in escaped form, so its absence shows
  // that the text was split into rows first.
  EXPECT_EQ(std::string::npos, text.find("<0D>")) << "a memo is lines, not one escaped line";
}

TEST_F(PageTerminalTest, BackWhileDisabledIsRefusedAndTheEndOfTheInputCancels) {
  bench.putSample("Welcome");
  bench.preload("0", "Welcome");
  // BACK is refused and the page stays open; the result comes from the input running out. No
  // question box is expected, because this way out does not click the Cancel button.
  EXPECT_EQ(kPageCancel, answer("0", "BACK\n"));
  EXPECT_THAT(out.str(), HasSubstr("Back cannot be chosen now: Button1 (\"< Back\") is disabled."));
}

TEST_F(PageTerminalTest, ThePromptStartsALineOfItsOwnWhateverTheConversionDoesToLineEnds) {
  bench.putSample("Welcome");
  bench.preload("0", "Welcome");
  // As the program's conversion: lines joined by LF, none after the last.
  auto joined = [](const std::string& text) {
    std::string out = text;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  // The fixture's helper is bypassed here because it always passes empty conversions.
  in.str("NEXT\n");
  bench.runtime.setTerminal(&in, &out, joined, {});
  bench.runtime.PrepareWizardDialog("0");
  std::string clicked;
  EXPECT_EQ(kPageNext, bench.runtime.ShowWizardDialog("0", clicked, true));
  // The conversion strips the end of the last control's line, so this passes only if show puts it
  // back before the prompt.
  EXPECT_THAT(out.str(), HasSubstr("Button3: [Cancel]\nNEXT, BACK"));
}

TEST_F(PageTerminalTest, CancelAsksItsQuestionAsTheButtonDoes) {
  bench.putSample("Welcome");
  TPoolTemplate& page = bench.preload("0", "Welcome");
  // The first CANCEL is answered No and the page must go on reading; the second is answered Yes
  // and ends it. The NEXT after them would give another result if it were ever carried out.
  bench.forms.prompter.expectBox(platform::forms::Answer::No, "cancel");
  bench.forms.prompter.expectBox(platform::forms::Answer::Yes, "cancel");
  EXPECT_EQ(kPageCancel, answer("0", "CANCEL\nCANCEL\nNEXT\n"));
  EXPECT_EQ("TRUE", bench.script.GetVariable("KOLV_IsCancelled"));
  EXPECT_FALSE(page.find("Button3")->enabled()) << "the Cancel button is disabled, as clicked";
}

TEST_F(PageTerminalTest, TheFeatureTreeAndTheProgressAreListedAndATickReachesTheParents) {
  InstanceBench instance;
  // The last argument is the starting state, which the listing shows as an empty or a ticked box.
  // Parents are defined before their children.
  instance.table.DefineComponent("Program", "The program", false);
  instance.table.DefineComponent("Program\\Help", "Its help", false);
  instance.table.DefineComponent("Tools", "Tools", true);
  bench.runtime.setComponentTable(&instance.table);
  bench.putPage("Features", kTerminalFeaturePage, "");
  bench.preload("2", "Features");
  std::string clicked;
  // The tick must not end the page, so the button click after it can. Typing the name in lower
  // case checks that controls are found whatever the case.
  EXPECT_EQ(kPageCustom, answer("2", "TreeView1\\Program\\Help=1\nbutton4\n", &clicked));
  EXPECT_EQ("Button4", clicked) << "the control's own name, whatever was typed";
  // The page is written once, before the answers are read, so Program and Help still appear
  // unticked here. The effect of the tick is checked in the component table below.
  EXPECT_THAT(out.str(), HasSubstr("TreeView1:\n"
                                   "  [ ] Program (selected)\n"
                                   "    [ ] Help\n"
                                   "  [x] Tools\n"
                                   "ProgressBar1: 40 %\n"));
  EXPECT_TRUE(instance.table.GetComponentState("Program\\Help"));
  EXPECT_TRUE(instance.table.GetComponentState("Program")) << "the feature menu's rule";
}

// With the wait flag false the page must be written but no answer asked for, which the missing
// prompt text proves.
TEST_F(PageTerminalTest, APageShownWithoutWaitingIsWrittenOnce) {
  bench.putPage("Features", kTerminalFeaturePage, "");
  bench.preload("2", "Features");
  bench.runtime.setTerminal(&in, &out, {}, {});
  bench.runtime.PrepareWizardDialog("2");
  std::string clicked;
  bench.runtime.ShowWizardDialog("2", clicked, false);
  EXPECT_THAT(out.str(), HasSubstr("[Features - Vorelant Wizard]\n"));
  // The page sets only a Position of 40 and no range, so the percentage also relies on the bar's
  // default range.
  EXPECT_THAT(out.str(), HasSubstr("ProgressBar1: 40 %\n"));
  EXPECT_THAT(out.str(), Not(HasSubstr("NEXT, BACK")));
}

}  // namespace
}  // namespace setup::wizard
