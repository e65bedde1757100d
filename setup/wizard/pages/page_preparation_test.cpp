/*
 * Runs page preparation over small pages written as form text and checks the property values it
 * leaves on their controls. All tests but one follow the same path: a fresh WizardBench gets the
 * page, script variables or support files are added, the page is preloaded under an id, and
 * PrepareWizardDialog is called with that same id. Whatever preparation reads has to be in place
 * before that call, so the setup order inside a test matters. The remaining test skips the page
 * text and asks rowsMatching directly about single controls made from the class registry.
 */
#include "setup/wizard/pages/page_preparation.h"

#include <gtest/gtest.h>

#include "platform/forms/class_registry.h"
#include "platform/machine/os_facts.h"
#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

using platform::forms::propertyText;

// One page holding a control of each row the edge cases name.
constexpr const char* kPreparedPage = R"(
object Prepared: TForm
  Caption = 'Choices'
  ClientHeight = 300
  ClientWidth = 400
  object EditTarget: TEdit
    Tag = 2
  end
  object EditDesign: TEdit
    Text = 'at $TARGETDIR$'
  end
  object EditUndefined: TEdit
    Hint = 'NOSUCH'
    Text = 'design'
  end
  object EditDefined: TEdit
    Hint = '$CITY$'
  end
  object MaskEdit1: TMaskEdit
    Tag = 3
  end
  object ListBox1: TListBox
    Hint = 'PICK'
    Items.Strings = ('Alpha' '$EMPTY$' 'Beta')
  end
  object CheckListBox1: TCheckListBox
    Hint = 'TICKS'
    Items.Strings = ('Red' 'Green' 'Blue')
  end
  object ComboList: TComboBox
    Hint = 'PICK'
    Style = csDropDownList
    Items.Strings = ('alpha' 'BETA')
  end
  object ComboTyped: TComboBox
    Hint = 'PICK'
    Items.Strings = ('alpha' 'BETA')
  end
  object CheckBox1: TRzCheckBox
    Hint = 'AGREE'
    Caption = 'Agree with $CITY$'
  end
  object Progress1: TProgressBar
    Tag = 1
  end
  object Directory1: TDirectoryListBox
    Tag = 1
  end
  object Drive1: TDriveComboBox
    Tag = 1
  end
end
)";

// Flattens the prepared controls into one text, a "name.property=value" line for each property
// read, such as "ListBox1.ItemIndex=1". One comparison then covers the whole page, and a failure
// shows every value side by side.
std::string describePrepared(TPoolTemplate& page) {
  std::string out;
  auto line = [&](const std::string& name, const char* property) {
    out += name + "." + property + "=" + GetComponentPropertyText(page, name, property) + "\n";
  };
  // The expected text in the test follows the order of these calls, not the order of the page, so
  // a line added or moved here must be added or moved there too.
  line("EditTarget", "Text");
  line("EditDesign", "Text");
  line("EditUndefined", "Text");
  line("EditDefined", "Text");
  line("MaskEdit1", "Text");
  line("ListBox1", "Items");
  line("ListBox1", "ItemIndex");
  line("ComboList", "ItemIndex");
  line("ComboTyped", "Text");
  line("CheckBox1", "Caption");
  line("CheckBox1", "Checked");
  line("Progress1", "Position");
  line("Directory1", "Directory");
  line("Drive1", "Drive");
  // Ticks are read item by item through the list box interface instead of as property text, which
  // is why this control needs the cast and a line of its own at the end.
  auto* checks = dynamic_cast<PageListBox*>(page.find("CheckListBox1"));
  out += "CheckListBox1.checked=";
  for (int i = 0; i < checks->listCount(); ++i)
    if (checks->selected(i)) out += checks->list(i) + ";";
  out += "\n";
  return out;
}

