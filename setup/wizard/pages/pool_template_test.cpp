// The page host's window behaviour in the headless model, its form events
// and its page timer.

#include "setup/wizard/pages/pool_template.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

using platform::forms::propertyText;

// The tests share one bench, and GoogleTest builds a new fixture for each of them, so a changed
// DPI, clock or script variable does not reach the next test.
class PoolTemplateTest : public ::testing::Test {
 protected:
  // `margins` is spliced in before the closing `end` as further lines of the form's text, so it
  // must hold whole property lines; an empty string leaves the glass enabled with no margins set.
  TPoolTemplate& glassPage(const char* margins) {
    bench.putPage("Glass", std::string("object G: TForm\n  ClientWidth = 400\n  ClientHeight = 300\n"
                                       "  GlassFrame.Enabled = True\n") +
                               margins + "\nend",
                  "");
    return bench.preload("0", "Glass");
  }
  WizardBench bench;
};

TEST_F(PoolTemplateTest, TheSystemMenuHasCloseGreyedAndTheInformationItem) {
  TPoolTemplate& page = glassPage("");
  const auto& menu = page.systemMenu();
  // A command missing from the menu yields an ungreyed item without text, so the expectations
  // below fail instead of reading past the menu.
  auto item = [&](int command) {
    for (const auto& i : menu) {
      if (i.command == command) return i;
    }
    return TPoolTemplate::MenuItem{0, "", false};
  };
  EXPECT_TRUE(item(kScClose).grayed);
  EXPECT_EQ("About Vorelant Wizard...", item(kScAbout).text);
  EXPECT_EQ(kScAbout, menu.back().command);
  EXPECT_TRUE(page.hasTaskbarButton());
  // The box has to be expected before the command runs; an empty pending list afterwards shows
  // that it was really asked for.
  bench.forms.prompter.expectBox(platform::forms::Answer::OK, "Acme - Vorelant Wizard");
  page.sysCommand(kScAbout);
  EXPECT_TRUE(bench.forms.prompter.pending().empty());
  page.RecreateDialogWindow();
  EXPECT_EQ(1, page.windowRecreations());
}

TEST_F(PoolTemplateTest, GlassMarginsDragTheWindowAndAreScaledOnceByTheScreensDpi) {
  TPoolTemplate& page = glassPage("  GlassFrame.Left = 10\n  GlassFrame.Top = 40");
  // Set before the first show, because showing the page is what scales the margins: 144 / 96 is
  // 1.5, so 10 becomes 15 and 40 becomes 60.
  bench.runtime.setScreenDpi(144);
  std::string clicked;
  bench.runtime.ShowWizardDialog("0", clicked, false);
  EXPECT_TRUE(page.MarginsScaled);
  EXPECT_EQ("15", propertyText(page, "GlassFrame.Left"));
  EXPECT_EQ("60", propertyText(page, "GlassFrame.Top"));
  EXPECT_EQ("0", propertyText(page, "GlassFrame.Right"));
  // A second scaling on this show would turn 60 into 90.
  bench.runtime.HideWizardDialog("0");
  bench.runtime.ShowWizardDialog("0", clicked, false);
  EXPECT_EQ("60", propertyText(page, "GlassFrame.Top")) << "scaled once per page";
  struct Case {
    int x, y, hit;
  };
  // With margins of 15 and 60, (15, 59) is past the left one but still inside the top one, while
  // (15, 60) is the first point clear of both.
  const Case cases[] = {{5, 100, kHtCaption}, {15, 59, kHtCaption}, {15, 60, kHtClient},
                        {399, 299, kHtClient}, {400, 100, kHtClient}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(c.hit, page.hitTest(c.x, c.y));
  }
  platform::forms::setPropertyText(page, "GlassFrame.SheetOfGlass", "True");
  EXPECT_EQ(kHtCaption, page.hitTest(200, 150));
  // SheetOfGlass is still True and (5, 5) lies inside both margins, so this shows that Enabled
  // overrules them.
  platform::forms::setPropertyText(page, "GlassFrame.Enabled", "False");
  EXPECT_EQ(kHtClient, page.hitTest(5, 5));
}

TEST_F(PoolTemplateTest, ResizingIsRefused) {
  TPoolTemplate& page = glassPage("");
  int width = 500, height = 400;
  // Starts as true so that the false can only come from the handler.
  bool resize = true;
  ASSERT_TRUE(page.onCanResize);
  page.onCanResize(width, height, resize);
  EXPECT_FALSE(resize);
}

TEST_F(PoolTemplateTest, ThePageTimerPumpsProgressOnlyWhileAJobRuns) {
  glassPage("");
  int pumps = 0;
  bench.runtime.setProgressPump([&] { ++pumps; });
  bench.forms.advance(2500);
  EXPECT_EQ(0, pumps);
  // The clock stands at 2500 here; 999 more reaches 3499 and passes one tick, and the next 1000
  // reaches 4499 and passes one more.
  bench.script.automatic = true;
  bench.forms.advance(999);
  EXPECT_EQ(1, pumps) << "the tick at 3000 ms";
  bench.forms.advance(1000);
  EXPECT_EQ(2, pumps);
}

TEST_F(PoolTemplateTest, ShowingAPageFindsThePartOfTargetdirBelowItsNearestExistingFolder) {
  TPoolTemplate& page = glassPage("");
  bench.machine.mkdir("drive_c/Program Files");
  struct Case {
    const char* targetDir;  // nullptr: undefined
    const char* shown;
    const char* tail;
  };
  // Only C:\Program Files exists, so on Q: the tail is everything after the drive. Doubled
  // backslashes collapse, but a trailing one is kept in both results.
  const Case cases[] = {
      {"C:\\Program Files\\Acme\\App", "C:\\Program Files\\Acme\\App", "Acme\\App"},
      {"C:\\\\Program Files\\\\Acme\\\\App\\", "C:\\Program Files\\Acme\\App\\", "Acme\\App\\"},
      {"C:\\Program Files", "C:\\Program Files", ""},
      {"Q:\\Apps\\X", "Q:\\Apps\\X", "Apps\\X"},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targetDir ? c.targetDir : "undefined");
    if (c.targetDir) {
      bench.script.SetVariable("TARGETDIR", c.targetDir, "test");
    } else {
      // The case before left TARGETDIR set, so it has to be removed to be undefined.
      bench.script.variables.RemoveVariable("TARGETDIR");
    }
    page.FormShow();
    EXPECT_EQ(c.shown, TPoolTemplate::ShownTargetDir());
    EXPECT_EQ(c.tail, TPoolTemplate::TargetDirTail());
  }
}

}  // namespace
}  // namespace setup::wizard
