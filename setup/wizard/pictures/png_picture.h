#pragma once
// `TPngImage` as the glass-look controls use it: a PNG picture with its
// colour type (0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB with
// alpha), its palette, its alpha channel kept apart from the colours, and
// its transparency by one colour. Read from and written to PNG bytes with
// libpng; 8 bits per sample in memory (fewer bits are widened on reading).
//
// The PNG effects (`BlendPngImage`, `GrayPngImage`, `ShadePngImage`) are pure
// functions of the pixels; the drawing ones work on a copy.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace setup::wizard {

struct PngColor {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const PngColor&) const = default;
};

/// A PNG that cannot be read or written.
class PngError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PngImage {
 public:
  enum ColorType : int { kGray = 0, kRgb = 2, kPalette = 3, kGrayAlpha = 4, kRgbAlpha = 6 };

  PngImage() = default;
  /// A picture of the colour type, every sample 0 (palette pictures get a
  /// palette of `paletteSize` black entries).
  PngImage(int width, int height, ColorType type, int paletteSize = 0);

  /// Reads PNG bytes; PngError when they are no PNG (or the PNG library,
  /// loaded at its first use, cannot be loaded: the error names it).
  static PngImage decode(std::string_view bytes);
  /// The picture as PNG bytes (8 bits per sample); PngError as decode().
  std::string encode() const;

  bool empty() const { return width_ == 0 || height_ == 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  ColorType colorType() const { return type_; }
  bool hasAlpha() const { return type_ == kGrayAlpha || type_ == kRgbAlpha; }

  /// A pixel's colour (a palette picture: its entry's colour).
  PngColor color(int x, int y) const;
  void setColor(int x, int y, PngColor c);
  /// A palette picture's entry of a pixel.
  int index(int x, int y) const;
  void setIndex(int x, int y, int entry);
  /// The alpha of a pixel: 255 without an alpha channel.
  int alpha(int x, int y) const;
  void setAlpha(int x, int y, int a);

  std::vector<PngColor>& palette() { return palette_; }
  const std::vector<PngColor>& palette() const { return palette_; }

  /// Transparency by one colour (tRNS): whether, and which colour.
  bool transparentByColor() const { return transparentByColor_; }
  PngColor transparentColor() const { return transparentColor_; }
  void setTransparentColor(PngColor c) {
    transparentByColor_ = true;
    transparentColor_ = c;
  }
  /// The pixel has the transparent colour (always false without one).
  bool isTransparentPixel(int x, int y) const;

  /// `CreateAlpha`: an RGB picture gets a fully opaque alpha channel and
  /// becomes RGB with alpha.
  void addAlphaChannel();

  bool operator==(const PngImage&) const = default;

 private:
  int channels() const;
  std::size_t at(int x, int y) const {
    return (static_cast<std::size_t>(y) * width_ + x) * channels();
  }

  int width_ = 0;
  int height_ = 0;
  ColorType type_ = kRgbAlpha;
  std::vector<std::uint8_t> samples_;  // grey, index, or blue-green-red
  std::vector<std::uint8_t> alpha_;    // one per pixel, types 4 and 6
  std::vector<PngColor> palette_;
  bool transparentByColor_ = false;
  PngColor transparentColor_;
};

/// Rounds to the nearest integer, halves to the even one.
int pngRoundHalfEven(double value);

/// `BlendPngImage`: translucent by `amount` (0..255).
void BlendPngImage(PngImage& picture, int amount);
/// `GrayPngImage`: towards grey by `amount`; 255 is fully grey.
void GrayPngImage(PngImage& picture, int amount);
/// `ShadePngImage`: the luminance lowered or raised by `amount`.
void ShadePngImage(PngImage& picture, bool lighter, int amount);

/// The class library's hue-luminance-saturation conversion, on its 0..240
/// scale.
inline constexpr int kHlsMax = 240;
struct HlsColor {
  int h = 0, l = 0, s = 0;
};
HlsColor ColorRGBToHLS(PngColor c);
PngColor ColorHLSToRGB(HlsColor c);

/// `DrawPngImage` options.
enum PngDrawOptions : int { kPngBlend = 1, kPngGray = 2 };
/// The picture `DrawPngImage` puts on the canvas: the picture itself with no
/// options, else a copy blended by 127 (bit 0) then made grey by 255
/// (bit 1).
PngImage DrawnPngImage(const PngImage& picture, int options);
/// The copies `DrawPngImageDarker` and `DrawPngImageLighter` draw.
PngImage ShadedPngImage(const PngImage& picture, bool lighter, int amount);

}  // namespace setup::wizard
