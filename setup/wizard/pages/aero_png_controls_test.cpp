/*
 * Tests the picture button, the back button and the picture control on a page that is written as
 * text, preloaded and shown through the dialog runtime. PictureBench puts one encoded picture into
 * the page for both the button and the image, so the first sizes and colours come from the page
 * text and not from a setter. The tests then call the input methods directly and read back the
 * painting, the flags and the click count. Where the Windows version or desktop composition
 * matters, ScopedOsFacts puts test facts in force before the code that reads them runs.
 */
#include "setup/wizard/pages/aero_png_controls.h"

#include <gtest/gtest.h>

#include "platform/machine/os_facts.h"
#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

// All pixels share one colour and one alpha, so reading pixel (0, 0) of a painted result is enough
// to judge the effect.
PngImage solidPicture(int width, int height, PngColor color, int alpha = 255) {
  PngImage p(width, height, PngImage::kRgbAlpha);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p.setColor(x, y, color);
      p.setAlpha(x, y, alpha);
    }
  }
  return p;
}

// Two digits per byte, high half first: the byte 0x89 becomes "89". Reading the bytes as unsigned
// char keeps values from 0x80 up from giving a negative index into the digits.
std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

/// A shown page with one picture button and one picture, from a page file.
struct PictureBench : WizardBench {
  // Borrowed: the runtime owns the page, and preloading key "0" again would destroy it.
  TPoolTemplate* page = nullptr;
  int clicks = 0;
  explicit PictureBench(const PngImage& picture) {
    std::string data = hexOf(picture.encode());
    putPage("Pictures",
            "object Pictures: TPicturesForm\n"
            "  ClientHeight = 200\n  ClientWidth = 300\n"
            "  object AeroPngButton1: TAeroPngButton\n    Left = 20\n    Top = 20\n"
            "    PngImage.Data = {" +
                data +
                "}\n  end\n"
                "  object AeroPngImage1: TAeroPngImage\n    Left = 100\n    Top = 20\n"
                "    PngImage.Data = {" +
                data +
                "}\n  end\n"
                "  object AeroBackButton1: TAeroBackButton\n    Left = 4\n    Top = 4\n  end\n"
                "end\n",
            "");
    page = &preload("0", "Pictures");
    std::string clicked;
    // Shown without waiting (modal is false), because a modal page would hold the constructor in
    // the message loop until something answered it.
    runtime.ShowWizardDialog("0", clicked, false);
    button().onClick = [this] { ++clicks; };
  }
  AeroPngButton& button() { return *page->findAs<AeroPngButton>("AeroPngButton1"); }
};

TEST(AeroPngControls, PictureFromThePageFileSizesTheButton) {
  PictureBench b(solidPicture(48, 32, {255, 0, 0}));
  // The button adds a border of 2 pixels on each side: 48 + 4 = 52 and 32 + 4 = 36. The image
  // further down takes the bare picture size.
  EXPECT_EQ(52, b.button().width());
  EXPECT_EQ(36, b.button().height());
  EXPECT_EQ(20, b.button().left());
  // The page has no glass: the button buffers its own drawing.
  EXPECT_EQ("True", platform::forms::propertyText(b.button(), "DoubleBuffered"));
  AeroPngImage& image = *b.page->findAs<AeroPngImage>("AeroPngImage1");
  EXPECT_EQ(48, image.width());
  EXPECT_EQ(32, image.height());
}

TEST(AeroPngControls, PictureFallbacks) {
  PictureBench b(solidPicture(4, 4, {255, 0, 0}));
  AeroPngButton& button = b.button();
  using S = AeroPngButton::Source;
  EXPECT_EQ(S::Normal, button.paint().source);

  button.mouseEnter();
  AeroPngButton::Painting hot = button.paint();
  EXPECT_EQ(S::NormalLighter, hot.source);
  // Red is at its limit and stays 255, while the two zero channels rise to 43, about a sixth of
  // the range.
  EXPECT_EQ((PngColor{255, 43, 43}), hot.picture.color(0, 0));
  button.mouseLeave();

  button.mouseDown(1, 1);
  AeroPngButton::Painting down = button.paint();
  EXPECT_EQ(S::NormalDarker, down.source);
  // The opposite of the hot effect: 255 drops to 213 and the zero channels have nothing to lose.
  EXPECT_EQ((PngColor{213, 0, 0}), down.picture.color(0, 0));
  button.mouseUp(1, 1);

  button.setEnabled(false);
  AeroPngButton::Painting disabled = button.paint();
  EXPECT_EQ(S::NormalGray, disabled.source);
  // Pure red counts for about 0.3 of the brightness in the usual grey weighting, and 0.299 x 255
  // gives 76.
  EXPECT_EQ((PngColor{76, 76, 76}), disabled.picture.color(0, 0));

  button.setPngImageDisabled(solidPicture(4, 4, {1, 2, 3}));
  button.setPngImageDown(solidPicture(4, 4, {4, 5, 6}));
  button.setPngImageHot(solidPicture(4, 4, {7, 8, 9}));
  // The button is still disabled from above, so its own picture now takes the place of the grey
  // one.
  EXPECT_EQ(S::Disabled, button.paint().source);
  button.setEnabled(true);
  button.mouseEnter();
  EXPECT_EQ(S::Hot, button.paint().source);
  // The pointer has entered and not left, so this press also shows that the down picture wins over
  // the hot one.
  button.mouseDown(1, 1);
  EXPECT_EQ(S::Down, button.paint().source);
}

