// Page rules: the line format with its quirks, references, evaluation, the
// bound on rules that keep firing each other, and the read-to-end hooks.

#include "setup/wizard/pages/page_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

using ::testing::HasSubstr;

// Each case compares all seven fields, because the parser never rejects a line: bad input shows up
// only as shifted or empty fields. The case beginning "xxxx" passes because four characters are
// dropped unread, as many as "IF (" has.
TEST(ParseDialogRule, Fields) {
  struct Case {
    const char* line;
    // The braces fill it in the order negate, then component, property and value of the condition,
    // then the same three of the target.
    DialogRule rule;
  };
  // In the case with single spaces around THEN, the separator ")  THEN  " is not found, so the
  // condition value is empty and nine characters go in its place. That removes "1) THEN C" and
  // leaves ".D := 2;", hence an empty target component but a property D and the value 2.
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

// The tests lean on this starting state: Edit1 holds "Acme", Edit2 and Label1 have no text set,
// and Button1 is disabled. Changing it alters which conditions hold and how many change events are
// counted.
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
  // Replaces the whole rule list and evaluates it once. Texts set by an earlier call stay on the
  // page, so a second call in the same test starts from them.
  void rules(std::vector<std::string> lines) {
    page->Rules = std::move(lines);
    ApplyDialogRules(*page);
  }

  WizardBench bench;
  TPoolTemplate* page = nullptr;
};

// A dot alone does not make a reference. "1.5" and "setup.exe" name no component, and
// "Edit1.Colour" names a real one without such a property, so all three come back unchanged, while
// "edit1.text" shows that the lookup ignores case.
TEST_F(PageRulesTest, ReferencesResolveToCurrentTextsAndOtherValuesStayLiteral) {
  EXPECT_EQ("Acme", ResolvePropertyReference(*page, "edit1.text"));
  EXPECT_EQ("1.5", ResolvePropertyReference(*page, "1.5"));
  EXPECT_EQ("setup.exe", ResolvePropertyReference(*page, "setup.exe"));
  EXPECT_EQ("Edit1.Colour", ResolvePropertyReference(*page, "Edit1.Colour"));
  // The second rule needs the first to have run: Label1 then holds "Acme", which equals the
  // resolved Edit1.Text on the other side of its condition.
  rules({"IF (Edit1.Text = Acme)  THEN  Label1.Caption := Edit1.Text;",
         "IF (Label1.Caption = Edit1.Text)  THEN  Edit2.Text := 1.5;"});
  EXPECT_EQ("Acme", get("Label1", "Caption"));
  EXPECT_EQ("1.5", get("Edit2", "Text")) << "a later rule sees what an earlier one set";
}

// A component that does not exist reads as empty text, so "= " and "<> x" hold while "= x" does
// not, and Edit2 keeps "two". Label1 gets "one" and then "four"; the rule with "acme" fails
// because values, unlike names, are compared with case.
TEST_F(PageRulesTest, MissingComponentsCompareEmptyAndTheLaterRuleWins) {
  rules({"IF (Nothing.Text = )  THEN  Label1.Caption := one;",
         "IF (Nothing.Text <> x)  THEN  Edit2.Text := two;",
         "IF (Nothing.Text = x)  THEN  Edit2.Text := three;",
         "IF (Edit1.Text = Acme)  THEN  Label1.Caption := four;",
         "IF (Edit1.Text = acme)  THEN  Label1.Caption := case counts;",
         "IF (Edit1.Text = Acme)  THEN  Nothing.Caption := lost;"});
  EXPECT_EQ("four", get("Label1", "Caption"));
  EXPECT_EQ("two", get("Edit2", "Text"));
  // Written as "true" and read back as "True": the property gives its own spelling, not the text
  // of the rule.
  rules({"IF (Edit1.Text = Acme)  THEN  Button1.Enabled := true;"});
  EXPECT_EQ("True", get("Button1", "Enabled"));
}

// The refused value must neither throw out of the evaluation nor end it. The second rule proves
// that the pass went on, and the trace is the only sign of the failure.
TEST_F(PageRulesTest, AValueThePropertyRefusesSkipsThatRuleOnly) {
  rules({"IF (Edit1.Text = Acme)  THEN  Button1.Width := wide;",
         "IF (Edit1.Text = Acme)  THEN  Button1.Enabled := True;"});
  EXPECT_EQ("True", get("Button1", "Enabled"));
  EXPECT_THAT(bench.traces.back(), HasSubstr("not applied"));
}

