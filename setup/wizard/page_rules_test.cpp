// Page rules: the line format with its quirks, references, evaluation, the
// bound on rules that keep firing each other, and the read-to-end hooks.

#include "setup/wizard/page_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "setup/wizard/wizard_test_util.h"

namespace setup::wizard {
namespace {

using ::testing::HasSubstr;

// In the fourth case the condition property swallows everything up to " <> ", so only "y;" is
// left. That holds no ")  THEN  ", and taking off the nine characters of the missing separator
// empties the rest, which is why the target value is not "y".
TEST(ParseDialogRule, Fields) {
  struct Case {
    const char* line;
    DialogRule rule;
  };
  const Case cases[] = {
      {"IF (Edit1.Text = abc)  THEN  Button2.Enabled := True;",
       {false, "Edit1", "Text", "abc", "Button2", "Enabled", "True"}},
      {"IF (CheckBox1.Checked <> True)  THEN  Label1.Caption := Edit1.Text; trailing",
       {true, "CheckBox1", "Checked", "True", "Label1", "Caption", "Edit1.Text"}},
      {"xxxxA.B = )  THEN  C.D := ;", {false, "A", "B", "", "C", "D", ""}},
      // The lead-in is never read; a " <> " anywhere negates, and the
      // condition property then runs up to it.
      {"IF (A.B = 1)  THEN  C.D := x <> y;", {true, "A", "B = 1)  THEN  C.D := x", "", "", "", ""}},
      // Missing separators give empty fields and eat their length.
      {"IF (A.B = 1) THEN C.D := 2;", {false, "A", "B", "", "", "D", "2"}},
      {"IF", {false, "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DialogRule r = ParseDialogRule(c.line);
    EXPECT_EQ(c.rule.negate, r.negate);
    EXPECT_EQ(c.rule.conditionComponent, r.conditionComponent);
    EXPECT_EQ(c.rule.conditionProperty, r.conditionProperty);
    EXPECT_EQ(c.rule.conditionValue, r.conditionValue);
    EXPECT_EQ(c.rule.targetComponent, r.targetComponent);
    EXPECT_EQ(c.rule.targetProperty, r.targetProperty);
    EXPECT_EQ(c.rule.targetValue, r.targetValue);
  }
}

// Each test starts from a freshly loaded page and supplies the rules itself: Edit1 holds Acme,
// Edit2 has no text set and Button1 is disabled.
class PageRulesTest : public ::testing::Test {
 protected:
  PageRulesTest() {
    bench.putPage("Rules", R"(
object P: TForm
  object Edit1: TEdit
    Text = 'Acme'
  end
  object Edit2: TEdit
  end
  object Label1: TLabel
  end
  object Button1: TButton
    Enabled = False
  end
end)",
                  "");
    page = &bench.preload("0", "Rules");
  }
  std::string get(const char* component, const char* property) {
    return GetComponentPropertyText(*page, component, property);
  }
  void rules(std::vector<std::string> lines) {
    page->Rules = std::move(lines);
    ApplyDialogRules(*page);
  }

  WizardBench bench;
  TPoolTemplate* page = nullptr;
};

TEST_F(PageRulesTest, ReferencesResolveToCurrentTextsAndOtherValuesStayLiteral) {
  EXPECT_EQ("Acme", ResolvePropertyReference(*page, "edit1.text"));
  // Has a dot, but the page has no component "1", so it stays literal; "Edit1.Colour" below fails
  // on the property instead.
  EXPECT_EQ("1.5", ResolvePropertyReference(*page, "1.5"));
  EXPECT_EQ("setup.exe", ResolvePropertyReference(*page, "setup.exe"));
  EXPECT_EQ("Edit1.Colour", ResolvePropertyReference(*page, "Edit1.Colour"));
  // The first rule copies Acme to Label1. The second compares Label1's caption with the current
  // text of Edit1, so it holds only because the rules run in file order and read properties as
  // they go.
  rules({"IF (Edit1.Text = Acme)  THEN  Label1.Caption := Edit1.Text;",
         "IF (Label1.Caption = Edit1.Text)  THEN  Edit2.Text := 1.5;"});
  EXPECT_EQ("Acme", get("Label1", "Caption"));
  EXPECT_EQ("1.5", get("Edit2", "Text")) << "a later rule sees what an earlier one set";
}

TEST_F(PageRulesTest, MissingComponentsCompareEmptyAndTheLaterRuleWins) {
  // Nothing is not on the page and reads as empty: the first two rules hold and the third does
  // not. The fourth overwrites the caption "one"; the fifth fails because "acme" differs in case,
  // and the last is refused without stopping the run.
  rules({"IF (Nothing.Text = )  THEN  Label1.Caption := one;",
         "IF (Nothing.Text <> x)  THEN  Edit2.Text := two;",
         "IF (Nothing.Text = x)  THEN  Edit2.Text := three;",
         "IF (Edit1.Text = Acme)  THEN  Label1.Caption := four;",
         "IF (Edit1.Text = acme)  THEN  Label1.Caption := case counts;",
         "IF (Edit1.Text = Acme)  THEN  Nothing.Caption := lost;"});
  EXPECT_EQ("four", get("Label1", "Caption"));
  EXPECT_EQ("two", get("Edit2", "Text"));
  // The lower-case value is accepted and reads back as "True".
  rules({"IF (Edit1.Text = Acme)  THEN  Button1.Enabled := true;"});
  EXPECT_EQ("True", get("Button1", "Enabled"));
}

TEST_F(PageRulesTest, AValueThePropertyRefusesSkipsThatRuleOnly) {
  // A width cannot be "wide", so the write throws and is traced; the second rule succeeds and adds
  // no trace, which keeps the refusal at traces.back().
  rules({"IF (Edit1.Text = Acme)  THEN  Button1.Width := wide;",
         "IF (Edit1.Text = Acme)  THEN  Button1.Enabled := True;"});
  EXPECT_EQ("True", get("Button1", "Enabled"));
  EXPECT_THAT(bench.traces.back(), HasSubstr("not applied"));
}

TEST_F(PageRulesTest, UnchangedValuesAreNotWrittenSoTheirEventsDoNotFire) {
  int changes = 0;
  auto& edit = dynamic_cast<PageEdit&>(*page->find("Edit2"));
  edit.onChange = [&] { ++changes; };
  rules({"IF (Edit1.Text = Acme)  THEN  Edit2.Text := x;"});
  // ApplyDialogRules writes without comparing, so the count of 1 shows that setting the text x
  // again fires no event.
  ApplyDialogRules(*page);
  EXPECT_EQ(1, changes);
}

TEST_F(PageRulesTest, RulesThatKeepSettingEachOthersTargetsStop) {
  // Each change event applies the rules again, and each pass flips Edit2.
  auto& edit = dynamic_cast<PageEdit&>(*page->find("Edit2"));
  int changes = 0;
  edit.onChange = [&] {
    ++changes;
    ApplyDialogRules(*page);
  };
  // Edit2 starts empty, so the second rule writes a; the pass run by that event turns it into b,
  // the next one back into a, until the ninth evaluation in the chain is refused.
  rules({"IF (Edit2.Text = a)  THEN  Edit2.Text := b;", "IF (Edit2.Text <> a)  THEN  Edit2.Text := a;"});
  EXPECT_LE(changes, 2 * kMaxRuleNesting);
  EXPECT_GT(changes, 1);
  EXPECT_THAT(bench.traces.back(), HasSubstr("evaluation stopped after 8 nested passes"));
  ApplyDialogRules(*page);  // a later evaluation runs again in full
  // The count goes on from the first run. The nesting stack is empty again by now, so eight
  // further passes are possible.
  EXPECT_GT(changes, 2 * kMaxRuleNesting - 2);
}

// Uses the sample licence page, whose rules enable RzRadioButton1 once the memo is marked.
class ReadToEndTest : public ::testing::Test {
 protected:
  ReadToEndTest() {
    bench.putSample("License");
    page = &bench.preload("1", "License");
    memo = &dynamic_cast<PageMemo&>(*page->find("Memo1"));
    page->show();
  }
  WizardBench bench;
  TPoolTemplate* page = nullptr;
  PageMemo* memo = nullptr;
};

TEST_F(ReadToEndTest, ScrollingTheLicenceToItsEndMarksItAndAppliesTheRules) {
  HookReadToEnd(*page, *memo);
  EXPECT_EQ(memo, page->HookedMemo);
  EXPECT_EQ("Memo1", page->HookedMemoName);
  EXPECT_EQ("False", GetComponentPropertyText(*page, "RzRadioButton1", "Enabled"));
  // Three lines down leaves text below the view, so the hook runs but sets no mark.
  memo->userScroll(3);
  EXPECT_EQ(0, memo->maxLength()) << "not at the end yet";
  memo->userPageDown();
  memo->userWheel(3);
  EXPECT_EQ(kReadToEndMark, memo->maxLength());
  // The test never applies the rules itself; the hook did when it set the mark.
  EXPECT_EQ("True", GetComponentPropertyText(*page, "RzRadioButton1", "Enabled"));
  memo->userScroll(-100);
  EXPECT_EQ(kReadToEndMark, memo->maxLength()) << "the mark stays";
}

TEST_F(ReadToEndTest, ATextThatFitsIsMarkedAtOnceAndOnlyTheFirstMemoIsHooked) {
  memo->scrollBars = "ssNone";
  HookReadToEnd(*page, *memo);
  EXPECT_EQ(kReadToEndMark, memo->maxLength());
  PageMemo other(*page, "Other", -1);
  HookReadToEnd(*page, other);
  EXPECT_EQ(memo, page->HookedMemo);
  UnhookReadToEnd(*page);
  EXPECT_EQ(nullptr, page->HookedMemo);
  memo->userPageDown();
  EXPECT_GT(memo->topLine(), 0) << "the memo scrolls on its own again";
}

}  // namespace
}  // namespace setup::wizard
