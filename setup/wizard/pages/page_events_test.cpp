/*
 * Runs page events from end to end: clicks, text changes and folder picks go in, and variables,
 * texts, focus and result codes are checked. EventsBench prepares and shows one page that most of
 * the tests share, and each case builds a new bench so that no variable or result carries over.
 * PagePreparing belongs to the process and not to a bench, so a test that turns it on turns it off
 * again. The shell list test has a page of its own and calls the list's change event directly.
 */
#include <gtest/gtest.h>

#include "platform/forms/class_registry.h"
#include "setup/wizard/pages/page_preparation.h"
#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

using platform::forms::Answer;
using platform::forms::propertyText;
using platform::forms::setPropertyText;

// The controls work in groups. Target writes TARGETDIR and Mirror, with Tag 100, shows it again;
// Drive1 and Dirs both follow DATA. Code, with five characters at TabOrder 1, hands the focus to
// After at TabOrder 2. Button1 has no Tag here because the tests set it.
constexpr const char* kEventsPage = R"(
object Events: TForm
  Caption = 'Events'
  ClientHeight = 300
  ClientWidth = 400
  object Button1: TButton
  end
  object Target: TEdit
    Tag = 2
    Hint = 'TARGETDIR'
    TabOrder = 0
  end
  object Code: TEdit
    Hint = 'CODE'
    MaxLength = 5
    TabOrder = 1
  end
  object After: TEdit
    TabOrder = 2
  end
  object Memo1: TMemo
    Hint = 'NOTES'
  end
  object RichEdit1: TRichEdit
    Hint = 'RICH'
  end
  object ListBox1: TListBox
    Hint = 'PICKED'
    MultiSelect = True
    Items.Strings = ('A' 'B' 'C')
  end
  object Radio1: TRzRadioButton
    Hint = 'R1'
  end
  object Radio2: TRzRadioButton
    Hint = 'R2'
  end
  object Mirror: TEdit
    Tag = 100
    Hint = 'TARGETDIR'
  end
  object Drive1: TDriveComboBox
    Tag = 100
    Hint = 'DATA'
  end
  object Dirs: TDirectoryListBox
    Tag = 100
    Hint = 'DATA'
  end
end
)";

// The order in the constructor counts: the folders and TARGETDIR exist before the page is
// prepared, so Target starts with that folder. PrepareWizardDialog attaches the events, and only
// then is the page shown.
struct EventsBench : WizardBench {
  EventsBench() {
    putPage("Events", kEventsPage, "");
    machine.mkdir("drive_c/Program Files");
    machine.mkdir("drive_d/Apps");
    script.variables.DefineVariable("TARGETDIR", "C:\\Program Files\\Acme\\App", "test");
    page = &preload("1", "Events");
    runtime.PrepareWizardDialog("1");
    page->FormShow();
    page->show();
  }
  // The result of find is used unchecked, so the name must be that of a control on the page.
  Control& control(const char* name) { return *page->find(name); }
  void setTag(const char* name, int tag) {
    setPropertyText(control(name), "Tag", std::to_string(tag));
  }
  TPoolTemplate* page = nullptr;
};

TEST(TagActions, EachTagAndAClickWhilePreparing) {
  struct Case {
    int tag;
    int result;
  };
  // Tag 7 gives no result code, so -1 is expected for it.
  const Case cases[] = {{1, kPageNext}, {2, kPageBack}, {5, kPageCustom}, {7, -1}};
  for (const Case& c : cases) {
    EventsBench bench;
    bench.setTag("Button1", c.tag);
    bench.control("Button1").click();
    EXPECT_EQ(bench.page->ResultCode, c.result) << c.tag;
    if (c.tag == 5) EXPECT_EQ(bench.page->ClickedName, "Button1");
    // While a page is prepared a click does nothing.
    bench.page->ResultCode = 99;
    PagePreparing() = true;
    bench.control("Button1").click();
    PagePreparing() = false;
    EXPECT_EQ(bench.page->ResultCode, -1) << c.tag;
  }
  {
    EventsBench bench;
    bench.setTag("Button1", 3);
    // Answering No leaves the page open with KOLV_IsCancelled at FALSE; answering Yes gives the
    // cancel code and disables the button.
    bench.forms.prompter.expectBox(Answer::No, "cancel");
    bench.control("Button1").click();
    EXPECT_EQ(bench.page->ResultCode, -1);
    EXPECT_EQ(bench.script.GetVariable("KOLV_IsCancelled"), "FALSE");
    bench.forms.prompter.expectBox(Answer::Yes, "cancel");
    bench.control("Button1").click();
    EXPECT_EQ(bench.page->ResultCode, kPageCancel);
    EXPECT_FALSE(bench.control("Button1").enabled());
  }
}

