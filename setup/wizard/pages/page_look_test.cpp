/*
 * Checks the look of a wizard page under chosen Windows versions, theme and composition settings,
 * and screen resolutions. Each bench loads the sample page "Glass"; a test then runs
 * PrepareWizardDialog, FormShow or a single look function on it and reads the result back as
 * property text. Machine facts come from a scoped object, so a test that needs other facts sets
 * them up before it builds the bench. Character sets, scroll bar choices and character sizes are
 * also tested through their own functions.
 */
#include "setup/wizard/pages/page_look.h"

#include <gtest/gtest.h>

#include "platform/machine/os_facts.h"
#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

using platform::forms::propertyText;

// Sets the four facts that the glass and separator decisions are tested against; the other facts,
// such as the screen resolution, keep their defaults.
platform::machine::OsFacts lookFacts(int major, int minor, bool themes, bool composition) {
  platform::machine::OsFacts facts;
  facts.majorVersion = major;
  facts.minorVersion = minor;
  facts.visualThemes = themes;
  facts.desktopComposition = composition;
  return facts;
}

// The sample is put in place before preload loads it as dialog "0", the same id the tests hand to
// PrepareWizardDialog. The fixed 6 x 13 character cell makes text sizes predictable.
struct LookBench : WizardBench {
  FixedCellMetrics metrics{6, 13};
  TPoolTemplate* page = nullptr;
  LookBench() {
    putSample("Glass");
    page = &preload("0", "Glass");
  }
  // The name must belong to a control on the page, since the pointer from find is dereferenced at
  // once.
  Control& at(const char* name) { return *page->find(name); }
};

TEST(PageLook, CharacterSetNames) {
  struct Case {
    const char* name;
    std::optional<int> value;
  };
  // Case does not matter, but the whole name must match: "RUSSIAN" lacks its ending and "
  // RUSSIAN_CHARSET" has a leading blank, so both give no value.
  const Case cases[] = {{"ANSI_CHARSET", 0},         {"default_charset", 1},
                        {"Mac_Charset", 77},         {"CHINESEBIG5_CHARSET", 136},
                        {"russian_charset", 204},    {"OEM_CHARSET", 255},
                        {"EASTEUROPE_CHARSET", 238}, {"RUSSIAN", std::nullopt},
                        {"", std::nullopt},          {" RUSSIAN_CHARSET", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value, charsetOfName(c.name));
  }
  EXPECT_EQ(19u, charsetNames().size());
}

TEST(PageLook, OverrideIsReadAfreshAtEveryCall) {
  TestScript script;
  EXPECT_FALSE(CharsetOverrideActive(script));
  script.variables.SetVariable("CHARSET_OVERRIDE", "russian_charset", "test");
  EXPECT_TRUE(CharsetOverrideActive(script));
  EXPECT_EQ(204, CharsetOverrideValue(script));
  // The override may itself hold a variable: $CS$ expands to GREEK_CHARSET, which gives 161.
  script.variables.SetVariable("CS", "GREEK_CHARSET", "test");
  script.variables.SetVariable("CHARSET_OVERRIDE", "$CS$", "test");
  EXPECT_EQ(161, CharsetOverrideValue(script));
  script.variables.SetVariable("CHARSET_OVERRIDE", "RUSSIAN", "test");
  EXPECT_FALSE(CharsetOverrideActive(script));
  // An unknown name gives 0, which is also the number of ANSI_CHARSET, so CharsetOverrideActive
  // has to be asked to tell the two apart.
  EXPECT_EQ(0, CharsetOverrideValue(script));
}

TEST(PageLook, OverriddenCharacterSetReachesTheFontsThatTakeIt) {
  LookBench b;
  b.script.variables.SetVariable("CHARSET_OVERRIDE", "Russian_Charset", "test");
  ApplyPageLook(*b.page, b.metrics);
  EXPECT_EQ("RUSSIAN_CHARSET", propertyText(b.at("Label1"), "Font.Charset"));
  EXPECT_EQ("RUSSIAN_CHARSET", propertyText(b.at("Edit1"), "Font.Charset"));
  EXPECT_EQ("RUSSIAN_CHARSET", propertyText(b.at("AeroButton1"), "Font.Charset"));
  EXPECT_EQ("RUSSIAN_CHARSET", propertyText(*b.page, "Font.Charset"));
  // The progress bar is the counterexample: the override leaves its font at DEFAULT_CHARSET.
  EXPECT_EQ("DEFAULT_CHARSET", propertyText(b.at("ProgressBar1"), "Font.Charset"));
}

