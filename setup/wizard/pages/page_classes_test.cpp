// The registered page classes: their order, their chains, and properties
// by name with the class defaults a page file did not store.

#include "setup/wizard/pages/page_classes.h"

#include <gtest/gtest.h>

#include "platform/forms/forms_test_util.h"

namespace setup::wizard {
namespace {

using platform::forms::propertyText;
using platform::forms::setPropertyText;

// Builds page controls the way a page file does, by registered class name on one page, and checks
// them through property text, the class chain and the C++ model types. make() looks the class up
// in the registry filled by the constructor, lets its factory create the control on the page, then
// attaches the class to it. The tests go from the registry itself, through reading and setting
// properties, to scrolling driven by user actions in memos and trees.
class PageClassesTest : public ::testing::Test {
 protected:
  PageClassesTest() { registerPageClasses(registry); }

  // The class name must be registered, since the lookup result is dereferenced at once.
  Control& make(const char* className, const char* name) {
    const platform::forms::ClassInfo* info = registry.find(className);
    Control& made = (*info->findFactory())(page, name);
    // Several registered classes share one C++ type, so the control must be told which it is;
    // without this, typeName(), tabIndex() and tabStop() fall back to the base control's answers.
    // The reference cast throws std::bad_cast for a control with no Published part.
    dynamic_cast<Published&>(made).setPublishedClass(info);
    return made;
  }

