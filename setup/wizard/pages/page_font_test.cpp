/*
 * Checks how the controls of a loaded page come by their fonts and colours, and how pixel heights
 * turn into points and back. The fixture loads one small page through the bench, and its tests
 * read controls by name, then change a parent or the page and read them again. Each test gets a
 * fixture of its own, so a change made in one does not reach the next. The height conversions are
 * tested alone, without a page.
 */
#include "setup/wizard/pages/page_font.h"

#include <gtest/gtest.h>

#include "platform/forms/class_registry.h"
#include "setup/wizard/pages/wizard_test_util.h"
#include "setup/wizard/pictures/page_colors.h"

namespace setup::wizard {
namespace {

using platform::forms::Label;
using platform::forms::propertyText;
using platform::forms::setPropertyText;

/// A white title band with a bold title on it, a transparent label, an
/// edit and a button on the grey page.
constexpr const char* kFontPage = R"(
object Look: TLookForm
  ClientHeight = 200
  ClientWidth = 300
  Color = clBtnFace
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  object Panel1: TPanel
    Left = 0
    Top = 0
    Width = 300
    Height = 50
    Color = clWindow
    object Label1: TLabel
      Left = 10
      Top = 10
      Width = 200
      Height = 16
      Caption = 'Title'
      Font.Height = -13
      Font.Style = [fsBold]
      ParentFont = False
    end
  end
  object Label2: TLabel
    Left = 10
    Top = 60
    Width = 200
    Height = 13
    Caption = 'Over the page'
    Transparent = True
    Font.Color = clNavy
    ParentFont = False
  end
  object Edit1: TEdit
    Left = 10
    Top = 80
    Width = 100
    Height = 21
  end
  object Button1: TButton
    Left = 10
    Top = 110
    Width = 75
    Height = 25
    Caption = 'OK'
  end
end
)";

class PageFontTest : public ::testing::Test {
 protected:
  PageFontTest() {
    bench.putPage("Look", kFontPage, "");
    page = &bench.preload("0", "Look");
  }
  // The result of find is used unchecked, so a test may only ask for names that kFontPage holds.
  Control& at(const char* name) { return *page->find(name); }
  static platform::forms::Color color(const char* name) { return *pageColorOf(name); }

  WizardBench bench;
  TPoolTemplate* page = nullptr;
};

TEST_F(PageFontTest, ControlsTakeTheirOwnOrTheirParentsFontAndColour) {
  Control& title = at("Label1");
  EXPECT_EQ(color("clWindow"), title.backColor()) << "the title band's white, not a grey box";
  EXPECT_TRUE(title.font().bold);
  EXPECT_EQ("Tahoma", title.font().name);
  // 13 pixels at 96 per inch are 13 * 72 / 96 = 9.75 points. Label1 sets no font name, so the
  // Tahoma above came from the page.
  EXPECT_DOUBLE_EQ(9.75, title.font().size);

  Control& over = at("Label2");
  EXPECT_EQ(Label::kTransparent, dynamic_cast<Label&>(over).backStyle());
  EXPECT_EQ(color("clNavy"), over.foreColor());
  EXPECT_FALSE(over.font().bold);
  EXPECT_DOUBLE_EQ(8.25, over.font().size) << "Font.Height -11 at 96 pixels per inch";

  // The page itself is clBtnFace, so this white cannot have come from the parent.
  EXPECT_EQ(color("clWindow"), at("Edit1").backColor()) << "an edit is white by its class";
  EXPECT_EQ("Tahoma", at("Edit1").font().name) << "and takes the page's font";
  EXPECT_EQ(platform::forms::kButtonFace, at("Button1").backColor());
}

TEST_F(PageFontTest, AChangeReachesTheControlsThatFollowTheParent) {
  setPropertyText(at("Panel1"), "Color", "clYellow");
  EXPECT_EQ(color("clYellow"), at("Label1").backColor());
  setPropertyText(*page, "Font.Name", "Arial");
  EXPECT_EQ("Arial", at("Edit1").font().name);
  EXPECT_EQ("Tahoma", at("Label1").font().name) << "it has a font of its own";

  // Setting a colour of its own turns ParentColor off.
  setPropertyText(at("Label1"), "Color", "clRed");
  EXPECT_EQ("False", propertyText(at("Label1"), "ParentColor"));
  // The panel changes once more after the label got its red: a label that still followed its
  // parent would turn to clWindow here.
  setPropertyText(at("Panel1"), "Color", "clWindow");
  EXPECT_EQ(color("clRed"), at("Label1").backColor());

  setPropertyText(at("Label2"), "Font.Size", "12");
  // 12 points are 12 * 96 / 72 = 16 pixels, kept as a negative height.
  EXPECT_EQ("-16", propertyText(at("Label2"), "Font.Height"));
  EXPECT_DOUBLE_EQ(12, at("Label2").font().size);
}

TEST(PageFontHeight, PointsAndHeights) {
  EXPECT_DOUBLE_EQ(8.25, pointsOfFontHeight(-11, 96));
  EXPECT_DOUBLE_EQ(9, pointsOfFontHeight(-12, 96));
  // 14 * 72 / 120 is 8.4, which lies nearer to 8.5 than to 8.25.
  EXPECT_DOUBLE_EQ(8.5, pointsOfFontHeight(-14, 120)) << "to the nearest quarter point";
  // Heights round to whole pixels: 8 points give 10.67 and so -11, 10 points give 13.33 and so
  // -13. The way back is not exact, as -11 reads as 8.25 points.
  EXPECT_EQ(-11, fontHeightOfPoints(8, 96));
  EXPECT_EQ(-13, fontHeightOfPoints(10, 96));
}

}  // namespace
}  // namespace setup::wizard