TEST(PageLook, GlassMarginScaledOnceByTheScreenDpi) {
  struct Case {
    int dpi, margin, scaled;
  };
  // Halves go to the even neighbour.
  const Case cases[] = {{120, 50, 62}, {120, 10, 12}, {120, 2, 2}, {144, 40, 60}, {96, 50, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi * 1000 + c.margin);
    platform::machine::ScopedOsFacts facts(lookFacts(6, 1, true, false));
    LookBench b;
    b.runtime.setScreenDpi(c.dpi);
    platform::forms::setPropertyText(*b.page, "GlassFrame.Top", std::to_string(c.margin));
    // Prepare, show and prepare again must together scale once; a second pass at 120 dpi would
    // take 62 on to about 78.
    b.runtime.PrepareWizardDialog("0");
    b.page->FormShow();
    b.runtime.PrepareWizardDialog("0");
    EXPECT_EQ(std::to_string(c.scaled), propertyText(*b.page, "GlassFrame.Top"));
  }
}

TEST(PageLook, ThemedWithoutCompositionMakesAnUnresizableFrameAndABlueLine) {
  platform::machine::ScopedOsFacts facts(lookFacts(6, 1, true, false));
  LookBench b;
  b.runtime.setScreenDpi(120);
  b.runtime.PrepareWizardDialog("0");
  EXPECT_TRUE(b.page->ResizeRefused);
  EXPECT_EQ("bsSizeable", propertyText(*b.page, "BorderStyle"));
  EXPECT_EQ(507, b.page->width());
  EXPECT_EQ(310, b.page->height());
  ASSERT_NE(nullptr, b.page->SeparatorShape);
  Control& line = *b.page->SeparatorShape;
  EXPECT_EQ("KolvSmartShape", line.name());
  // The line sits at the lower edge of the scaled glass margin, 50 * 120 / 96 rounded to 62, and
  // spans the grown page width.
  EXPECT_EQ(62, line.top());
  EXPECT_EQ(507, line.width());
  EXPECT_EQ(1, line.height());
  EXPECT_EQ(kThemedSeparatorColor, propertyText(line, "Pen.Color"));
  // Prepared again: no second line, no second growth.
  b.runtime.PrepareWizardDialog("0");
  EXPECT_EQ(507, b.page->width());
  EXPECT_EQ(b.page->SeparatorShape, b.page->find("KolvSmartShape"));
  // With themes but no composition the answer depends on the second argument: false demands real
  // composition, true also accepts the themed frame.
  EXPECT_FALSE(IsGlassActive(*b.page, false));
  EXPECT_TRUE(IsGlassActive(*b.page, true));
}

TEST(PageLook, WindowsXpShowsNoGlassButAGreyLineOnButtonFace) {
  platform::machine::ScopedOsFacts facts(lookFacts(5, 1, true, false));
  LookBench b;
  b.runtime.PrepareWizardDialog("0");
  // On version 5.1 even the lenient form of the question is answered with no, although themes are
  // on.
  EXPECT_FALSE(IsGlassActive(*b.page, true));
  EXPECT_EQ("clBtnFace", propertyText(*b.page, "Color"));
  ASSERT_NE(nullptr, b.page->SeparatorShape);
  EXPECT_EQ(kPlainSeparatorColor, propertyText(*b.page->SeparatorShape, "Pen.Color"));
  // No resolution is set here, so the margin of 50 stays unscaled and places the line.
  EXPECT_EQ(50, b.page->SeparatorShape->top());
  EXPECT_EQ("False", propertyText(b.at("Edit1"), "DoubleBuffered"));
}

TEST(PageLook, CompositedGlassDoubleBuffersTheMarkedKindsOnly) {
  LookBench b;  // Windows 10: themes and composition on
  b.runtime.PrepareWizardDialog("0");
  EXPECT_EQ(nullptr, b.page->SeparatorShape);
  EXPECT_EQ("clWhite", propertyText(*b.page, "Color"));
  EXPECT_EQ("True", propertyText(b.at("Edit1"), "DoubleBuffered"));
  EXPECT_EQ("True", propertyText(b.at("Memo1"), "DoubleBuffered"));
  EXPECT_EQ("False", propertyText(b.at("AeroButton1"), "DoubleBuffered"));
  EXPECT_EQ("False", propertyText(b.at("ProgressBar1"), "DoubleBuffered"));
}

TEST(PageLook, FormShowHidesTheCaptionCompletesFoldersAndDoubleBuffers) {
  LookBench b;
  b.page->FormShow();
  EXPECT_EQ(3, b.page->NonClientThemeFlags);
  EXPECT_TRUE(b.page->findAs<PageEdit>("Edit1")->folderAutoComplete);
  EXPECT_TRUE(b.page->findAs<PageEdit>("Edit2")->folderAutoComplete);
  EXPECT_FALSE(b.page->findAs<PageEdit>("Edit3")->folderAutoComplete);
  EXPECT_EQ("True", propertyText(*b.page, "DoubleBuffered"));

  // From here on themes are off; the first bench above was built and shown under the default
  // facts.
  platform::machine::ScopedOsFacts facts(lookFacts(6, 1, false, false));
  LookBench plain;
  plain.page->FormShow();
  EXPECT_EQ(0, plain.page->NonClientThemeFlags);
  EXPECT_EQ("False", propertyText(*plain.page, "DoubleBuffered"));
}

