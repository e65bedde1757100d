// The words of the control channel's requests, and a value given to each
// kind of control as the user would give it.

#include "kevarun/console/control_request.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/forms_test_util.h"
#include "platform/forms/list_controls.h"

namespace kevarun {
namespace {

using namespace platform::forms;

// Pins the accepted forms and, for each parser, a set of near misses.
TEST(ControlRequest, TargetsKeysAndLines) {
  const std::optional<ControlTarget> main = parseControlTarget("Command18(1)");
  ASSERT_TRUE(main);
  EXPECT_EQ("", main->window);
  EXPECT_EQ("Command18", main->name);
  EXPECT_EQ(1, main->index);
  const std::optional<ControlTarget> other = parseControlTarget("RapportiGest.Check1");
  ASSERT_TRUE(other);
  EXPECT_EQ("RapportiGest", other->window);
  EXPECT_EQ(-1, other->index);
  // These fail for different reasons: "Main." has an empty name, "M2()" no digit, "M2(1234567)"
  // too many of them, and "M2 (1)" a space in the name.
  for (const char* bad : {"", ".M2", "Main.", "a.b.c", "M2(", "M2()", "M2(x)", "M2(1234567)",
                          "M-2", "M2 (1)"}) {
    EXPECT_FALSE(parseControlTarget(bad)) << bad;
  }

  // Mixed case on purpose: modifiers match in any case, and the small letter still yields the
  // capital's key code.
  const std::optional<KeyPress> d = parseKeys("Ctrl+alt+d");
  ASSERT_TRUE(d);
  EXPECT_EQ('D', d->keyCode);
  EXPECT_EQ(6, d->shift);
  EXPECT_EQ(13, parseKeys("Shift+Enter")->keyCode);
  EXPECT_EQ(1, parseKeys("Shift+Enter")->shift);
  // "DD" is longer than one character and no named key; "_" is valid in names but not as a key.
  for (const char* bad : {"", "Ctrl+", "Meta+D", "DD", "Ctrl++", "_"}) {
    EXPECT_FALSE(parseKeys(bad)) << bad;
  }

  EXPECT_TRUE(isRequestLine("set Text1 Caff\xC3\xA8"));
  // 0xE8 announces three bytes but is the last one, so the length test refuses it.
  EXPECT_FALSE(isRequestLine("set Text1 Caff\xE8"));  // not UTF-8
  EXPECT_FALSE(isRequestLine("click M2\r"));
  EXPECT_FALSE(isRequestLine("click M2\x7F"));
}

// Builds one form with every kind of control that setControlValue tells apart, plus a label, which
// it refuses.
class SetValueTest : public ::testing::Test {
 protected:
  // The body runs after all the members below are built, so the design may use the controls
  // declared there.
  SetValueTest() {
    form.setDesign([this](Form&) {
      box.setMaxLength(3);
      locked.setLocked(true);
      list.setStyle(ListBox::kCheckBoxes);
      dropDown.setStyle(ComboBox::kDropdownList);
      for (const char* item : {"A.TXT", "ECR_NU.TXT"}) {
        list.addItem(item);
        plain.addItem(item);
        dropDown.addItem(item);
        combo.addItem(item);
      }
    });
    form.show();
    // Records each key after the swallowing rule, so a swallowed 'x' goes into `typed` as a zero
    // character.
    box.onKeyPress = [this](int& key) {
      if (key == 'x') key = 0;  // the window's own rule: swallowed
      typed += static_cast<char>(key);
    };
  }