// Covers bound values, Tag content and design text together on one page, so it also shows that the
// rows do not disturb each other's controls.
TEST(PrepareWizardDialog, FillsEachRowFromVariablesTagsAndDesignText) {
  WizardBench bench;
  bench.putPage("Prepared", kPreparedPage, "");
  bench.machine.mkdir("drive_c/Program Files");
  auto& vars = bench.script.variables;
  // A raw literal, so the backslashes count as written: a pair in front of the server, one before
  // the share and a pair before App. Only the last pair shrinks to one in EditTarget.
  vars.DefineVariable("TARGETDIR", R"(\\server\share\\App)", "test");
  vars.DefineVariable("CITY", "Rome", "test");
  // MaskEdit1 has no Hint; its Tag of 3 alone brings this value in.
  vars.DefineVariable("USERNAME", "Ann", "test");
  // Three controls share this variable. ListBox1 and ComboList look it up among their items and
  // end at index 1, in ListBox1 counted after its middle item has been dropped. ComboTyped takes
  // the text as it is, so it shows "beta" and not the item's spelling "BETA".
  vars.DefineVariable("PICK", "beta", "test");
  // One name per line after expansion. "green" ticks Green although the case differs, "Blue" ticks
  // Blue, and "Pink" matches no item and is ignored, which leaves "Green;Blue;".
  vars.DefineVariable("TICKS", "green$NEWLINE$Blue$NEWLINE$Pink", "test");
  vars.DefineVariable("AGREE", "TRUE", "test");
  // Beyond the bar's range on purpose: the position read back is 100, not 250.
  vars.DefineVariable("PROGRESS", "250", "test");
  vars.DefineVariable("EMPTY", "", "test");
  TPoolTemplate& page = bench.preload("7", "Prepared");
  bench.runtime.PrepareWizardDialog("7");

  EXPECT_EQ(describePrepared(page),
            // A Tag-2 edit: TARGETDIR expanded, pairs collapsed, the UNC
            // pair kept.
            "EditTarget.Text=\\\\server\\share\\App\n"
            // An unbound edit with design text keeps it unexpanded.
            "EditDesign.Text=at $TARGETDIR$\n"
            // Bound to an undefined variable: the design text stays.
            "EditUndefined.Text=design\n"
            "EditDefined.Text=Rome\n"
            "MaskEdit1.Text=Ann\n"
            // The empty item is gone; the bound value selects ignoring case.
            "ListBox1.Items=Alpha\r\nBeta\n"
            "ListBox1.ItemIndex=1\n"
            "ComboList.ItemIndex=1\n"
            "ComboTyped.Text=beta\n"
            "CheckBox1.Caption=Agree with Rome\n"
            "CheckBox1.Checked=True\n"
            "Progress1.Position=100\n"
            // The target's share does not exist: no folder to show.
            "Directory1.Directory=\n"
            "Drive1.Drive=C\n"
            "CheckListBox1.checked=Green;Blue;\n");
  // The preparing state must be over once the call returns.
  EXPECT_FALSE(PagePreparing());
}

TEST(PrepareWizardDialog, DirectoryListShowsTheNearestExistingFolderOfTheTarget) {
  WizardBench bench;
  bench.putPage("Prepared", kPreparedPage, "");
  bench.script.variables.DefineVariable("TARGETDIR", "C:\\Missing\\Deeper\\", "test");
  TPoolTemplate& page = bench.preload("7", "Prepared");
  bench.runtime.PrepareWizardDialog("7");
  EXPECT_EQ(GetComponentPropertyText(page, "Directory1", "Directory"), "C:\\");
  EXPECT_EQ(TargetBase(bench.script, bench.machine.fs()), "C:\\");
}

// The silent check sits in the runtime and not in PreparePage, so the test has to go through
// PrepareWizardDialog. CITY is defined, so EditDefined would read "Rome" if preparation had run.
TEST(PrepareWizardDialog, SilentRunPreparesNothing) {
  WizardBench bench;
  bench.putPage("Prepared", kPreparedPage, "");
  bench.script.variables.DefineVariable("CITY", "Rome", "test");
  bench.script.variables.setSilentMode(true);
  TPoolTemplate& page = bench.preload("7", "Prepared");
  bench.runtime.PrepareWizardDialog("7");
  EXPECT_EQ(GetComponentPropertyText(page, "EditDefined", "Text"), "");
}

constexpr const char* kLicencePage = R"(
object Licence: TForm
  Caption = 'Licence'
  ClientHeight = 300
  ClientWidth = 400
  object Memo1: TMemo
    Tag = 2
    Width = 300
    Height = 120
    ReadOnly = True
    ScrollBars = ssVertical
  end
  object RichEdit1: TRichEdit
    Tag = 1
    Width = 300
    Height = 120
    ReadOnly = True
  end
end
)";