TEST_F(PageRulesTest, UnchangedValuesAreNotWrittenSoTheirEventsDoNotFire) {
  int changes = 0;
  auto& edit = dynamic_cast<PageEdit&>(*page->find("Edit2"));
  edit.onChange = [&] { ++changes; };
  // This evaluation changes Edit2 from empty to "x" and fires once. The next one finds "x" already
  // there and must stay silent, so the count ends at 1.
  rules({"IF (Edit1.Text = Acme)  THEN  Edit2.Text := x;"});
  ApplyDialogRules(*page);
  EXPECT_EQ(1, changes);
}

TEST_F(PageRulesTest, RulesThatKeepSettingEachOthersTargetsStop) {
  // Each change event asks for the rules again, and each pass flips Edit2.
  auto& edit = dynamic_cast<PageEdit&>(*page->find("Edit2"));
  int changes = 0;
  // The handler runs while a pass is under way. The inner call has to return 0 and leave only a
  // request behind; running the rules right there would recurse without end.
  edit.onChange = [&] {
    ++changes;
    EXPECT_EQ(0, ApplyDialogRules(*page)) << "asked for within a pass: a pass more, not run now";
  };
  // With Edit2 at "a", the first rule writes "b" and the second at once writes "a" again, which is
  // two events a pass. In the first pass the text is empty, so only the second rule fires. For 32
  // passes that makes 1 + 2 * 31 = 63 events.
  page->Rules = {"IF (Edit2.Text = a)  THEN  Edit2.Text := b;",
                 "IF (Edit2.Text <> a)  THEN  Edit2.Text := a;"};
  EXPECT_EQ(kMaxRulePasses, ApplyDialogRules(*page));
  EXPECT_EQ(2 * kMaxRulePasses - 1, changes);  // Edit2 starts empty: one event in the first
  EXPECT_THAT(bench.traces.back(), HasSubstr("evaluation stopped after 32 passes"));
  // Stopping at the limit must also clear the pending request and the running state, or this call
  // would return 0 or stop early.
  EXPECT_EQ(kMaxRulePasses, ApplyDialogRules(*page)) << "a later evaluation runs again in full";
}

// The rule that reads Edit2 stands before the one that writes it, so pass one misses the change.
// Pass two sets Label1 and finds Edit2 already at "copied", so no event asks for a third.
TEST_F(PageRulesTest, ARuleThatFiresAnEventSettlesInAPassMore) {
  auto& edit = dynamic_cast<PageEdit&>(*page->find("Edit2"));
  edit.onChange = [&] { ApplyDialogRules(*page); };
  page->Rules = {"IF (Edit2.Text = copied)  THEN  Label1.Caption := seen;",
                 "IF (Edit1.Text = Acme)  THEN  Edit2.Text := copied;"};
  EXPECT_EQ(2, ApplyDialogRules(*page));
  EXPECT_EQ("seen", get("Label1", "Caption")) << "the pass the event asked for saw the change";
}

TEST(PageRulesBound, EightTogglingEditPairsStopAtTheLimitTracedOnce) {
  // Eight pairs of edits bound to the page's change handler; in each pair
  // four rules set A and B round a circle, so every pass changes all 16.
  WizardBench bench;
  std::string text = "object P: TForm\n";
  std::vector<std::string> rules;
  for (int i = 1; i <= 8; ++i) {
    // Both edits of a pair start at "0" and name the page's own handler in OnChange, so the
    // request for another pass comes from the page and not from the test.
    for (const char* side : {"A", "B"}) {
      text += "  object " + std::string(side) + std::to_string(i) +
              ": TEdit\n    Text = '0'\n    OnChange = Edit1Change\n  end\n";
    }
    std::string a = "A" + std::to_string(i), b = "B" + std::to_string(i);
    // From A = 0 and B = 0 the four rules set B to 1, A to 1, B to 0 and A to 0. Each one holds in
    // turn, and the pair ends where it began, so the next pass does the same again.
    rules.push_back("IF (" + a + ".Text = 0)  THEN  " + b + ".Text := 1;");
    rules.push_back("IF (" + b + ".Text = 1)  THEN  " + a + ".Text := 1;");
    rules.push_back("IF (" + a + ".Text = 1)  THEN  " + b + ".Text := 0;");
    rules.push_back("IF (" + b + ".Text = 0)  THEN  " + a + ".Text := 0;");
  }
  bench.putPage("Toggle", text + "end", "");
  TPoolTemplate& page = bench.preload("0", "Toggle");
  page.Rules = rules;
  int events = 0;
  for (Control* c : page.controls()) {
    if (auto* edit = dynamic_cast<PageEdit*>(c)) {
      // The handler is copied into the capture before the assignment replaces it. Calling
      // edit->onChange from inside would call this lambda again instead of the page's handler.
      edit->onChange = [&events, bound = edit->onChange] {
        ++events;
        bound();
      };
    }
  }
  // Loading the page may have traced something already; only traces added from here on count
  // towards the single one expected.
  std::size_t tracesBefore = bench.traces.size();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kMaxRulePasses, ApplyDialogRules(page));
  auto elapsed = std::chrono::steady_clock::now() - start;
  // The 32 here is the number of rules, eight pairs of four, and not the pass limit.
  EXPECT_EQ(kMaxRulePasses * 32, events) << "one event per rule and pass";
  std::vector<std::string> traced(bench.traces.begin() + static_cast<std::ptrdiff_t>(tracesBefore),
                                  bench.traces.end());
  ASSERT_EQ(1u, traced.size());
  EXPECT_THAT(traced[0], HasSubstr("Toggle.dfm: rules keep setting each other's targets"));
  EXPECT_LT(elapsed, std::chrono::seconds(1));
}

