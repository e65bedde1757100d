/*
 * Presses keys on shown forms and checks where the focus, the clicks and the selections end up.
 * The dialog tests share a fixture that shows a KeyDialog and then logs clicks under the control's
 * name, so a test compares one list with the clicks it expects. The list and tree tests build a
 * small form of their own, whose single control has the focus once the form is shown, so
 * pressKey() reaches it.
 */
#include <gtest/gtest.h>

#include "platform/forms/controls.h"
#include "platform/forms/forms_test_util.h"
#include "platform/forms/list_controls.h"
#include "platform/forms/tree_view.h"

namespace platform::forms {
namespace {

/// A dialog: a text box and a frame of two options, a check box, OK and
/// Cancel; the tab indexes put the buttons before the check box.
class KeyDialog : public Form {
 public:
  // The members below are built before this body runs, so the frame and the options exist when
  // they are put together. Options in one container form a group: choosing one clears the other,
  // and Tab stops at the group once.
  explicit KeyDialog(Desktop& desktop) : Form(desktop, "Dialog") {
    Frame1.setContainer(nullptr);
    Option1.setContainer(&Frame1);
    Option2.setContainer(&Frame1);
  }
  Label& Label1 = add<Label>("Label1");
  TextBox& Text1 = add<TextBox>("Text1");
  Frame& Frame1 = add<Frame>("Frame1");
  OptionButton& Option1 = add<OptionButton>("Option1");
  OptionButton& Option2 = add<OptionButton>("Option2");
  CheckBox& Check1 = add<CheckBox>("Check1");
  CommandButton& Ok = add<CommandButton>("Ok");
  CommandButton& Cancel = add<CommandButton>("Cancel");

 protected:
  void design() override {
    Label1.setCaption("&Name:");
    Check1.setCaption("&Remember");
    Option1.setCaption("&First");
    Option2.setCaption("&Second");
    Ok.setCaption("O&K");
    Cancel.setCaption("Cancel");
    Cancel.setCancel(true);
    Text1.setTabIndex(0);
    Frame1.setTabIndex(1);
    Ok.setTabIndex(2);
    Cancel.setTabIndex(3);
    Check1.setTabIndex(4);
    // The selected option is the group's Tab stop, so Tab from Text1 goes to Option2 although
    // Option1 was added first.
    Option2.setValue(true);
  }
};

class FormKeyboardTest : public ::testing::Test {
 protected:
  // The handlers are attached after show(), so whatever design() sets off, such as selecting
  // Option2, cannot get into the list.
  FormKeyboardTest() {
    dialog.show();
    for (Control* c : dialog.controls()) {
      c->onClick = [this, c] { clicks.push_back(c->name()); };
    }
  }
  std::string focused() const {
    return dialog.activeControl() ? dialog.activeControl()->name() : "none";
  }
  /// The controls Tab (or Shift+Tab) visits from the focus, `count` presses.
  std::vector<std::string> tabbing(int count, int shift = 0) {
    std::vector<std::string> visited;
    // The focus is read after the press, so the starting control appears only if Tab comes round
    // to it.
    for (int i = 0; i < count; ++i) {
      dialog.pressKey(kKeyTab, shift);
      visited.push_back(focused());
    }
    return visited;
  }

