// The page text table: the first design text stays, translations, the text
// flows of page preparation, and the caption suffix.

#include "setup/wizard/pages/page_text_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

using ::testing::ElementsAre;

// Members are built in declaration order, so the script exists before the table that is
// constructed on it. TITLE is set in the constructor body, after the table is made, so the tests
// also rely on the table reading variables when a text is asked for. Each test gets its own
// fixture and so starts with an empty table.
class PageTextTableTest : public ::testing::Test {
 protected:
  PageTextTableTest() { script.SetVariable("TITLE", "Acme", "test"); }
  TestScript script;
  PageTextTable texts{script};
};

TEST_F(PageTextTableTest, TheFirstStoredTextStaysAndEveryShowingExpandsItAgain) {
  EXPECT_EQ("Welcome to Acme", texts.captionFlow("Welcome.dfm", "Label1", "Welcome to $TITLE$"));
  script.SetVariable("TITLE", "Bolt", "test");
  // The control now shows the expanded text; preparing again starts from
  // the design text.
  EXPECT_EQ("Welcome to Bolt", texts.captionFlow("Welcome.dfm", "Label1", "Welcome to Acme"));
  // Page and control names match whatever their case, and the stored text still holds the
  // variable, not either of its expansions.
  EXPECT_EQ("Welcome to $TITLE$", texts.GetDesignControlText("WELCOME.DFM", "label1"));
  EXPECT_EQ("", texts.GetDesignControlText("Welcome.dfm", "Label9"));
  // The page's own caption is stored with the page name in both places. With Label1 that makes two
  // entries; the lookup of Label9 above must not have added a third.
  texts.captionFlow("Welcome.dfm", "Welcome.dfm", "Setup");
  EXPECT_EQ("Setup", texts.GetDesignControlText("Welcome.dfm", "Welcome.dfm"));
  EXPECT_EQ(2, texts.count());
  texts.Clear();
  EXPECT_EQ(0, texts.count());
}

TEST_F(PageTextTableTest, TranslationsMatchPageAndControlAndTheFirstEntryWins) {
  // The first entry fits the control but not the page, the second differs from the wanted names
  // only in case, and the third is a duplicate that must lose to the second.
  script.translations = {{"Other.dfm", "Label1", "wrong page"},
                         {"welcome.dfm", "LABEL1", "Bienvenue dans $TITLE$"},
                         {"Welcome.dfm", "Label1", "second entry"},
                         {"Welcome.dfm", "Edit1", "C:\\$TITLE$"}};
  EXPECT_EQ("", texts.GetLocalizedControlText("Welcome.dfm", "Label2")) << "no entry, nothing stored";
  script.language = "French";
  EXPECT_EQ("Bienvenue dans Acme", texts.captionFlow("Welcome.dfm", "Label1", "Welcome to $TITLE$"));
  EXPECT_EQ("Bienvenue dans $TITLE$", texts.GetDesignControlText("Welcome.dfm", "Label1"))
      << "stored as translated";
  // The translation changes under the same key. The new text is shown, yet the first stored one
  // stays, which the label check further down relies on.
  script.translations[1].text = "Willkommen bei $TITLE$";
  EXPECT_EQ("Willkommen bei Acme", texts.captionFlow("Welcome.dfm", "Label1", "x"))
      << "a new language is asked for again";
  EXPECT_EQ("C:\\$TITLE$", texts.editFlow("Welcome.dfm", "Edit1", "C:\\App")) << "edits are not expanded";
  // Memo1 has no translation, so the design text comes back, and like an edit's text it keeps its
  // variable unexpanded.
  EXPECT_EQ("$TITLE$ text", texts.memoFlow("Welcome.dfm", "Memo1", "$TITLE$ text"));

  platform::forms::FormsBench forms;
  ClassRegistry registry;
  registerPageClasses(registry);
  PageForm page(forms.desktop, "Page");
  Control& label = (*registry.find("TLabel")->findFactory())(page, "Label1");
  dynamic_cast<Published&>(label).setPublishedClass(registry.find("TLabel"));
  texts.RefreshControlCaption(label, "Welcome.dfm");
  EXPECT_EQ("Bienvenue dans Acme", label.caption()) << "the text stored at the first preparation";
  Control& edit = (*registry.find("TEdit")->findFactory())(page, "Edit1");
  dynamic_cast<Published&>(edit).setPublishedClass(registry.find("TEdit"));
  edit.setCaption("kept");
  texts.RefreshControlCaption(edit, "Welcome.dfm");
  EXPECT_EQ("kept", edit.caption()) << "no published Caption: left alone";
  Control& other = (*registry.find("TLabel")->findFactory())(page, "Label7");
  dynamic_cast<Published&>(other).setPublishedClass(registry.find("TLabel"));
  other.setCaption("design");
  texts.RefreshControlCaption(other, "Welcome.dfm");
  EXPECT_EQ("", other.caption()) << "never stored: an empty caption";
}

TEST_F(PageTextTableTest, ItemsLoseTheLinesThatExpandToNothing) {
  script.SetVariable("EMPTY", "", "test");
  // Four items go in: the second expands to an empty string and the fourth is empty already, so
  // two remain, in their old order.
  EXPECT_THAT(texts.itemsFlow("P.dfm", "ListBox1", {"$TITLE$", "$EMPTY$", "Other", ""}),
              ElementsAre("Acme", "Other"));
}

TEST_F(PageTextTableTest, TheCaptionSuffixIsAddedOnceOrRemovedForATitleOnlyRun) {
  EXPECT_EQ("Acme Setup - Vorelant Wizard", texts.withCaptionSuffix("Acme Setup"));
  EXPECT_EQ("Acme Setup - Vorelant Wizard", texts.withCaptionSuffix("Acme Setup - Vorelant Wizard"));
  // With the flag set the suffix is taken off where present, and a caption without it passes
  // unchanged.
  script.titleOnlyFlag = true;
  EXPECT_EQ("Acme Setup", texts.withCaptionSuffix("Acme Setup - Vorelant Wizard"));
  EXPECT_EQ("Acme Setup", texts.withCaptionSuffix("Acme Setup"));
}

TEST(CollapseDoubleBackslashes, Cases) {
  struct Case {
    const char* text;
    const char* collapsed;
  };
  // Each backslash is written twice in these literals. A pair at the very start survives, as a
  // network path needs it; later pairs become one. Three in a row give two, because the one left
  // over is not paired again with the result, and four give two.
  const Case cases[] = {{"C:\\\\Program Files\\\\Acme", "C:\\Program Files\\Acme"},
                        {"\\\\server\\\\share", "\\\\server\\share"},
                        {"a\\\\\\b", "a\\\\b"},
                        {"a\\\\\\\\b", "a\\\\b"},
                        {"", ""},
                        {"\\", "\\"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.collapsed, CollapseDoubleBackslashes(c.text));
  }
}

}  // namespace
}  // namespace setup::wizard
