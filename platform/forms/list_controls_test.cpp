/*
 * Checks list and combo boxes through their public calls, on a form over a virtual-clock desktop.
 * Handlers append to local logs or counters, so the tests can compare which events came and in
 * what order. Tests that simulate clicks or typing show the form first, because an unshown one
 * takes no input.
 */
#include "platform/forms/list_controls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/forms/forms_test_util.h"

namespace platform::forms {
namespace {

using ::testing::ElementsAre;

class ListTest : public ::testing::Test {
 protected:
  // Declared first because the form is built on its desktop; the form is also destroyed before it.
  // The two references below point to controls added to that form.
  FormsBench bench;
  Form form{bench.desktop, "Main"};
  ListBox& list = form.add<ListBox>("List1");
  ComboBox& combo = form.add<ComboBox>("Combo1");

  std::vector<std::string> items(const ListControl& control) {
    std::vector<std::string> out;
    for (int i = 0; i < control.listCount(); ++i) out.push_back(control.list(i));
    return out;
  }
  int errorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const FormsError& e) {
      return e.number();
    }
    // 0 stands for "no error". Exceptions other than FormsError pass through and fail the test.
    return 0;
  }
};

TEST_F(ListTest, ItemsRevisionGrowsAtEveryChangeAViewMustShow) {
  list.addItem("a");
  list.addItem("b");
  // Check boxes are needed for the tick case: in a plain list setSelected() would move listIndex
  // and leave the revision alone.
  list.setStyle(ListBox::kCheckBoxes);
  struct Case {
    const char* name;
    std::function<void()> change;
    bool shows;
  };
  // The cases run in order on one list and build on each other: "add" makes the third item that
  // "remove" takes away, and the last two run on an empty list.
  const Case cases[] = {
      {"add", [&] { list.addItem("c"); }, true},
      {"replace", [&] { list.setList(0, "A"); }, true},
      {"tick", [&] { list.setSelected(1, true); }, true},
      {"remove", [&] { list.removeItem(2); }, true},
      {"clear", [&] { list.clear(); }, true},
      {"select", [&] { list.setListIndex(-1); }, false},
      {"read", [&] { (void)list.list(0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t before = list.itemsRevision();
    c.change();
    EXPECT_EQ(list.itemsRevision() != before, c.shows);
  }
}

TEST_F(ListTest, SelectionStaysOnItsItemAsItemsComeAndGo) {
  for (const char* line : {"b", "c", "d"}) list.addItem(line);
  list.setListIndex(1);
  // Inserting before the selected "c" moves it from 1 to 2, and removing that item brings it back
  // to 1. Removing "c" itself then leaves -1.
  list.addItem("a", 0);
  EXPECT_EQ(0, list.newIndex());
  EXPECT_EQ(2, list.listIndex());
  EXPECT_EQ("c", list.text());
  list.removeItem(0);
  EXPECT_EQ(1, list.listIndex());
  list.removeItem(1);
  EXPECT_EQ(-1, list.listIndex()) << "the selected item went";
  EXPECT_THAT(items(list), ElementsAre("b", "d"));
  list.clear();
  EXPECT_EQ(0, list.listCount());
}

TEST_F(ListTest, BadIndexesRaiseTheRuntimesErrors) {
  list.addItem("only");
  EXPECT_EQ("", list.list(5)) << "reading past the end gives nothing";
  EXPECT_EQ("", list.list(-1));
  EXPECT_EQ(kInvalidPropertyValue, errorOf([&] { list.setListIndex(1); }));
  EXPECT_EQ(kInvalidPropertyValue, errorOf([&] { list.setListIndex(-2); }));
  EXPECT_EQ(kInvalidPropertyIndex, errorOf([&] { list.itemData(1); }));
  EXPECT_EQ(kInvalidPropertyIndex, errorOf([&] { list.setList(1, "x"); }));
  EXPECT_EQ(kInvalidPropertyIndex, errorOf([&] { list.selected(1); }));
  EXPECT_EQ(kInvalidCall, errorOf([&] { list.removeItem(1); }));
  // With one item, the valid positions are -1, 0 and 1.
  EXPECT_EQ(kInvalidCall, errorOf([&] { list.addItem("x", 3); }));
  list.setItemData(0, 42);
  EXPECT_EQ(42, list.itemData(0));
}

TEST_F(ListTest, SortedListsInsertIgnoringCase) {
  list.setSorted(true);
  // The later "alpha" equals "Alpha" when case is ignored and goes after it, hence newIndex 1.
  for (const char* line : {"delta", "Alpha", "charlie", "Bravo", "alpha"}) list.addItem(line);
  EXPECT_THAT(items(list), ElementsAre("Alpha", "alpha", "Bravo", "charlie", "delta"));
  EXPECT_EQ(1, list.newIndex());
}

TEST_F(ListTest, SelectingTheLastLineScrollsItIntoView) {
  // Four lines fit, so selecting item 9 puts 9 - 4 + 1 = 6 at the top. Item 2 lies above that and
  // becomes the top itself; 50 is clamped to the last item.
  list.setHeight(ListControl::kItemHeight * 4);
  for (int i = 0; i < 10; ++i) list.addItem("line " + std::to_string(i));
  EXPECT_EQ(0, list.topIndex());
  list.setListIndex(9);
  EXPECT_EQ(6, list.topIndex());
  list.setListIndex(2);
  EXPECT_EQ(2, list.topIndex());
  list.setTopIndex(50);
  EXPECT_EQ(9, list.topIndex());
}

TEST_F(ListTest, ListIndexRaisesClickOnlyWhenItChanges) {
  int clicks = 0;
  list.onClick = [&] { ++clicks; };
  list.addItem("x");
  list.setListIndex(0);
  list.setListIndex(0);
  list.setSelected(0, false);
  // The first selection and the unselection count; setting index 0 a second time does not.
  EXPECT_EQ(2, clicks);
  EXPECT_EQ(-1, list.listIndex());
}

TEST_F(ListTest, CheckBoxListTicksOnClickAndTellsItemCheck) {
  list.setStyle(ListBox::kCheckBoxes);
  for (const char* name : {"risp.txt", "ECR_NU.TXT", "z10.txt"}) list.addItem(name);
  std::vector<std::string> seen;
  list.onItemCheck = [&](int i) { seen.push_back("check " + std::to_string(i)); };
  list.onClick = [&] { seen.push_back("click " + std::to_string(list.listIndex())); };
  list.onDblClick = [&] { seen.push_back("dblclick"); };
  EXPECT_FALSE(list.clickItem(0)) << "form not shown";
  form.show();
  list.clickItem(0);
  // Ticking by code raises ItemCheck but leaves listIndex at 0. The next click on item 0 therefore
  // unticks it with no second Click.
  list.setSelected(2, true);
  list.clickItem(0);
  EXPECT_FALSE(list.clickItem(3));
  EXPECT_THAT(seen, ElementsAre("check 0", "click 0", "check 2", "check 0"));
  EXPECT_FALSE(list.selected(0));
  EXPECT_TRUE(list.selected(2));
  EXPECT_EQ(1, list.selCount());
  list.doubleClickItem(1);
  EXPECT_THAT(seen, ElementsAre("check 0", "click 0", "check 2", "check 0", "check 1", "click 1",
                                "dblclick"));
}

TEST_F(ListTest, EditableComboKeepsItsOwnText) {
  for (int port = 1; port <= 9; ++port) combo.addItem(std::to_string(port));
  std::vector<std::string> seen;
  combo.onChange = [&] { seen.push_back("change " + combo.text()); };
  combo.onClick = [&] { seen.push_back("click " + combo.text()); };
  combo.setText("3");
  EXPECT_EQ(2, combo.listIndex()) << "the text names an item";
  combo.setText("3abc");
  EXPECT_EQ(-1, combo.listIndex());
  // Picking "1" logs a click but no change, and the handler already sees the new text. Typing "2"
  // then appends to it, giving "12".
  combo.setListIndex(0);
  form.show();
  combo.setFocus();
  form.typeText("2");
  EXPECT_THAT(seen, ElementsAre("change 3", "change 3abc", "click 1", "change 12"));
}

TEST_F(ListTest, DropDownListSelectsTheItemItsTextNames) {
  combo.setStyle(ComboBox::kDropdownList);
  combo.addItem("Italiano");
  combo.addItem("Romana");
  int changes = 0;
  combo.onChange = [&] { ++changes; };
  combo.setText("ROMANA");
  EXPECT_EQ(1, combo.listIndex());
  EXPECT_EQ("Romana", combo.text());
  EXPECT_EQ(kPropertyReadOnly, errorOf([&] { combo.setText("English"); }));
  // The failed assignment threw before touching the selection, so "Romana" stays.
  EXPECT_EQ(1, combo.listIndex());
  EXPECT_EQ(0, changes) << "a list without text of its own raises no Change";
  form.show();
  combo.setFocus();
  // The drop-down list style takes no typing, so the form reports the character as unused.
  EXPECT_FALSE(form.typeText("x"));
}

}  // namespace
}  // namespace platform::forms