TEST(PageLook, AverageCharacterSize) {
  TestScript script;
  LookBench b;
  TextExtent size = GetAverageCharSize(FixedCellMetrics(7, 13), b.at("Label1"));
  EXPECT_DOUBLE_EQ(7, size.width);
  EXPECT_DOUBLE_EQ(13, size.height);
  // Stands for a screen that cannot measure text; the size must then come out as 0 x 0 rather than
  // as an error.
  class NoScreen : public TextMetrics {
    std::optional<TextExtent> textExtent(const Control&, std::string_view) const override {
      return std::nullopt;
    }
  };
  size = GetAverageCharSize(NoScreen(), b.at("Label1"));
  EXPECT_EQ(0, size.width);
  EXPECT_EQ(0, size.height);
}

TEST(PageLook, ScrollBarDecisions) {
  struct Case {
    const char* current;
    int neededWidth, neededHeight;
    const char* chosen;
  };
  // The client is 100 x 50 with both bars present.
  const Case cases[] = {
      {"ssNone", 50, 20, "ssNone"},
      {"ssNone", 100, 20, "ssHorizontal"},
      {"ssNone", 50, 49, "ssVertical"},
      {"ssNone", 100, 49, "ssBoth"},
      {"ssVertical", 100, 0, "ssBoth"},
      {"ssVertical", 99, 0, "ssVertical"},
      {"ssHorizontal", 10, 48, "ssHorizontal"},
      {"ssNone", -1, 20, "ssNone"},
      {"ssNone", -1, 400, "ssVertical"},
      {"ssBoth", 0, 0, "ssBoth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " " + std::to_string(c.neededWidth) + "x" +
                 std::to_string(c.neededHeight));
    EXPECT_EQ(c.chosen, fitScrollBars(c.current, c.neededWidth, c.neededHeight, 100, 50));
  }
}

TEST(PageLook, MemoGetsTheBarsItsTextNeeds) {
  LookBench b;
  PageMemo& memo = *b.page->findAs<PageMemo>("Memo1");
  FitMemoScrollBars(memo, b.metrics);
  EXPECT_EQ("ssNone", memo.scrollBars);  // 5 short lines in a 100-pixel box

  std::string many;
  // At 13 pixels a line, 200 lines need about 2600 pixels, far more than the box has.
  for (int i = 0; i < 200; ++i) many += "line\r\n";
  memo.setText(many);
  FitMemoScrollBars(memo, b.metrics);
  EXPECT_EQ("ssVertical", memo.scrollBars);

  // Reset by hand, because the fit keeps a bar that is already there.
  memo.scrollBars = "ssNone";
  // One line of 100 characters at 6 pixels is 600 pixels wide; with word wrap on, that width must
  // not bring a horizontal bar.
  memo.setText(std::string(100, 'w'));
  platform::forms::setPropertyText(memo, "WordWrap", "True");
  FitMemoScrollBars(memo, b.metrics);
  EXPECT_EQ("ssNone", memo.scrollBars);
  platform::forms::setPropertyText(memo, "WordWrap", "False");
  FitMemoScrollBars(memo, b.metrics);
  EXPECT_EQ("ssHorizontal", memo.scrollBars);
}

TEST(PageLook, SilentRunPreparesNothing) {
  platform::machine::ScopedOsFacts facts(lookFacts(6, 1, true, false));
  LookBench b;
  b.script.variables.setSilentMode(true);
  b.runtime.PrepareWizardDialog("0");
  EXPECT_EQ(nullptr, b.page->SeparatorShape);
  // The margin keeps its design value, so a silent run skips the scaling as well as the line.
  EXPECT_EQ("50", propertyText(*b.page, "GlassFrame.Top"));
}

TEST(PageLook, ScreenDpiComesFromTheOsFacts) {
  platform::machine::OsFacts facts;
  // The bench's own setScreenDpi is not called, so the 62 can come from these facts alone, and
  // FormShow without a prior prepare is enough to scale.
  facts.screenDpi = 120;
  platform::machine::ScopedOsFacts scoped(facts);
  LookBench b;
  b.page->FormShow();
  EXPECT_EQ("62", propertyText(*b.page, "GlassFrame.Top"));
}

}  // namespace
}  // namespace setup::wizard