  // Must stay before the dialog: members are built in this order, and the dialog needs the bench's
  // desktop for as long as it lives.
  FormsBench bench;
  KeyDialog dialog{bench.desktop};
  std::vector<std::string> clicks;
};

TEST_F(FormKeyboardTest, TabVisitsTheStopsByTabIndexAndAGroupOfOptionsOnce) {
  EXPECT_EQ("Text1", focused()) << "the first stop gets the focus at the first showing";
  // The indexes 0 to 4 give Text1, the group in Frame1, Ok, Cancel and Check1; the fifth press
  // wraps round to Text1. Backwards from there, the first press wraps to Check1.
  EXPECT_EQ((std::vector<std::string>{"Option2", "Ok", "Cancel", "Check1", "Text1"}), tabbing(5));
  EXPECT_EQ((std::vector<std::string>{"Check1", "Cancel", "Ok"}), tabbing(3, kShiftKey));

  // Disabled, hidden and non-stop controls are passed over; with no
  // option selected, the group's stop is its first option.
  dialog.Cancel.setEnabled(false);
  dialog.Check1.setTabStop(false);
  dialog.Option2.setValue(false);
  // The Shift+Tab presses left the focus on Ok, so the round has to start again from Text1.
  dialog.Text1.setFocus();
  EXPECT_EQ((std::vector<std::string>{"Option1", "Ok", "Text1"}), tabbing(3));
  EXPECT_TRUE(clicks.empty()) << "moving the focus clicks nothing";
}

TEST_F(FormKeyboardTest, AKeyDownHandlerThatSwallowsTheKeyKeepsTheFocus) {
  // The handler gets the key by reference; once it is 0 there is no Tab left to move the focus.
  dialog.Text1.onKeyDown = [](int& key, int) { key = 0; };
  dialog.pressKey(kKeyTab);
  EXPECT_EQ("Text1", focused());
}

TEST_F(FormKeyboardTest, AltWithAnAcceleratorReachesTheControlThatUnderlinesIt) {
  dialog.pressKey('K', kAltKey);
  EXPECT_EQ((std::vector<std::string>{"Ok"}), clicks);
  EXPECT_EQ("Ok", focused());

  dialog.pressKey('R', kAltKey);
  EXPECT_TRUE(dialog.Check1.isChecked());
  dialog.pressKey('F', kAltKey);
  EXPECT_TRUE(dialog.Option1.value());
  EXPECT_FALSE(dialog.Option2.value());

  // A label's letter gives the focus to the control after it.
  dialog.pressKey('N', kAltKey);
  EXPECT_EQ("Text1", focused());

  // A disabled control is not reached, a letter nobody underlines reaches
  // nothing, and Ctrl+Alt is no accelerator.
  clicks.clear();
  dialog.Ok.setEnabled(false);
  for (int key : {'K', 'E'}) dialog.pressKey(key, kAltKey);
  // Check1 underlines R and is still enabled, so it is the added Ctrl that keeps this press from
  // ticking it.
  dialog.pressKey('R', kAltKey | kCtrlKey);
  EXPECT_TRUE(clicks.empty());
}

TEST_F(FormKeyboardTest, TheAcceleratorIsTheLetterAfterASingleAmpersand) {
  struct Case {
    const char* caption;
    int key;
  };
  // Key 0 means no accelerator. A doubled ampersand is a literal one and is skipped as a pair, so
  // "&&x then &y" gives Y and not X. The letter comes back in upper case, a digit counts too, and
  // an ampersand at the end has nothing to mark.
  const Case cases[] = {{"O&K", 'K'},         {"&next >", 'N'}, {"Save && close", 0},
                        {"&&x then &y", 'Y'}, {"end&", 0},      {"&1 2", '1'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    dialog.Ok.setCaption(c.caption);
    EXPECT_EQ(c.key, dialog.Ok.accelerator());
  }
}

TEST_F(FormKeyboardTest, AMenuOfTheMenuBarKeepsItsLetter) {
  // Added after the fixture's loop, so this menu has no logging handler: the empty click list
  // below speaks for the dialog's other controls.
  auto& menu = dialog.add<MenuItem>("MenuFile");
  menu.setCaption("&Options");
  dialog.pressKey('O', kAltKey);
  EXPECT_TRUE(dialog.Option2.value()) << "Alt+O opens the menu, not the option";
  EXPECT_TRUE(clicks.empty());
}

TEST_F(FormKeyboardTest, SpaceAndTheArrowsActOnTheFocusedControl) {
  dialog.Ok.setFocus();
  dialog.pressKey(kKeySpace);
  EXPECT_EQ((std::vector<std::string>{"Ok"}), clicks);
  dialog.Check1.setFocus();
  dialog.pressKey(kKeySpace);
  EXPECT_TRUE(dialog.Check1.isChecked());

  // The arrows move among the controls of the option's frame, selecting.
  dialog.Option2.setFocus();
  dialog.pressKey(kKeyUp);
  EXPECT_EQ("Option1", focused());
  EXPECT_TRUE(dialog.Option1.value());
  dialog.pressKey(kKeyDown);
  EXPECT_TRUE(dialog.Option2.value());

  // A text box keeps its arrows.
  dialog.Text1.setFocus();
  dialog.pressKey(kKeyDown);
  EXPECT_EQ("Text1", focused());
}

TEST_F(FormKeyboardTest, ShiftF10IsTheContextMenuKey) {
  std::vector<int> ups;
  // Key and shift state are packed into one number, so the expected kKeyApps * 10 means the Apps
  // key with no shift. Shift+F10 must therefore arrive translated, with its Shift removed.
  dialog.Text1.onKeyUp = [&ups](int& key, int shift) { ups.push_back(key * 10 + shift); };
  dialog.pressKey(kKeyF10, kShiftKey);
  dialog.pressKey(kKeyApps);
  EXPECT_EQ((std::vector<int>{kKeyApps * 10, kKeyApps * 10}), ups);
}

TEST(ListKeyboardTest, TheArrowsMoveTheSelectionAndSpaceTicks) {
  FormsBench bench;
  Form form(bench.desktop, "Lists");
  auto& list = form.add<ListBox>("List1");
  list.setStyle(ListBox::kCheckBoxes);
  for (const char* item : {"a", "b", "c"}) list.addItem(item);
  std::vector<std::string> events;
  list.onClick = [&] { events.push_back("click " + std::to_string(list.listIndex())); };
  list.onItemCheck = [&](int i) { events.push_back("check " + std::to_string(i)); };
  form.show();
  // Six keys give five events: Down selects 0 from no selection, Down selects 1, Space ticks 1
  // without a click, End selects 2, Down on the last item does nothing, Home selects 0.
  for (int key : {kKeyDown, kKeyDown, kKeySpace, kKeyEnd, kKeyDown, kKeyHome}) form.pressKey(key);
  EXPECT_EQ((std::vector<std::string>{"click 0", "click 1", "check 1", "click 2", "click 0"}),
            events);
  // The tick stays on item 1 although the selection has moved on to item 0.
  EXPECT_TRUE(list.selected(1));
}

TEST(TreeKeyboardTest, TheArrowsWalkTheNodesShownAndOpenAndCloseThem) {
  FormsBench bench;
  Form form(bench.desktop, "Tree");
  auto& tree = form.add<TreeView>("Tree1");
  TreeNode& program = tree.addChild(nullptr, "Program");
  tree.addChild(&program, "Help");
  tree.addChild(nullptr, "Tools");
  std::vector<std::string> spaced;
  tree.onSpace = [&spaced](TreeNode& node) { spaced.push_back(node.text); };
  form.show();
  auto select = [&](int key) {
    form.pressKey(key);
    return tree.selected() ? tree.selected()->text : "none";
  };
  EXPECT_EQ("Program", select(kKeyDown));
  EXPECT_EQ("Tools", select(kKeyDown)) << "Help is not shown while Program is closed";
  EXPECT_EQ("Program", select(kKeyUp));
  // Right on a closed node opens it and leaves the selection; on an open node it goes to the first
  // child.
  EXPECT_EQ("Program", select(kKeyRight));
  EXPECT_TRUE(program.expanded);
  EXPECT_EQ("Help", select(kKeyRight));
  EXPECT_EQ("Help", select(kKeySpace));
  // Left mirrors Right: from a child it goes to the parent, and on an open node it closes it.
  EXPECT_EQ("Program", select(kKeyLeft));
  EXPECT_EQ("Program", select(kKeyLeft));
  EXPECT_FALSE(program.expanded);
  EXPECT_EQ("Tools", select(kKeyEnd));
  EXPECT_EQ((std::vector<std::string>{"Help"}), spaced);
}

}  // namespace
}  // namespace platform::forms