  // Declaration order matters: page is constructed from bench.desktop, so bench comes first.
  // Destruction runs in reverse, so the page goes before the desktop and the registry.
  ClassRegistry registry;
  platform::forms::FormsBench bench;
  PageForm page{bench.desktop, "Page"};
};

TEST_F(PageClassesTest, TheFortyFourClassesAreRegisteredWithTheirChains) {
  ASSERT_EQ(44u, pageClassNames().size());
  for (const std::string& name : pageClassNames()) {
    SCOPED_TRACE(name);
    const auto* info = registry.find(name);
    // Fatal on failure, because the following checks dereference info.
    ASSERT_NE(nullptr, info);
    EXPECT_NE(nullptr, info->findFactory());
    // The glass frame component is no control: it sits on no window.
    EXPECT_EQ(name != "TVistaGlass", info->inheritsFrom("TControl"));
  }
  struct Case {
    const char* derived;
    const char* base;
    bool is;
  };
  // The false rows pin down siblings: TRichEdit shares TCustomMemo with TMemo but does not derive
  // from it, so a check for TMemo does not match a rich edit.
  const Case cases[] = {
      {"TBitBtn", "TButton", true},         {"TAeroBackButton", "TAeroPngButton", true},
      {"TFlashFrame", "TPanel", true},      {"TMaskEdit", "TEdit", false},
      {"TRichEdit", "TMemo", false},        {"TRichEdit", "TCustomMemo", true},
      {"TCheckListBox", "TListBox", false}, {"TSpeedButton", "TButton", false},
      {"TAeroButton", "TButton", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.derived) + " / " + c.base);
    EXPECT_EQ(c.is, registry.find(c.derived)->inheritsFrom(c.base));
  }
}

TEST_F(PageClassesTest, PropertiesReadAsTextWithTheClassDefaults) {
  Control& memo = make("TMemo", "Memo1");
  Control& button = make("TBitBtn", "BitBtn1");
  Control& check = make("TRzCheckBox", "RzCheckBox1");
  Control& list = make("TListBox", "ListBox1");
  struct Case {
    Control* control;
    const char* property;
    const char* text;
  };
  // Nothing has been set on these controls, so the values come from the class defaults, except
  // Name, which is the one given to make().
  const Case defaults[] = {
      {&memo, "MaxLength", "0"},      {&memo, "ReadOnly", "False"},  {&memo, "ScrollBars", "ssNone"},
      {&memo, "Tag", "0"},            {&button, "Enabled", "True"},  {&button, "Kind", "bkCustom"},
      {&button, "Font.Name", "Tahoma"}, {&check, "Checked", "False"}, {&check, "State", "cbUnchecked"},
      {&list, "ItemIndex", "-1"},     {&list, "Name", "ListBox1"},
  };
  for (const Case& c : defaults) {
    SCOPED_TRACE(std::string(c.control->name()) + "." + c.property);
    EXPECT_EQ(c.text, propertyText(*c.control, c.property));
  }
  EXPECT_STREQ("TBitBtn", button.typeName());
  EXPECT_TRUE(isPageClass(button, "TButton"));
}

TEST_F(PageClassesTest, PropertiesSetFromTextReachTheControl) {
  auto& memo = dynamic_cast<PageMemo&>(make("TMemo", "Memo1"));
  EXPECT_TRUE(setPropertyText(memo, "Lines.Strings", "a\r\nb\r\nc"));
  EXPECT_EQ(3, memo.lineCount());
  // The largest 32-bit signed value must pass through the text conversion intact.
  EXPECT_TRUE(setPropertyText(memo, "MaxLength", "2147483647"));
  EXPECT_EQ(2147483647, memo.maxLength());
  auto& combo = dynamic_cast<PageComboBox&>(make("TComboBox", "ComboBox1"));
  setPropertyText(combo, "Items.Strings", "Red\r\nGreen");
  setPropertyText(combo, "Style", "csDropDownList");
  // The zero-based index picks from the items set above, so 1 selects "Green" and Text follows it.
  setPropertyText(combo, "ItemIndex", "1");
  EXPECT_EQ("Green", propertyText(combo, "Text"));
  EXPECT_EQ("Red\r\nGreen", propertyText(combo, "Items"));
  auto& check = dynamic_cast<PageCheckBox&>(make("TRzCheckBox", "RzCheckBox1"));
  // Checked and State are two views of one value, so setting either must show in the other.
  setPropertyText(check, "Checked", "True");
  EXPECT_EQ("cbChecked", propertyText(check, "State"));
  // Refused values throw: an unknown enumeration name, a negative width, and a new name for an
  // existing control.
  EXPECT_THROW(setPropertyText(check, "State", "cbMaybe"), platform::forms::PropertyError);
  EXPECT_THROW(setPropertyText(check, "Width", "-5"), platform::forms::PropertyError);
  EXPECT_THROW(setPropertyText(check, "Name", "Other"), platform::forms::PropertyError);
  setPropertyText(check, "Tag", "5");
  EXPECT_EQ(5, tagOf(check));
}

TEST_F(PageClassesTest, AMemoScrollsByTheUsersActions) {
  auto& memo = dynamic_cast<PageMemo&>(make("TMemo", "Memo1"));
  page.show();
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\r\n";
  memo.setText(text);
  // Two 2-pixel frame edges plus ten 13-pixel rows.
  memo.setHeight(4 + 10 * 13);  // ten rows in view
  EXPECT_EQ(10, memo.visibleRows());
  memo.userPageDown();
  EXPECT_EQ(10, memo.topRow());
  // Two notches of three rows each move the top row from 10 to 16.
  memo.userWheel(2);
  EXPECT_EQ(16, memo.topRow());
  // The last page starts at 30 - 10 = 20; the line break ending the text adds no row.
  memo.userKey(35, platform::forms::kCtrlKey);
  EXPECT_EQ(20, memo.topRow()) << "Ctrl+End: the last page";
  // Scrolling past the start stops at row 0.
  memo.userScroll(-100);
  EXPECT_EQ(0, memo.topRow());
  PageMemo::ScrollInfo info = memo.verticalScroll();
  // max is the last row's index, 29 for 30 rows, not the row count.
  EXPECT_EQ(29, info.max);
  EXPECT_EQ(10, info.page);
}

TEST_F(PageClassesTest, AWrappingMemoScrollsByTheRowsItIsDrawnIn) {
  // The fixed cell: 6 pixels a character; 100 - 4 - 6 = 90 pixels of text,
  // 15 characters a row.
  auto& memo = dynamic_cast<PageMemo&>(make("TMemo", "Memo1"));
  memo.setWidth(100);
  memo.setText("Clause one is long.\r\nunbreakablewordofmorethan15\r\n\r\nEnd");
  // "Clause one is " takes 14 of the 15 characters and "long." no longer fits; the 27-character
  // word splits into 15 and 12. The empty line keeps a row of its own.
  EXPECT_EQ((std::vector<std::string>{"Clause one is ", "long.", "unbreakableword", "ofmorethan15",
                                      "", "End"}),
            memo.rows())
      << "broken after a space where one fits, else inside the word";
  setPropertyText(memo, "WordWrap", "False");
  EXPECT_EQ(4, memo.rowCount());
  setPropertyText(memo, "WordWrap", "True");
  memo.scrollBars = "ssVertical";
  EXPECT_EQ(74, memo.textWidth()) << "the scroll bar takes its width from the text";
  // 74 pixels hold 12 characters, so the first line takes two rows, the long word three (12, 12
  // and 3), and the empty line and "End" one each.
  EXPECT_EQ(7, memo.rowCount());
}

TEST_F(PageClassesTest, ATreeScrollsToTheNodeTheKeysSelect) {
  auto& tree = dynamic_cast<PageTreeView&>(make("TTreeView", "TreeView1"));
  tree.setHeight(4 + 5 * PageTreeView::kRowHeight);  // five rows in view
  for (int i = 0; i < 12; ++i) tree.addChild(nullptr, "Feature " + std::to_string(i));
  page.show();
  // Keys are pressed on the page, so the tree needs the focus to receive them.
  tree.setFocus();
  page.pressKey(platform::forms::kKeyEnd);
  EXPECT_EQ("Feature 11", tree.selected()->text);
  // Node 11 sits in the last of five rows when the top row is 11 - 5 + 1 = 7.
  EXPECT_EQ(7, tree.topRow) << "the last node in the last row shown";
  page.pressKey(platform::forms::kKeyHome);
  EXPECT_EQ(0, tree.topRow);
}

}  // namespace
}  // namespace setup::wizard