// Dragging off lifts the button but keeps tracking, so coming back with the mouse still held
// presses it again. A release outside ends the tracking without a click, which is why the next
// move inside leaves the button up. Coordinates inside run from 0 to 7: x = 8 is already off and
// (7, 7) is the last pixel on the button.
TEST(AeroPngControls, PressDragOffAndRelease) {
  struct Step {
    const char* action;
    int x, y;
    bool pressed;
    // The running total after the step, not the clicks the step adds.
    int clicks;
  };
  // The button is 8 x 8 (a 4 x 4 picture and its border).
  const Step steps[] = {{"down", 2, 2, true, 0},     {"move", 8, 2, false, 0},
                        {"move", 7, 7, true, 0},     {"move", -1, 3, false, 0},
                        {"up", -1, 3, false, 0},     {"move", 3, 3, false, 0},
                        {"down", 3, 3, true, 0},     {"up", 3, 3, false, 1},
                        {"key down", 0, 0, true, 1}, {"key up", 0, 0, false, 2}};
  PictureBench b(solidPicture(4, 4, {0, 0, 255}));
  AeroPngButton& button = b.button();
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.action) + " " + std::to_string(s.x) + "," + std::to_string(s.y));
    std::string action = s.action;
    if (action == "down") button.mouseDown(s.x, s.y);
    if (action == "move") button.mouseMove(s.x, s.y);
    if (action == "up") button.mouseUp(s.x, s.y);
    if (action == "key down") button.keyDown(AeroPngButton::kSpace);
    if (action == "key up") button.keyUp(AeroPngButton::kSpace);
    EXPECT_EQ(s.pressed, button.pressed());
    EXPECT_EQ(s.clicks, b.clicks);
  }
  // Enter clicks on the key press itself, with no release needed, whereas the space bar above
  // clicked when it came up.
  button.keyDown(AeroPngButton::kEnter);
  EXPECT_EQ(3, b.clicks);
  button.setEnabled(false);
  button.mouseDown(2, 2);
  button.keyDown(AeroPngButton::kSpace);
  EXPECT_FALSE(button.pressed());
  EXPECT_FALSE(button.tracking());
}

TEST(AeroPngControls, BackButtonPictureSets) {
  struct Case {
    int dpi, major, minor;
    const char* set;
    int side;
  };
  // 96 DPI takes the 100 set, while 120 and 144 both take the 125 set. The ending "_8" starts with
  // version 6.2, and 10.0 shows that the minor number counts only together with the major one.
  const Case cases[] = {{96, 6, 1, "AEROBUTTONS_BACK_100", 30},
                        {120, 6, 1, "AEROBUTTONS_BACK_125", 38},
                        {120, 6, 2, "AEROBUTTONS_BACK_125_8", 38},
                        {96, 10, 0, "AEROBUTTONS_BACK_100_8", 30},
                        {144, 6, 0, "AEROBUTTONS_BACK_125", 38}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    std::vector<std::string> names = backButtonResourceNames(c.dpi, c.major, c.minor);
    ASSERT_EQ(4u, names.size());
    EXPECT_EQ(c.set, names[0]);
    for (const std::string& name : names) {
      PngImage picture = PngImage::decode(backButtonResource(name));
      EXPECT_EQ(c.side, picture.width()) << name;
    }
  }
  EXPECT_EQ("AEROBUTTONS_BACK_125_DISABLED_8", backButtonResourceNames(120, 6, 2)[1]);
  EXPECT_EQ("", backButtonResource("AEROBUTTONS_FORWARD"));

  // The version must be in force before the bench is built, because the back button has already
  // chosen its set by the time the page is shown.
  platform::machine::OsFacts windows7;
  windows7.majorVersion = 6;
  windows7.minorVersion = 1;
  platform::machine::ScopedOsFacts facts(windows7);
  PictureBench b(solidPicture(4, 4, {0, 0, 255}));
  auto& back = *b.page->findAs<AeroBackButton>("AeroBackButton1");
  EXPECT_EQ("AEROBUTTONS_BACK_100", back.loadedSet());
  EXPECT_EQ(34, back.width());
  EXPECT_FALSE(back.PngImageHot().empty());

  // The larger set at 120 DPI: 42 screen pixels with the border, which the
  // window draws from 34 of the page's units (the window scales them up).
  back.LoadBackImages(120);
  EXPECT_EQ("AEROBUTTONS_BACK_125", back.loadedSet());
  // 38 + 4 = 42 screen pixels, and 42 / 1.25 = 33.6 gives 34 units.
  EXPECT_EQ(34, back.width());
  EXPECT_EQ(34, back.height());
}

