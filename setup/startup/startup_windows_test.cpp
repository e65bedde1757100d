/*
 * Checks the BMP size reader, the placement arithmetic and what the start-up window shows on each
 * Windows version. The window tests run on a temporary machine whose drive_c folder stands for C:,
 * so the logo written during loading can be looked up as a real file. The Windows version is put
 * in place before the window loads, because loading is when it is read.
 */
#include "setup/startup/startup_windows.h"

#include <gtest/gtest.h>

#include "platform/forms/forms_test_util.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/variables/runtime_messages.h"

namespace setup {
namespace {

// Builds 14 bytes of file header, the header size, then width and height in two bytes each for
// size 12 and four otherwise. Negative sizes go in as two's complement, low byte first. The 16
// zero bytes at the end lift even the short form over the 26 bytes that bitmapSize asks for.
std::string bitmapHeader(std::uint32_t headerSize, std::int32_t width, std::int32_t height) {
  std::string b = "BM" + std::string(12, '\0');
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(headerSize, 4);
  int size = headerSize == 12 ? 2 : 4;
  put(static_cast<std::uint32_t>(width), size);
  put(static_cast<std::uint32_t>(height), size);
  return b + std::string(16, '\0');
}

TEST(StartupWindows, BitmapSizes) {
  EXPECT_EQ((PictureSize{200, 100}), bitmapSize(bitmapHeader(40, 200, 100)));
  EXPECT_EQ((PictureSize{200, 100}), bitmapSize(bitmapHeader(124, 200, -100)));  // top-down
  EXPECT_EQ((PictureSize{64, 32}), bitmapSize(bitmapHeader(12, 64, 32)));
  // The first two are too short to hold a header size; 20 is neither 12 nor at least 40; the last
  // two have a width of zero and a negative one.
  for (const std::string& bad : {std::string("GIF89a"), std::string("BM"), bitmapHeader(20, 1, 1),
                                 bitmapHeader(40, 0, 5), bitmapHeader(40, -3, 5)}) {
    EXPECT_THROW(bitmapSize(bad), PictureError);
  }
}

TEST(StartupWindows, PlacementBelowTheSplashStaysOnTheScreen) {
  platform::machine::OsFacts screen;  // 1920 x 1080
  struct Case {
    std::optional<PictureSize> splash;
    StartupWindowPlaces places;
  };
  const Case cases[] = {
      {std::nullopt, {0, 0, (1920 - 369) / 2, (1080 - 89) / 2}},
      {PictureSize{201, 101}, {859, 489, 859 + 100 + 50, 489 + 101 + 25}},
  };
  auto check = [](const platform::machine::OsFacts& screen, const Case& c) {
    StartupWindowPlaces got = placeStartupWindows(screen, c.splash, kSetupInitSize);
    EXPECT_EQ(c.places.splashLeft, got.splashLeft);
    EXPECT_EQ(c.places.splashTop, got.splashTop);
    EXPECT_EQ(c.places.windowLeft, got.windowLeft);
    EXPECT_EQ(c.places.windowTop, got.windowTop);
  };
  for (const Case& c : cases) check(screen, c);
  // A small screen: the window keeps 25 pixels right and 45 below.
  screen.screenWidth = 800;
  screen.screenHeight = 600;
  // Unlimited, the window would go to 200 + 200 + 50 = 450 and 50 + 500 + 25 = 575; the limits 406
  // and 466 are smaller and win on both axes.
  check(screen, {PictureSize{400, 500}, {200, 50, 800 - 25 - 369, 600 - 45 - 89}});
}

TEST(StartupWindows, WhatEachGenerationOfWindowsShows) {
  struct Case {
    std::uint32_t major, minor;
    bool logo, glowText, plainText, oldIcon, alpha;
  };
  const Case cases[] = {
      {5, 0, false, false, true, true, false},  // Windows 2000
      {5, 1, true, true, false, false, false},  // XP
      {6, 1, true, true, false, false, false},  // 7
      {6, 2, true, true, false, false, true},   // 8
      {10, 0, true, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    platform::machine::OsFacts facts;
    facts.majorVersion = c.major;
    facts.minorVersion = c.minor;
    platform::machine::ScopedOsFacts scoped(facts);
    platform::winpath::TempMachine machine;
    // The support folder is made first, since loading the window writes the logo into it.
    machine.mkdir("drive_c/Temp/kiv1");
    platform::forms::FormsBench forms;
    RuntimeMessages messages;
    TSetupInit window(forms.desktop, machine.fs(), messages, "C:\\Temp\\kiv1\\");
    window.showWindow();
    EXPECT_FALSE(window.Image1.visible());
    EXPECT_EQ(c.oldIcon, window.Image2.visible());
    EXPECT_EQ(c.glowText, window.GlowLabel1.visible());
    EXPECT_EQ(c.plainText, window.Label1.visible());
    // On 5.0 the logo image is never made, so the pointer is null and the second half is not
    // evaluated.
    EXPECT_EQ(c.logo, window.AeroPngImage1() && window.AeroPngImage1()->visible());
    EXPECT_EQ(c.logo ? std::string(builtInLogo()) : "", window.logo());
    EXPECT_EQ(c.logo, machine.hostExists("drive_c/Temp/kiv1/vorelant.png"));
    EXPECT_EQ(c.alpha ? 224 : 255, window.alphaBlendValue);
    EXPECT_EQ(messages.text(24), window.GlowLabel1.caption());
    EXPECT_EQ("Vorelant Wizard", window.caption());
  }
}

TEST(StartupWindows, ALogoThatIsNoPictureIsRefused) {
  platform::winpath::TempMachine machine;
  machine.mkdir("drive_c/Temp/kiv1");
  machine.put("drive_c/Temp/kiv1/bad.png", "GIF89a");
  platform::forms::FormsBench forms;
  RuntimeMessages messages;
  TSetupInit window(forms.desktop, machine.fs(), messages, "C:\\Temp\\kiv1\\");
  window.load();
  // Loading has made the logo image by now; without it loadLogo would return early and throw
  // nothing.
  EXPECT_THROW(window.loadLogo("C:\\Temp\\kiv1\\bad.png"), PictureError);
  // The signature is checked before the stored bytes are replaced, so the built-in logo is still
  // there.
  EXPECT_EQ(std::string(builtInLogo()), window.logo());
}

}  // namespace
}  // namespace setup