// The Tag picks the support file: 2 on the memo loads the licence, 1 on the rich edit loads the
// readme. Both controls are read-only.
TEST(PrepareWizardDialog, LicenceMemoAndRichEditReadmeFromSupportFiles) {
  struct Case {
    int lines;
    const char* scrollBars;
    int maxLength;
  };
  // Without a scroll bar the licence counts as read at once; with one it
  // keeps the support files' length until scrolled to its end.
  for (const Case& c : {Case{2, "ssNone", 2147483647}, Case{200, "ssVertical", 1048576}}) {
    WizardBench bench;
    std::string text = kLicencePage;
    // Swaps the scroll bar style in the page text before the page is stored; 10 is the length of
    // "ssVertical", which occurs once, on Memo1.
    text.replace(text.find("ssVertical"), 10, c.scrollBars);
    bench.putPage("Licence", text, "");
    std::string licence;
    // Each clause ends with a line break, the last one included, yet the memo must count exactly
    // c.lines lines and no empty one after them.
    for (int i = 0; i < c.lines; ++i) licence += "Clause " + std::to_string(i) + "\r\n";
    bench.machine.put("drive_c/Temp/kiv1/license.txt", licence);
    bench.machine.put("drive_c/Temp/kiv1/readme.rtf",
                      "{\\rtf1{\\fonttbl{\\f0 Arial;}}Read\\par me}");
    TPoolTemplate& page = bench.preload("2", "Licence");
    bench.runtime.PrepareWizardDialog("2");
    auto& memo = dynamic_cast<PageMemo&>(*page.find("Memo1"));
    EXPECT_EQ(memo.lineCount(), c.lines);
    // HookReadToEnd sets the mark at once only when there is no vertical scroll bar and the last
    // row is in view. Two lines with ssNone meet both conditions and give 2147483647, which is
    // kReadToEndMark. With ssVertical the first condition fails, and as the test sends no key,
    // scroll or wheel message, the length stays at 1048576.
    EXPECT_EQ(memo.maxLength(), c.maxLength) << c.lines;
    // The font table adds no text, and \par becomes a line break that takes the space after it
    // along.
    EXPECT_EQ(GetComponentPropertyText(page, "RichEdit1", "Text"), "Read\r\nme");
    // The name is recorded in both cases, because hooking stores it before it decides about the
    // mark.
    EXPECT_EQ(page.HookedMemoName, "Memo1");
  }
  // No support file: the hint text.
  WizardBench bench;
  bench.putPage("Licence", kLicencePage, "");
  TPoolTemplate& page = bench.preload("2", "Licence");
  bench.runtime.PrepareWizardDialog("2");
  EXPECT_EQ(GetComponentPropertyText(page, "Memo1", "Text"),
            "Add a license..txt or license.txt file to your project as a support file/creative to "
            "display it "
            "here.");
}

// Pins which table rows apply to a class, as row numbers in table order, each followed by a space.
// A new row or a changed base class that widens a match shows up here.
TEST(PreparationRows, MatchClassesWithTheirDescendantsOnly) {
  platform::forms::ClassRegistry registry;
  registerPageClasses(registry);
  platform::forms::FormsBench forms;
  PageForm form(forms.desktop, "F");
  auto rowsOf = [&](const char* className) {
    const platform::forms::ClassInfo* info = registry.find(className);
    Control& c = (*info->findFactory())(form, std::string("c") + className);
    // The control comes straight from the factory, without a page being loaded, so its class
    // information is attached by hand before the rows are matched against it.
    dynamic_cast<Published&>(c).setPublishedClass(info);
    std::string out;
    for (const PreparationRow* r : rowsMatching(c)) out += std::to_string(r->number) + " ";
    return out;
  };
  EXPECT_EQ(rowsOf("TMaskEdit"), "40 ");      // a masked edit is no edit
  EXPECT_EQ(rowsOf("TCheckListBox"), "37 ");  // a check list box no list box
  EXPECT_EQ(rowsOf("TBitBtn"), "18 25 ");
  EXPECT_EQ(rowsOf("TAeroButton"), "18 19 ");
  // Row 18, which the two button classes above share, must not apply to this one.
  EXPECT_EQ(rowsOf("TAeroBackButton"), "20 21 ");  // ends with row 21's handler
  EXPECT_EQ(rowsOf("TFlashFrame"), "11 34 ");
  EXPECT_EQ(rowsOf("TRichEdit"), "29 ");
}

// Both labels have Tag 1 and differ only in Glow, so Plain shows that the bold font depends on
// Glow and not on the progress text.
constexpr const char* kGlowPage = R"(
object GlowPage: TForm
  Caption = 'Glow'
  ClientHeight = 200
  ClientWidth = 300
  object Status: TGlowLabel
    Tag = 1
    Glow = True
    Caption = 'design'
  end
  object Plain: TGlowLabel
    Tag = 1
    Caption = 'design'
  end