TEST(AeroPngControls, VistaOrLater) {
  struct Case {
    int major;
    bool nt, vista;
  };
  // The last case has a high enough version but is not NT, so both conditions are needed.
  const Case cases[] = {{5, true, false}, {6, true, true}, {10, true, true}, {6, false, false}};
  for (const Case& c : cases) {
    platform::machine::OsFacts facts;
    facts.majorVersion = c.major;
    facts.platformNt = c.nt;
    platform::machine::ScopedOsFacts scoped(facts);
    EXPECT_EQ(c.vista, IsVistaOrLater()) << c.major << c.nt;
  }
}

TEST(AeroPngControls, BackgroundOnTheGlassMargin) {
  using E = AeroPngButton::Erase;
  PictureBench b(solidPicture(4, 4, {0, 0, 255}));
  AeroPngButton& button = b.button();
  EXPECT_EQ(E::Platform, button.eraseBackground());  // the page has no glass
  platform::forms::setPropertyText(*b.page, "GlassFrame.Enabled", "True");
  platform::forms::setPropertyText(*b.page, "GlassFrame.Top", "40");
  EXPECT_EQ(E::Platform, button.eraseBackground());  // the page is not buffered
  platform::forms::setPropertyText(*b.page, "DoubleBuffered", "True");
  EXPECT_EQ(E::ParentThemedBackground, button.eraseBackground());
  // The button is 8 high: at top 20 it lies within the 40 units of glass, at 100 it is wholly
  // below them.
  button.setTop(100);
  EXPECT_EQ(E::Platform, button.eraseBackground());
  button.setTop(20);

  platform::machine::OsFacts noComposition;
  noComposition.desktopComposition = false;
  platform::machine::ScopedOsFacts facts(noComposition);
  // Without composition the glass is replaced by a caption gradient, which follows whether the
  // page is active.
  b.page->activated(true);
  EXPECT_EQ(E::ActiveCaptionGradient, button.eraseBackground());
  b.page->activated(false);
  EXPECT_EQ(E::InactiveCaptionGradient, button.eraseBackground());

  // Pressing the mouse also gives the button the focus, without which there is no rectangle to
  // hide.
  button.mouseDown(1, 1);
  EXPECT_TRUE(button.focusRectangle(false));
  EXPECT_FALSE(button.focusRectangle(true));
}

TEST(AeroPngControls, DisabledImageIsHalfTransparent) {
  PictureBench b(solidPicture(2, 2, {10, 20, 30}));
  AeroPngImage& image = *b.page->findAs<AeroPngImage>("AeroPngImage1");
  EXPECT_EQ(255, image.paint().alpha(0, 0));
  image.setEnabled(false);
  PngImage faded = image.paint();
  // Half of 255 is 127.5, rounded up to 128; the colour channels are left as they were.
  EXPECT_EQ(128, faded.alpha(0, 0));
  EXPECT_EQ((PngColor{10, 20, 30}), faded.color(0, 0));
  // Painting fades a copy, so the stored picture keeps its full alpha for when the image is
  // enabled again.
  EXPECT_EQ(255, image.picture().alpha(0, 0));
}

TEST(AeroPngControls, BytesThatAreNoPictureAreRefused) {
  PictureBench b(solidPicture(2, 2, {10, 20, 30}));
  EXPECT_THROW(platform::forms::setPropertyText(b.button(), "PngImage.Data", "GIF89a"),
               platform::forms::PropertyError);
  // The refused bytes leave the earlier picture in place: 2 + 4 = 6.
  EXPECT_EQ(6, b.button().width());
}

}  // namespace
}  // namespace setup::wizard