TEST(TagActions, NoTagActsWhileThePageIsPrepared) {
  // Not even a question or a folder browser: an unscripted one would fail.
  for (int tag = 1; tag <= 7; ++tag) {
    EventsBench bench;
    bench.setTag("Button1", tag);
    bench.page->ResultCode = 99;
    PagePreparing() = true;
    EXPECT_NO_THROW(bench.control("Button1").click()) << tag;
    PagePreparing() = false;
    EXPECT_EQ(bench.page->ResultCode, -1) << tag;
    EXPECT_TRUE(bench.control("Button1").enabled()) << tag;
    // The folder Tags must leave the target as it was too, not merely open no chooser.
    EXPECT_EQ(propertyText(bench.control("Target"), "Text"), "C:\\Program Files\\Acme\\App") << tag;
  }
}

TEST(TagActions, BrowsingForTheTargetAndForACustomFolder) {
  struct Case {
    const char* picked;
    const char* shown;
  };
  // The first and last folders do not hold the current target, so its tail "Acme\App" is put
  // behind them. The two in the middle hold it, so it stays.
  const Case cases[] = {
      {"D:\\Apps", "D:\\Apps\\Acme\\App"},
      {"C:\\", "C:\\Program Files\\Acme\\App"},
      {"C:\\Program Files", "C:\\Program Files\\Acme\\App"},
      // At a folder boundary only: C:\Prog does not hold C:\Program Files.
      {"C:\\Prog", "C:\\Prog\\Acme\\App"},
  };
  for (const Case& c : cases) {
    EventsBench bench;
    bench.setTag("Button1", 4);
    // The answer has to be queued before the click, because the chooser is asked while the click
    // runs.
    bench.forms.prompter.expectFolder(std::string(c.picked));
    bench.control("Button1").click();
    EXPECT_EQ(propertyText(bench.control("Target"), "Text"), c.shown) << c.picked;
    // The edit and its variable are checked separately, since a changed text alone would not prove
    // that the value was stored.
    EXPECT_EQ(bench.script.GetVariable("TARGETDIR"), c.shown) << c.picked;
    // The chooser opened at the folder the page showed.
    EXPECT_EQ(bench.forms.prompter.shown().back().initialFolder, "C:\\Program Files\\Acme\\App");
  }
  EventsBench bench;
  // Tag 6 stores into a variable named after the button in upper case, and the folder gets a
  // closing backslash.
  bench.setTag("Button1", 6);
  bench.forms.prompter.expectFolder(std::string("D:\\Apps"));
  bench.control("Button1").click();
  EXPECT_EQ(bench.script.GetVariable("BUTTON1"), "D:\\Apps\\");
  bench.forms.prompter.expectFolder(std::nullopt);  // cancelled: nothing changes
  bench.control("Button1").click();
  EXPECT_EQ(bench.script.GetVariable("BUTTON1"), "D:\\Apps\\");
  // A custom folder's chooser opens at the folder its variable holds.
  EXPECT_EQ(bench.forms.prompter.shown().back().initialFolder, "D:\\Apps\\");
}

TEST(ValueEvents, ListMemoAndRichEditEncodingsAndRadioSiblings) {
  EventsBench bench;
  auto& list = dynamic_cast<PageListBox&>(bench.control("ListBox1"));
  // Rows count from 0, so 1 and 2 are B and C.
  list.setSelected(1, true);
  list.setSelected(2, true);
  list.click();
  EXPECT_EQ(bench.script.GetVariable("PICKED"), "B$NEWLINE$C$NEWLINE$");

  setPropertyText(bench.control("Memo1"), "Text", "one\r\ntwo");
  EXPECT_EQ(bench.script.GetVariable("NOTES"), "one$NEWLINE$two");
  // The same text as the memo's, but the rich edit ends its last line with a token as well.
  setPropertyText(bench.control("RichEdit1"), "Text", "one\r\ntwo");
  EXPECT_EQ(bench.script.GetVariable("RICH"), "one$NEWLINE$two$NEWLINE$");

  // Clicking one radio button writes both variables: its own becomes TRUE and its sibling's FALSE.
  bench.control("Radio2").click();
  EXPECT_EQ(bench.script.GetVariable("R1"), "FALSE");
  EXPECT_EQ(bench.script.GetVariable("R2"), "TRUE");
}