end
)";

// Bold stands in for the glow when themes are off or the major version is below 6. So 10 with
// themes stays regular, 10 and 6 without themes turn bold, and 5 turns bold even with themes.
TEST(PrepareWizardDialog, ProgressGlowLabelTurnsBoldWithoutThemesOrBeforeVista) {
  struct Case {
    int major;
    bool themes;
    bool glowBold;
  };
  const Case cases[] = {{10, true, false}, {10, false, true}, {6, false, true}, {5, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + (c.themes ? " themed" : " unthemed"));
    platform::machine::OsFacts facts;
    facts.majorVersion = c.major;
    facts.visualThemes = c.themes;
    // Put in force before the bench and the page are made, so loading and preparation both see
    // these facts.
    platform::machine::ScopedOsFacts scoped(facts);
    WizardBench bench;
    bench.putPage("GlowPage", kGlowPage, "");
    bench.script.variables.DefineVariable("PROGRESSTEXT", "Copying", "test");
    TPoolTemplate& page = bench.preload("1", "GlowPage");
    bench.runtime.PrepareWizardDialog("1");
    EXPECT_EQ("Copying", page.find("Status")->caption());
    EXPECT_EQ(c.glowBold, page.find("Status")->font().bold);
    // A label that does not glow keeps its font.
    EXPECT_FALSE(page.find("Plain")->font().bold);
  }
}

constexpr const char* kLookPage = R"(
object LookPage: TForm
  Caption = 'Look'
  ClientHeight = 200
  ClientWidth = 300
  GlassFrame.Enabled = True
  object Label1: TLabel
  end
  object Button1: TButton
  end
  object AeroButton1: TAeroButton
  end
  object AeroBack1: TAeroBackButton
  end
  object Progress1: TProgressBar
  end
  object Track1: TTrackBar
  end
  object RichEdit1: TRichEdit
  end
  object Viewer1: THTMLViewer
  end
  object Edit1: TEdit
  end
end
)";

TEST(PrepareWizardDialog, EachRowsCharacterSetAndDoubleBufferingColumns) {
  // Cs: the font's (a viewer's own CharSet) override; Db: double-buffered on
  // glass. A control takes them from the rows it matches only.
  struct Case {
    const char* name;
    const char* charset;
    // Null skips the check for a control whose buffering this test does not settle.
    const char* doubleBuffered;
  };
  const Case cases[] = {
      {"Label1", "GREEK_CHARSET", ""},  // drawn on its parent: no buffer of its own
      {"Button1", "GREEK_CHARSET", "True"},
      // A TButton too, but that row leaves it to its own row 19 (Cs only).
      {"AeroButton1", "GREEK_CHARSET", "False"},
      // Picture buttons choose their buffering themselves (off glass only).
      {"AeroBack1", "DEFAULT_CHARSET", nullptr},
      {"Progress1", "DEFAULT_CHARSET", "False"},
      {"Track1", "DEFAULT_CHARSET", "False"},
      {"RichEdit1", "GREEK_CHARSET", "False"},
      {"Edit1", "GREEK_CHARSET", "True"},
  };
  platform::machine::OsFacts facts;
  platform::machine::ScopedOsFacts scoped(facts);
  WizardBench bench;
  bench.putPage("LookPage", kLookPage, "");
  // Written in lower case on purpose: the override is matched ignoring case and reads back as
  // GREEK_CHARSET.
  bench.script.variables.DefineVariable("CHARSET_OVERRIDE", "greek_charset", "test");
  TPoolTemplate& page = bench.preload("1", "LookPage");
  bench.runtime.PrepareWizardDialog("1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.charset, propertyText(*page.find(c.name), "Font.Charset"));
    if (c.doubleBuffered)
      EXPECT_EQ(c.doubleBuffered, propertyText(*page.find(c.name), "DoubleBuffered"));
  }
  // The viewer is checked outside the table because its character set is a property of its own,
  // not part of its Font.
  EXPECT_EQ("GREEK_CHARSET", propertyText(*page.find("Viewer1"), "CharSet"));
  EXPECT_EQ("True", propertyText(*page.find("Viewer1"), "DoubleBuffered"));
  // The page's own font takes the override as well, yet Progress1, Track1 and AeroBack1 above keep
  // DEFAULT_CHARSET, so the page's value does not spread to controls whose rows leave it out.
  EXPECT_EQ("GREEK_CHARSET", propertyText(page, "Font.Charset"));
}

}  // namespace
}  // namespace setup::wizard