  // Declared first because the form is built on its desktop, and the controls in turn on the form.
  FormsBench bench;
  Form form{bench.desktop, "Finestra"};
  TextBox& box = form.add<TextBox>("Text4");
  TextBox& locked = form.add<TextBox>("Text2");
  CheckBox& check = form.add<CheckBox>("Check1");
  OptionButton& first = form.add<OptionButton>("Option1", 0);
  OptionButton& second = form.add<OptionButton>("Option1", 1);
  ListBox& list = form.add<ListBox>("List1");
  ListBox& plain = form.add<ListBox>("List2");
  ComboBox& dropDown = form.add<ComboBox>("Combo4");
  ComboBox& combo = form.add<ComboBox>("Combo1");
  Label& label = form.add<Label>("Label1");
  std::string typed;
};

TEST_F(SetValueTest, EachKindTakesItsValueAsTheUserGivesIt) {
  box.setText("Txt");
  // Three old characters give three backspaces before the new text.
  EXPECT_EQ("", setControlValue(box, "out"));
  EXPECT_EQ("out", box.text());
  EXPECT_EQ(std::string("\b\b\bout"), typed) << "rubbed out and typed, key by key";
  // Three characters just fit the maximum. The answer is still "", since it tells that the keys
  // were taken, not what the window made of them.
  EXPECT_EQ("", setControlValue(box, "axb"));
  EXPECT_EQ("ab", box.text()) << "a key the window swallows stays out";
  // Four characters exceed the maximum of 3, and the refusal comes before any rubbing out, so "ab"
  // stays.
  EXPECT_EQ("Text4 takes at most 3 characters", setControlValue(box, "abcd"));
  EXPECT_EQ("ab", box.text());
  EXPECT_EQ("Text2 is read-only", setControlValue(locked, "x"));

  EXPECT_EQ("", setControlValue(check, "1"));
  EXPECT_TRUE(check.isChecked());
  EXPECT_EQ("", setControlValue(check, "1"));
  EXPECT_TRUE(check.isChecked()) << "asked for the state it has: no click";
  EXPECT_EQ("Check1 is a check box: give 1 or 0", setControlValue(check, "x"));

  // The first button is never clicked here; it is read to show that only the chosen one of the
  // pair is on.
  EXPECT_EQ("", setControlValue(second, "1"));
  EXPECT_TRUE(second.value());
  EXPECT_FALSE(first.value());
  EXPECT_EQ("Option1(0) is an option button: give 1 (another option clears it)",
            setControlValue(first, "0"));

  // Without a prefix the value asks for a tick; "[ ] " below takes it away again.
  EXPECT_EQ("", setControlValue(list, "ecr_nu.txt"));
  EXPECT_TRUE(list.selected(1)) << "ticked, found ignoring case";
  EXPECT_EQ("", setControlValue(list, "[ ] ECR_NU.TXT"));
  EXPECT_FALSE(list.selected(1));
  EXPECT_EQ("", setControlValue(list, "[x] A.TXT"));
  EXPECT_TRUE(list.selected(0));
  EXPECT_EQ("List1 has no item \"B.TXT\"", setControlValue(list, "B.TXT"));
  EXPECT_EQ("", setControlValue(plain, "ECR_NU.TXT"));
  EXPECT_EQ(1, plain.listIndex());

  // The match ignores case, and the text shown is the item's own spelling.
  EXPECT_EQ("", setControlValue(dropDown, "a.txt"));
  EXPECT_EQ("A.TXT", dropDown.text());
  EXPECT_EQ("Combo4 has no item \"Z\"", setControlValue(dropDown, "Z"));
  // No item equals this, so the editable combo box has it typed and no item is chosen.
  EXPECT_EQ("", setControlValue(combo, "free text"));
  EXPECT_EQ("free text", combo.text());
  EXPECT_EQ(-1, combo.listIndex());

  EXPECT_EQ("Label1 is no text box, check box, option button or list",
            setControlValue(label, "x"));
}

// Covers the acceptsInput test, which comes before any branch on the kind of control.
TEST_F(SetValueTest, AControlTheUserCannotReachTakesNothing) {
  check.setEnabled(false);
  EXPECT_EQ(
      "Check1 takes no input now (it, or its frame, is disabled or hidden, or a window is above "
      "it)",
      setControlValue(check, "1"));
  EXPECT_FALSE(check.isChecked());
  box.setVisible(false);
  // "ab" is within the maximum of 3, so the refusal cannot be due to its length.
  EXPECT_NE("", setControlValue(box, "ab"));
  EXPECT_EQ("", box.text());
}

}  // namespace
}  // namespace kevarun