// The page is shown before any test hooks the memo. The cast is to a reference, so a Memo1 of
// another class throws here instead of leaving a null pointer for the tests.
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

// The memo's maxLength doubles as the "read" mark: 0 before the end has been seen, kReadToEndMark
// after. The radio button's Enabled shows that the page reacted to the mark, and scrolling back
// must not undo it.
TEST_F(ReadToEndTest, ScrollingTheLicenceToItsEndMarksItAndAppliesTheRules) {
  HookReadToEnd(*page, *memo);
  EXPECT_EQ(memo, page->HookedMemo);
  EXPECT_EQ("Memo1", page->HookedMemoName);
  EXPECT_EQ("False", GetComponentPropertyText(*page, "RzRadioButton1", "Enabled"));
  memo->userScroll(3);
  EXPECT_EQ(0, memo->maxLength()) << "not at the end yet";
  memo->userPageDown();
  memo->userWheel(3);
  EXPECT_EQ(kReadToEndMark, memo->maxLength());
  EXPECT_EQ("True", GetComponentPropertyText(*page, "RzRadioButton1", "Enabled"));
  memo->userScroll(-100);
  EXPECT_EQ(kReadToEndMark, memo->maxLength()) << "the mark stays";
}

TEST_F(ReadToEndTest, TheMarkWaitsForTheLastRowNotTheOneBeforeIt) {
  HookReadToEnd(*page, *memo);
  // The scroll distances below depend on these two sizes, so the test stops here if the sample
  // text or the layout changes. With 10 of 23 rows in view, row 22 first shows when the top row is
  // 13.
  ASSERT_EQ(23, memo->rowCount());
  ASSERT_EQ(10, memo->visibleRows());
  memo->userScroll(12);
  EXPECT_EQ(0, memo->maxLength()) << "rows 12 to 21 shown, the last is row 22";
  memo->userScroll(1);
  EXPECT_EQ(kReadToEndMark, memo->maxLength());
}

TEST_F(ReadToEndTest, WithoutAScrollBarOnlyATextThatFitsIsMarkedAtOnce) {
  memo->scrollBars = "ssNone";
  HookReadToEnd(*page, *memo);
  EXPECT_EQ(0, memo->maxLength()) << "23 rows, 10 in view: the end does not show";
  memo->userKey(platform::forms::kKeyEnd, platform::forms::kCtrlKey);
  EXPECT_EQ(kReadToEndMark, memo->maxLength());

  // The first half left the memo hooked and marked. Without the reset to 0 the last check would
  // pass even if hooking did nothing.
  UnhookReadToEnd(*page);
  memo->setText("It fits.");
  memo->setMaxLength(0);
  HookReadToEnd(*page, *memo);
  EXPECT_EQ(kReadToEndMark, memo->maxLength());
}

TEST_F(ReadToEndTest, OnlyTheFirstMemoIsHookedAndUnhookingGivesItsScrollingBack) {
  // The hook takes over the memo's scrolling, and the page has room for one memo only. A second
  // call must leave the first in place, since unhooking could otherwise not give its scrolling
  // back.
  HookReadToEnd(*page, *memo);
  PageMemo other(*page, "Other", -1);
  HookReadToEnd(*page, other);
  EXPECT_EQ(memo, page->HookedMemo);
  UnhookReadToEnd(*page);
  EXPECT_EQ(nullptr, page->HookedMemo);
  memo->userPageDown();
  EXPECT_GT(memo->topRow(), 0) << "the memo scrolls on its own again";
}

}  // namespace
}  // namespace setup::wizard
