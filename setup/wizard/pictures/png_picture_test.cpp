/*
 * Checks the picture class and its effects through their public calls, on pictures of one to six
 * pixels whose expected values can be worked out by hand. The PNG form is tested by encoding and
 * decoding again, and by feeding decode() bytes that were cut short or patched. The effects change
 * the picture they are given, so each case builds a fresh one, while the drawing functions must
 * leave theirs as it was. The tests share helper functions but no state, so they can run in any
 * order.
 */
#include "setup/wizard/pictures/png_picture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <utility>

namespace setup::wizard {
namespace {

PngImage roundTrip(const PngImage& p) {
  return PngImage::decode(p.encode());
}

/// A 2 x 1 palette picture: entry 0 red, entry 1 (transparent) green.
PngImage paletteWithTransparentEntry() {
  PngImage p(2, 1, PngImage::kPalette, 2);
  p.palette()[0] = {255, 0, 0};
  p.palette()[1] = {0, 255, 0};
  p.setIndex(0, 0, 0);
  p.setIndex(1, 0, 1);
  // Transparency is named by colour, not by index: the pixel with entry 1 is see-through because
  // its entry has this green.
  p.setTransparentColor({0, 255, 0});
  return p;
}

TEST(PngPicture, EveryColourTypeSurvivesItsPngForm) {
  PngImage gray(3, 2, PngImage::kGray);
  gray.setColor(1, 1, {9, 9, 9});
  gray.setTransparentColor({9, 9, 9});
  PngImage rgb(2, 2, PngImage::kRgb);
  rgb.setColor(0, 1, {1, 2, 3});
  PngImage grayAlpha(1, 2, PngImage::kGrayAlpha);
  grayAlpha.setAlpha(0, 1, 77);
  PngImage rgba(2, 1, PngImage::kRgbAlpha);
  rgba.setColor(1, 0, {200, 100, 50});
  rgba.setAlpha(1, 0, 128);
  for (const PngImage& p : {gray, rgb, paletteWithTransparentEntry(), grayAlpha, rgba}) {
    SCOPED_TRACE(p.colorType());
    // The defaulted == compares size, type, samples, alpha, palette and transparent colour, so a
    // loss in any of them fails here.
    EXPECT_EQ(p, roundTrip(p));
  }
  EXPECT_EQ((PngColor{200, 100, 50}), roundTrip(rgba).color(1, 0));
  EXPECT_THROW(PngImage::decode("not a picture"), PngError);
  // Dropping 20 bytes removes the 12-byte IEND chunk and the last 8 bytes before it, so the
  // signature and header still read well and the error has to come from the missing end.
  std::string cut = rgba.encode();
  EXPECT_THROW(PngImage::decode(cut.substr(0, cut.size() - 20)), PngError);
}

/// A PNG of one pixel whose header declares `width` x `height`: what a few
/// bytes that ask for gigabytes look like.
std::string pngDeclaring(std::uint32_t width, std::uint32_t height) {
  std::string bytes = PngImage(1, 1, PngImage::kRgb).encode();
  // IHDR's data starts after the signature (8), the length (4) and the type (4).
  for (int i = 0; i < 4; ++i) {
    // PNG numbers are big-endian: width at bytes 16 to 19, height at 20 to 23. 16384 (0x4000)
    // becomes 00 00 40 00.
    bytes[16 + i] = static_cast<char>(width >> (24 - 8 * i));
    bytes[20 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  // The CRC covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and is stored
  // right behind them at 12 + 17 = 29. With the old CRC, decode() could refuse the bytes for their
  // checksum and the size would go untested.
  std::uint32_t crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17));
  for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return bytes;
}

TEST(PngPicture, APictureThatDeclaresTooManyPixelsIsRefusedBeforeItIsAllocated) {
  // The first case is large in area (268,435,456 pixels). The second has only 20000 pixels, so it
  // must be refused for the length of one side. The third uses the largest side PNG permits.
  for (auto [width, height] : {std::pair{16384u, 16384u}, std::pair{20000u, 1u},
                               std::pair{1u, 0x7FFFFFFFu}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    EXPECT_THROW(PngImage::decode(pngDeclaring(width, height)), PngError);
  }
  // The control case: the same patching with an honest 1 x 1 size must decode, which shows that
  // the refusals above come from the declared size.
  EXPECT_EQ(1, PngImage::decode(pngDeclaring(1, 1)).width());
}

TEST(PngPicture, PaletteWithTransparentEntryBlendsToRgba) {
  PngImage p = paletteWithTransparentEntry();
  BlendPngImage(p, 127);
  EXPECT_EQ(PngImage::kRgbAlpha, p.colorType());
  EXPECT_EQ((PngColor{255, 0, 0}), p.color(0, 0));
  // An opaque palette entry takes the amount itself as its alpha, 127, where an opaque pixel of an
  // alpha channel is scaled to 128 (see the next test). The transparent entry stays at 0.
  EXPECT_EQ(127, p.alpha(0, 0));
  EXPECT_EQ(0, p.alpha(1, 0));
}

// The new alpha is alpha / 256 * (amount + 1). Amount 255 therefore changes nothing, and amount 0
// does not quite clear the pixel: 200 / 256 * 1 = 0.78 gives 1.
TEST(PngPicture, BlendScalesAlphaRoundingHalvesToEven) {
  struct Case {
    int alpha, amount, blended;
  };
  // 255 / 256 * 128 = 127.5 -> 128; 1 / 256 * 128 = 0.5 -> 0; 3 * 0.5 = 1.5 -> 2.
  const Case cases[] = {{255, 127, 128}, {1, 127, 0}, {3, 127, 2}, {255, 255, 255}, {200, 0, 1}};
  for (const Case& c : cases) {
    // Packs both inputs into one number for the failure message: alpha 255 with amount 127 shows
    // as 255127.
    SCOPED_TRACE(c.alpha * 1000 + c.amount);
    PngImage p(1, 1, PngImage::kRgbAlpha);
    p.setAlpha(0, 0, c.alpha);
    BlendPngImage(p, c.amount);
    EXPECT_EQ(c.blended, p.alpha(0, 0));
  }
  // An RGB picture gets an opaque alpha channel first.
  PngImage rgb(1, 1, PngImage::kRgb);
  BlendPngImage(rgb, 127);
  EXPECT_EQ(PngImage::kRgbAlpha, rgb.colorType());
  EXPECT_EQ(128, rgb.alpha(0, 0));
}

TEST(PngPicture, GrayMovesColoursTowardsGrey) {
  struct Case {
    PngColor in;
    int amount;
    PngColor out;
  };
  // In the last case 200 * 255 / 256 = 199.2 gives 199 and 100 * 255 / 256 = 99.6 gives 100, so
  // even amount 0 can shift a colour by one.
  const Case cases[] = {
      {{255, 255, 255}, 255, {255, 255, 255}},  // grey of white is white
      {{255, 0, 0}, 255, {76, 76, 76}},         // 76.5 rounds to the even 76
      {{0, 0, 255}, 255, {28, 28, 28}},
      {{200, 100, 0}, 0, {199, 100, 0}},  // no grey: the colour scaled by 255/256
  };
  for (const Case& c : cases) {
    PngImage p(1, 1, PngImage::kRgb);
    p.setColor(0, 0, c.in);
    GrayPngImage(p, c.amount);
    EXPECT_EQ(c.out, p.color(0, 0)) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
  }
  PngImage gray(1, 1, PngImage::kGray);
  gray.setColor(0, 0, {10, 10, 10});
  GrayPngImage(gray, 255);
  EXPECT_EQ((PngColor{10, 10, 10}), gray.color(0, 0));
  PngImage palette = paletteWithTransparentEntry();
  // A palette picture is greyed through its entries, so it keeps its type and its pixels keep
  // their indexes.
  GrayPngImage(palette, 255);
  EXPECT_EQ((PngColor{76, 76, 76}), palette.palette()[0]);
  EXPECT_EQ(PngImage::kPalette, palette.colorType());
}

TEST(PngPicture, ShadeWorksOnTheLuminanceScaleOf240) {
  EXPECT_EQ(240, ColorRGBToHLS({255, 255, 255}).l);
  EXPECT_EQ(0, ColorRGBToHLS({0, 0, 0}).l);
  struct Case {
    PngColor in;
    bool lighter;
    int amount;
    PngColor out;
  };
  // The amount is added to or taken from the luminance, which stays within 0..240. White goes from
  // 240 to 220, and 220 * 255 / 240 = 233.75 comes out as 233. Red has luminance 120: at 100 its
  // red is 212.5, given as 213, and at 140 the other two channels rise to 42.5, given as 43.
  const Case cases[] = {
      {{255, 255, 255}, false, 20, {233, 233, 233}},
      {{255, 255, 255}, true, 20, {255, 255, 255}},  // already at the top
      {{0, 0, 0}, false, 20, {0, 0, 0}},
      {{0, 0, 0}, true, 20, {21, 21, 21}},
      {{255, 0, 0}, false, 20, {213, 0, 0}},
      {{255, 0, 0}, true, 20, {255, 43, 43}},
  };
  for (const Case& c : cases) {
    PngImage p(1, 1, PngImage::kRgbAlpha);
    p.setColor(0, 0, c.in);
    p.setAlpha(0, 0, 99);
    ShadePngImage(p, c.lighter, c.amount);
    PngColor got = p.color(0, 0);
    EXPECT_EQ(c.out, got) << int(got.r) << "," << int(got.g) << "," << int(got.b);
    EXPECT_EQ(99, p.alpha(0, 0));
  }
}

TEST(PngPicture, HueLuminanceSaturationRoundTrip) {
  for (PngColor c : {PngColor{46, 110, 184}, PngColor{255, 128, 0}, PngColor{12, 200, 90},
                     PngColor{128, 128, 128}}) {
    PngColor back = ColorHLSToRGB(ColorRGBToHLS(c));
    // The 0..240 scale has fewer steps than the 256 levels of a channel, so a colour may come back
    // slightly off. The last colour is a grey, which has no hue to convert.
    EXPECT_NEAR(c.r, back.r, 2);
    EXPECT_NEAR(c.g, back.g, 2);
    EXPECT_NEAR(c.b, back.b, 2);
  }
}

TEST(PngPicture, DrawingWorksOnACopy) {
  PngImage p(1, 1, PngImage::kRgbAlpha);
  p.setColor(0, 0, {255, 0, 0});
  p.setAlpha(0, 0, 255);
  // Both bits are set, so blending takes alpha 255 to 128 and greying takes red to 76. The checks
  // below show that the source picture kept its red.
  PngImage drawn = DrawnPngImage(p, kPngBlend | kPngGray);
  EXPECT_EQ(128, drawn.alpha(0, 0));
  EXPECT_EQ((PngColor{76, 76, 76}), drawn.color(0, 0));
  EXPECT_EQ((PngColor{255, 0, 0}), p.color(0, 0));
  EXPECT_EQ(p, DrawnPngImage(p, 0));
  EXPECT_EQ((PngColor{213, 0, 0}), ShadedPngImage(p, false, 20).color(0, 0));
}

}  // namespace
}  // namespace setup::wizard