TEST(ValueEvents, TypedTargetRefreshesTag100ControlsAndAutoAdvances) {
  EventsBench bench;
  // DATA is defined after the page is shown, so Drive1 and Dirs can only learn of it from the
  // refresh that the change of Target sets off.
  bench.script.variables.DefineVariable("DATA", "D:\\Data", "test");
  bench.machine.mkdir("drive_d/Data");
  setPropertyText(bench.control("Target"), "Text", "D:\\Shop");
  EXPECT_EQ(bench.script.GetVariable("TARGETDIR"), "D:\\Shop");
  EXPECT_EQ(propertyText(bench.control("Mirror"), "Text"), "D:\\Shop");
  EXPECT_EQ(propertyText(bench.control("Drive1"), "Drive"), "D");
  EXPECT_EQ(propertyText(bench.control("Dirs"), "Directory"), "D:\\Data");

  // A folder that does not exist is ignored by the folder list.
  bench.script.variables.DefineVariable("DATA", "D:\\Nowhere", "test");
  // Defining a variable from the script does not update the page, so the refresh is called by
  // hand. "D:\Nowhere" was never made, and Dirs keeps its last folder.
  bench.page->RefreshBoundControls();
  EXPECT_EQ(propertyText(bench.control("Dirs"), "Directory"), "D:\\Data");

  bench.page->show();
  bench.control("Code").setFocus();
  // Four of five characters leave the focus in Code; the fifth fills it and moves on to the next
  // TabOrder.
  setPropertyText(bench.control("Code"), "Text", "1234");
  EXPECT_TRUE(bench.control("Code").hasFocus());
  setPropertyText(bench.control("Code"), "Text", "12345");
  EXPECT_TRUE(bench.control("After").hasFocus());
}

TEST(ReleaseWizardDialog, DetachesWhatPreparationAttached) {
  EventsBench bench;
  // After the release the same click and text change must have no effect: the result stays -1 and
  // NOTES is never defined.
  bench.runtime.ReleaseWizardDialog("1");
  bench.setTag("Button1", 1);
  bench.control("Button1").click();
  EXPECT_EQ(bench.page->ResultCode, -1);
  setPropertyText(bench.control("Memo1"), "Text", "late");
  EXPECT_FALSE(bench.script.VariableDefined("NOTES"));
}

// Covers a difference in case, a root that ends in a backslash, a folder name that is only the
// start of a longer one, and another drive. In the third check the character after "C:\Prog" is
// "r", not a backslash.
TEST(TargetLiesInFolder, FolderBoundaries) {
  EXPECT_TRUE(targetLiesInFolder("C:\\Program Files\\A", "c:\\program files"));
  EXPECT_TRUE(targetLiesInFolder("C:\\Program Files\\A", "C:\\"));
  EXPECT_FALSE(targetLiesInFolder("C:\\Program Files\\A", "C:\\Prog"));
  EXPECT_FALSE(targetLiesInFolder("C:\\A", "D:\\A"));
}

// Shell1 has Tag 1, so a path it takes is stored in PICKED and also passed on to the Tag 2 edit.
constexpr const char* kShellListPage = R"(
object Shell: TForm
  Caption = 'Shell'
  ClientHeight = 300
  ClientWidth = 400
  object Shell1: TPTShellList
    Tag = 1
    Hint = 'PICKED'
  end
  object Target: TEdit
    Tag = 2
    Hint = 'TARGETDIR'
  end
end
)";

TEST(ShellListChange, OnlyASelectedItemThatIsNoFolderIsTaken) {
  struct Case {
    const char* selected;
    bool preparing;
    const char* picked;  // "-" when nothing was stored
    const char* target;
  };
  // A file that is taken gets the old target's tail behind its path. "later.txt" is never created
  // and is still taken, because a missing path is no folder. The folder, the empty selection and
  // the change during preparation leave both values alone.
  const Case cases[] = {
      {"C:\\Data\\a.txt", false, "C:\\Data\\a.txt", "C:\\Data\\a.txt\\Acme\\App"},
      {"C:\\Data\\later.txt", false, "C:\\Data\\later.txt", "C:\\Data\\later.txt\\Acme\\App"},
      {"C:\\Data", false, "-", "C:\\Program Files\\Acme\\App"},
      {"", false, "-", "C:\\Program Files\\Acme\\App"},
      {"C:\\Data\\a.txt", true, "-", "C:\\Program Files\\Acme\\App"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected + std::string(c.preparing ? " preparing" : ""));
    WizardBench b;
    b.putPage("Shell", kShellListPage, "");
    b.machine.mkdir("drive_c/Program Files");
    b.machine.put("drive_c/Data/a.txt", "x");
    b.script.variables.DefineVariable("TARGETDIR", "C:\\Program Files\\Acme\\App", "test");
    TPoolTemplate& page = b.preload("1", "Shell");
    b.runtime.PrepareWizardDialog("1");
    page.FormShow();
    auto* list = dynamic_cast<PageWidget*>(page.find("Shell1"));
    // Stops the test here if the list is missing or no change event was attached, because both are
    // used without a check below.
    ASSERT_TRUE(list && list->onChange);
    setPropertyText(*list, "SelectedPath", c.selected);
    // Turned on only after the page is ready, so it affects just the one change that follows.
    PagePreparing() = c.preparing;
    list->onChange();
    PagePreparing() = false;
    EXPECT_EQ(c.picked, b.script.VariableDefined("PICKED") ? b.script.GetVariable("PICKED")
                                                           : std::string("-"));
    EXPECT_EQ(c.target, propertyText(*page.find("Target"), "Text"));
  }
}

}  // namespace
}  // namespace setup::wizard
