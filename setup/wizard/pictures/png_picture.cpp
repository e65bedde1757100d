/*
 * Converts PNG bytes to an editable picture and back through libpng, and applies colour and
 * opacity effects to such pictures. Decoding first fills a plain buffer of interleaved rows, then
 * splits it into colour samples and a separate alpha plane; encoding joins the two again. Samples
 * take 8 bits in memory, and true-colour ones lie blue first. A libpng error leaves the library by
 * longjmp and reaches the caller as a PngError, so objects with destructors have to exist before
 * the setjmp.
 */
#include "setup/wizard/pictures/png_picture.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "setup/wizard/pictures/png_library.h"

namespace setup::wizard {

namespace {

// A view of the caller's bytes and the read position, which stays at or below their size.
struct PngReadSource {
  std::string_view bytes;
  std::size_t at = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngReadSource*>(pngLibrary().get_io_ptr(png));
  // Comparing with what remains cannot wrap, as the position never passes the end. The error call
  // does not return, so a short read never reaches the copy.
  if (source->bytes.size() - source->at < length) pngLibrary().error(png, "the picture ends early");
  std::memcpy(out, source->bytes.data() + source->at, length);
  source->at += length;
}

void writeToMemory(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(pngLibrary().get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}

// Nothing is buffered here, but the function is still needed: given a null one, libpng may fall
// back to a flush that treats the io pointer as a FILE.
void flushMemory(png_structp) {}

/// Where a libpng error message is kept for the exception.
void keepPngError(png_structp png, png_const_charp message) {
  // The text is copied before the jump, because the message may live in a stack frame that the
  // jump discards.
  auto* kept = static_cast<std::string*>(pngLibrary().get_error_ptr(png));
  if (kept) *kept = message;
  pngLibrary().longjmp(png, 1);
}

void ignorePngWarning(png_structp, png_const_charp) {}

/// Loads the library: PngError naming it when it cannot be loaded.
void requirePngLibrary() {
  // Once this has succeeded the library stays loaded, so the pngLibrary() calls made between
  // setjmp and longjmp do not have to load anything.
  try {
    pngLibrary();
  } catch (const std::runtime_error& e) {
    throw PngError(e.what());
  }
}

/// Everything a read produces, filled inside the libpng calls (no object
/// with a destructor is created between setjmp and longjmp).
struct DecodedPng {
  png_uint_32 width = 0, height = 0;
  int colorType = 0;
  // Interleaved pixels, top row first, after libpng's conversions to 8 bits and blue-first order.
  std::vector<std::uint8_t> rows;
  std::vector<PngColor> palette;
  std::vector<std::uint8_t> paletteAlpha;
  bool hasTransparentColor = false;
  PngColor transparentColor;
};

/// The largest picture read: larger ones are refused before anything is
/// allocated for them (a few bytes can declare a picture of gigabytes).
constexpr png_uint_32 kLargestSide = 16384;
// Caps the area separately from the sides: 16384 by 1024 is just allowed, 16384 by 1025 is not.
constexpr std::uint64_t kMostPixels = 16 * 1024 * 1024;

// Returns false with the reason in error, which keeps the caller's preset text when libpng gives
// none. Each way out after creation destroys the libpng structs.
bool readPng(std::string_view bytes, DecodedPng& out, std::string& error) {
  png_structp png = pngLibrary().create_read_struct(PNG_LIBPNG_VER_STRING, &error, keepPngError,
                                                    ignorePngWarning);
  if (!png) return false;
  png_infop info = pngLibrary().create_info_struct(png);
  PngReadSource source{bytes};
  std::vector<png_bytep> rowPointers;
  // The source and the row pointers are declared above so that a jump skips no destructor. png and
  // info are not changed after the setjmp, so their values still hold when it returns again.
  if (!info || setjmp(*pngLibrary().set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
    pngLibrary().destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  pngLibrary().set_read_fn(png, &source, readFromMemory);
  // Makes read_info itself fail on an oversized header, before any pixel memory is reserved.
  pngLibrary().set_user_limits(png, kLargestSide, kLargestSide);
  pngLibrary().read_info(png, info);
  int bitDepth = pngLibrary().get_bit_depth(png, info);
  out.colorType = pngLibrary().get_color_type(png, info);
  // The conversions asked for from here on leave one byte per sample. Small grey values are scaled
  // up to 0 to 255, while small palette indices are only unpacked, since scaling would point them
  // at other entries.
  if (bitDepth == 16) pngLibrary().set_strip_16(png);
  if (out.colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
    pngLibrary().set_expand_gray_1_2_4_to_8(png);
  if (out.colorType == PNG_COLOR_TYPE_PALETTE && bitDepth < 8) pngLibrary().set_packing(png);
  if (out.colorType == PNG_COLOR_TYPE_RGB || out.colorType == PNG_COLOR_TYPE_RGB_ALPHA)
    pngLibrary().set_bgr(png);
  // The entries belong to libpng and go with its structs, so they are copied out.
  if (pngLibrary().get_valid(png, info, PNG_INFO_PLTE)) {
    png_colorp entries = nullptr;
    int count = 0;
    pngLibrary().get_PLTE(png, info, &entries, &count);
    for (int i = 0; i < count; ++i)
      out.palette.push_back({entries[i].red, entries[i].green, entries[i].blue});
  }
  if (pngLibrary().get_valid(png, info, PNG_INFO_tRNS)) {
    png_bytep alphas = nullptr;
    int count = 0;
    png_color_16p color = nullptr;
    pngLibrary().get_tRNS(png, info, &alphas, &count, &color);
    // For a palette the chunk holds one opacity per entry, possibly fewer than there are entries;
    // for grey and RGB it names a single colour.
    if (out.colorType == PNG_COLOR_TYPE_PALETTE) {
      out.paletteAlpha.assign(alphas, alphas + count);
    } else if (color) {
      out.hasTransparentColor = true;
      // The chunk keeps the file's bit depth, so the colour must be reduced like the pixels or it
      // would match none of them. A 16-bit 0x1234 becomes 0x12, and a 4-bit grey of 5 becomes 5 *
      // 255 / 15 = 85.
      int shift = bitDepth == 16 ? 8 : 0;
      if (out.colorType == PNG_COLOR_TYPE_GRAY) {
        int grey = color->gray >> shift;
        if (bitDepth < 8) grey = grey * 255 / ((1 << bitDepth) - 1);
        out.transparentColor = {static_cast<std::uint8_t>(grey), static_cast<std::uint8_t>(grey),
                                static_cast<std::uint8_t>(grey)};
      } else {
        out.transparentColor = {static_cast<std::uint8_t>(color->red >> shift),
                                static_cast<std::uint8_t>(color->green >> shift),
                                static_cast<std::uint8_t>(color->blue >> shift)};
      }
    }
  }
  // Must come after the conversions are requested and before the row size is asked for, which
  // otherwise would describe the file's own layout.
  pngLibrary().read_update_info(png, info);
  out.width = pngLibrary().get_image_width(png, info);
  out.height = pngLibrary().get_image_height(png, info);
  // Multiplied in 64 bits so the product cannot wrap. This is not a libpng error, so no jump
  // happens and the structs are destroyed here.
  if (static_cast<std::uint64_t>(out.width) * out.height > kMostPixels) {
    error = "the picture is too large";
    pngLibrary().destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  std::size_t rowBytes = pngLibrary().get_rowbytes(png, info);
  out.rows.resize(rowBytes * out.height);
  rowPointers.resize(out.height);
  for (png_uint_32 y = 0; y < out.height; ++y) rowPointers[y] = out.rows.data() + y * rowBytes;
  pngLibrary().read_image(png, rowPointers.data());
  // Reads on to the end chunk, so a file cut off after its pixels is refused as well.
  pngLibrary().read_end(png, nullptr);
  pngLibrary().destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

// Rounds ties to the even neighbour, 2.5 to 2 and 3.5 to 4. nearbyint follows the thread's
// rounding mode, so that is set for the call and then put back.
int pngRoundHalfEven(double value) {
  int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  double rounded = std::nearbyint(value);
  std::fesetround(saved);
  return static_cast<int>(rounded);
}

// The type has to be set before the body runs, because channels() and hasAlpha() depend on it.
// Pixels start as zero samples, and an alpha plane starts fully transparent.
PngImage::PngImage(int width, int height, ColorType type, int paletteSize)
    : width_(width), height_(height), type_(type) {
  samples_.assign(static_cast<std::size_t>(width) * height * channels(), 0);
  if (hasAlpha()) alpha_.assign(static_cast<std::size_t>(width) * height, 0);
  if (type == kPalette) palette_.assign(paletteSize, PngColor{});
}

// Counts colour samples only; alpha has its own plane and is not included.
int PngImage::channels() const {
  return type_ == kRgb || type_ == kRgbAlpha ? 3 : 1;
}

PngImage PngImage::decode(std::string_view bytes) {
  requirePngLibrary();
  if (bytes.size() < 8 ||
      pngLibrary().sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
    throw PngError("not a PNG picture");
  DecodedPng d;
  std::string error = "the picture cannot be read";
  if (!readPng(bytes, d, error)) throw PngError(error);
  if (d.width > kLargestSide || d.height > kLargestSide) throw PngError("the picture is too large");
  // The cast relies on ColorType using libpng's own colour type numbers, as encode does when it
  // passes the type to set_IHDR.
  PngImage p(static_cast<int>(d.width), static_cast<int>(d.height),
             static_cast<ColorType>(d.colorType));
  p.palette_ = d.palette;
  std::size_t pixels = static_cast<std::size_t>(d.width) * d.height;
  int stored = p.channels();
  // Bytes per pixel in the decoded rows. With RGB and alpha, 3 are stored and 4 read, so pixel 2
  // starts at byte 8 of the rows and sample 6 of the picture, and its alpha is byte 11.
  int read = stored + (p.hasAlpha() ? 1 : 0);
  for (std::size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < stored; ++c) p.samples_[i * stored + c] = d.rows[i * read + c];
    if (p.hasAlpha()) p.alpha_[i] = d.rows[i * read + stored];
  }
  if (d.hasTransparentColor) p.setTransparentColor(d.transparentColor);
  // A palette entry with no opacity at all is the palette's transparent
  // colour; partial opacities are not kept.
  for (std::size_t i = 0; i < d.paletteAlpha.size() && i < d.palette.size(); ++i) {
    if (d.paletteAlpha[i] == 0) {
      p.setTransparentColor(d.palette[i]);
      break;
    }
  }
  return p;
}

// Reverses decode: interleaves samples and alpha, then lets libpng append to a string. An empty
// picture is refused before libpng is involved.
std::string PngImage::encode() const {
  std::string out;
  if (empty()) throw PngError("an empty picture has no PNG form");
  requirePngLibrary();
  std::string error = "the picture cannot be written";
  png_structp png = pngLibrary().create_write_struct(PNG_LIBPNG_VER_STRING, &error, keepPngError,
                                                     ignorePngWarning);
  if (!png) throw PngError(error);
  png_infop info = pngLibrary().create_info_struct(png);
  int stored = channels();
  int written = stored + (hasAlpha() ? 1 : 0);
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(width_) * height_ * written);
  for (std::size_t i = 0; i < static_cast<std::size_t>(width_) * height_; ++i) {
    for (int c = 0; c < stored; ++c) rows[i * written + c] = samples_[i * stored + c];
    if (hasAlpha()) rows[i * written + stored] = alpha_[i];
  }
  // These containers are all built before the setjmp, so a jump back skips no destructor and the
  // throw that follows it releases them normally.
  std::vector<png_bytep> rowPointers(height_);
  for (int y = 0; y < height_; ++y)
    rowPointers[y] = rows.data() + static_cast<std::size_t>(y) * width_ * written;
  std::vector<png_color> entries;
  for (const PngColor& c : palette_) entries.push_back({c.r, c.g, c.b});
  std::vector<png_byte> paletteAlpha;
  png_color_16 trans{};
  if (!info || setjmp(*pngLibrary().set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
    pngLibrary().destroy_write_struct(&png, info ? &info : nullptr);
    throw PngError(error);
  }
  pngLibrary().set_write_fn(png, &out, writeToMemory, flushMemory);
  // The depth is 8 for each colour type, whatever depth a decoded file had.
  pngLibrary().set_IHDR(png, info, width_, height_, 8, type_, PNG_INTERLACE_NONE,
                        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (type_ == kPalette) {
    pngLibrary().set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
    if (transparentByColor_) {
      for (std::size_t i = 0; i < palette_.size(); ++i) {
        // Entries after the list count as opaque, so it stops at the first match: a transparent
        // entry 2 writes 255, 255, 0. If no entry matches, the whole palette is written as opaque.
        paletteAlpha.push_back(palette_[i] == transparentColor_ ? 0 : 255);
        if (palette_[i] == transparentColor_) break;
      }
      pngLibrary().set_tRNS(png, info, paletteAlpha.data(), static_cast<int>(paletteAlpha.size()),
                            nullptr);
    }
  } else if (transparentByColor_ && !hasAlpha()) {
    trans.red = transparentColor_.r;
    trans.green = transparentColor_.g;
    trans.blue = transparentColor_.b;
    // Grey pictures use this field and RGB ones the three above, so filling all four serves both.
    trans.gray = transparentColor_.r;
    pngLibrary().set_tRNS(png, info, nullptr, 0, &trans);
  }
  pngLibrary().write_info(png, info);
  // Affects only the pixel rows, which are blue first in memory; the palette and transparent
  // colour were already given by channel name.
  if (type_ == kRgb || type_ == kRgbAlpha) pngLibrary().set_bgr(png);
  pngLibrary().write_image(png, rowPointers.data());
  pngLibrary().write_end(png, nullptr);
  pngLibrary().destroy_write_struct(&png, &info);
  return out;
}

PngColor PngImage::color(int x, int y) const {
  std::size_t i = at(x, y);
  switch (type_) {
    case kGray:
    case kGrayAlpha:
      return {samples_[i], samples_[i], samples_[i]};
    case kPalette: {
      std::size_t entry = samples_[i];
      // An index past the palette gives a default colour instead of reading beyond its end.
      return entry < palette_.size() ? palette_[entry] : PngColor{};
    }
    default:
      return {samples_[i + 2], samples_[i + 1], samples_[i]};
  }
}

// A grey picture takes the red part alone, so the colour passed should already be grey. A palette
// picture ignores the call; its pixels change through setIndex.
void PngImage::setColor(int x, int y, PngColor c) {
  std::size_t i = at(x, y);
  if (type_ == kRgb || type_ == kRgbAlpha) {
    samples_[i] = c.b;
    samples_[i + 1] = c.g;
    samples_[i + 2] = c.r;
  } else if (type_ != kPalette) {
    samples_[i] = c.r;
  }
}

int PngImage::index(int x, int y) const {
  return type_ == kPalette ? samples_[at(x, y)] : 0;
}

// Keeps the low 8 bits and does not compare the entry with the palette size; color() copes with
// one that is too high.
void PngImage::setIndex(int x, int y, int entry) {
  if (type_ == kPalette) samples_[at(x, y)] = static_cast<std::uint8_t>(entry);
}

// Indexed by pixel, unlike the samples, where an RGB pixel takes three places. Pictures without
// alpha report 255.
int PngImage::alpha(int x, int y) const {
  return hasAlpha() ? alpha_[static_cast<std::size_t>(y) * width_ + x] : 255;
}

void PngImage::setAlpha(int x, int y, int a) {
  if (hasAlpha()) alpha_[static_cast<std::size_t>(y) * width_ + x] = static_cast<std::uint8_t>(a);
}

// Compares colours rather than palette indices, so two entries of the same colour are both
// transparent.
bool PngImage::isTransparentPixel(int x, int y) const {
  return transparentByColor_ && color(x, y) == transparentColor_;
}

// Existing samples stay where they are, as alpha is a separate plane. Types other than RGB are
// left alone, which is why BlendPngImage rebuilds grey and palette pictures.
void PngImage::addAlphaChannel() {
  if (type_ != kRgb) return;
  type_ = kRgbAlpha;
  alpha_.assign(static_cast<std::size_t>(width_) * height_, 255);
}

// ---- Effects ----

void BlendPngImage(PngImage& picture, int amount) {
  if (picture.empty()) return;
  bool byColor = picture.transparentByColor();
  if (!picture.hasAlpha()) {
    if (picture.colorType() == PngImage::kGray || picture.colorType() == PngImage::kPalette) {
      PngImage rebuilt(picture.width(), picture.height(), PngImage::kRgbAlpha);
      for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
          rebuilt.setColor(x, y, picture.color(x, y));
          // Transparency by colour turns into alpha 0 here, since the rebuilt picture is not given
          // the transparent colour.
          rebuilt.setAlpha(x, y, byColor && picture.isTransparentPixel(x, y) ? 0 : amount);
        }
      }
      picture = std::move(rebuilt);
      return;
    }
    picture.addAlphaChannel();
  }
  // Scales the present opacity: with amount 127 an opaque pixel becomes 255 / 256 * 128 = 127.5,
  // rounded to 128, and amount 255 leaves alpha unchanged.
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (byColor && picture.isTransparentPixel(x, y))
        picture.setAlpha(x, y, 0);
      else
        picture.setAlpha(x, y, pngRoundHalfEven(picture.alpha(x, y) / 256.0 * (amount + 1)));
    }
  }
}

namespace {

// Mixes a colour with its weighted grey. At amount 255 the colour's own share is zero: pure red
// has grey 76 and becomes 76, 76, 76.
PngColor grayColor(PngColor c, int amount) {
  int grey = std::clamp(pngRoundHalfEven(c.r * 0.3 + c.g * 0.59 + c.b * 0.11), 0, 255);
  auto mix = [&](int v) {
    return static_cast<std::uint8_t>(std::clamp(pngRoundHalfEven(v / 256.0 * (255 - amount)) +
                                                    pngRoundHalfEven(grey / 256.0 * (amount + 1)),
                                                0, 255));
  };
  return {mix(c.r), mix(c.g), mix(c.b)};
}

// Moves only the lightness, stopping at either end of its range; hue and saturation go back
// unchanged into the conversion.
PngColor shadeColor(PngColor c, bool lighter, int amount) {
  HlsColor hls = ColorRGBToHLS(c);
  hls.l = lighter ? std::min(hls.l + amount, kHlsMax) : std::max(hls.l - amount, 0);
  return ColorHLSToRGB(hls);
}

/// Changes every colour of the picture: its palette's entries, or its
/// pixels. Grey pictures stay as they are.
template <class Change>
void changeColors(PngImage& picture, Change change) {
  if (picture.colorType() == PngImage::kGray || picture.colorType() == PngImage::kGrayAlpha) return;
  if (picture.colorType() == PngImage::kPalette) {
    // Changing an entry recolours each pixel that uses it, so the indices need no visit.
    for (PngColor& entry : picture.palette()) entry = change(entry);
    return;
  }
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setColor(x, y, change(picture.color(x, y)));
  }
}

// Gives one channel's level on the hue circle: rising from n1 to n2 over the first sixth, n2 up to
// the half, falling until two thirds, then n1. The wrap is needed because callers add or subtract
// a third. Adding kHlsMax / 12, half the divisor, rounds the division.
int hueToRgb(int n1, int n2, int hue) {
  if (hue < 0) hue += kHlsMax;
  if (hue > kHlsMax) hue -= kHlsMax;
  if (hue < kHlsMax / 6) return n1 + (((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6));
  if (hue < kHlsMax / 2) return n2;
  if (hue < kHlsMax * 2 / 3)
    return n1 + (((n2 - n1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6));
  return n1;
}

}  // namespace

void GrayPngImage(PngImage& picture, int amount) {
  changeColors(picture, [amount](PngColor c) { return grayColor(c, amount); });
}

void ShadePngImage(PngImage& picture, bool lighter, int amount) {
  changeColors(picture, [lighter, amount](PngColor c) { return shadeColor(c, lighter, amount); });
}

HlsColor ColorRGBToHLS(PngColor c) {
  constexpr int kRgbMax = 255;
  int r = c.r, g = c.g, b = c.b;
  int cMax = std::max({r, g, b});
  int cMin = std::min({r, g, b});
  HlsColor out;
  out.l = ((cMax + cMin) * kHlsMax + kRgbMax) / (2 * kRgbMax);
  // Leaving here for greys also keeps the hue divisions below from dividing by zero.
  if (cMax == cMin) {
    out.s = 0;
    out.h = kHlsMax * 2 / 3;  // undefined hue
    return out;
  }
  if (out.l <= kHlsMax / 2)
    out.s = ((cMax - cMin) * kHlsMax + (cMax + cMin) / 2) / (cMax + cMin);
  else
    out.s =
        ((cMax - cMin) * kHlsMax + (2 * kRgbMax - cMax - cMin) / 2) / (2 * kRgbMax - cMax - cMin);
  // Each delta is the channel's distance from the largest one, in sixths of the circle. The
  // largest channel picks the base: red 0, green a third, blue two thirds.
  int rDelta = ((cMax - r) * (kHlsMax / 6) + (cMax - cMin) / 2) / (cMax - cMin);
  int gDelta = ((cMax - g) * (kHlsMax / 6) + (cMax - cMin) / 2) / (cMax - cMin);
  int bDelta = ((cMax - b) * (kHlsMax / 6) + (cMax - cMin) / 2) / (cMax - cMin);
  if (r == cMax)
    out.h = bDelta - gDelta;
  else if (g == cMax)
    out.h = kHlsMax / 3 + rDelta - bDelta;
  else
    out.h = 2 * kHlsMax / 3 + gDelta - rDelta;
  // Hues between blue and red come out negative: magenta gives minus a sixth, which wraps to five
  // sixths.
  if (out.h < 0) out.h += kHlsMax;
  if (out.h > kHlsMax) out.h -= kHlsMax;
  return out;
}

PngColor ColorHLSToRGB(HlsColor c) {
  constexpr int kRgbMax = 255;
  auto byte = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
  if (c.s == 0) {
    std::uint8_t v = byte(c.l * kRgbMax / kHlsMax);
    return {v, v, v};
  }
  // magic2 is the highest channel level and magic1 the lowest, placed so that their mean is the
  // lightness.
  int magic2 = c.l <= kHlsMax / 2 ? (c.l * (kHlsMax + c.s) + kHlsMax / 2) / kHlsMax
                                  : c.l + c.s - ((c.l * c.s) + kHlsMax / 2) / kHlsMax;
  int magic1 = 2 * c.l - magic2;
  auto channel = [&](int hue) {
    return byte((hueToRgb(magic1, magic2, hue) * kRgbMax + kHlsMax / 2) / kHlsMax);
  };
  // The three channels read the same curve, red a third of the circle ahead and blue a third
  // behind.
  return {channel(c.h + kHlsMax / 3), channel(c.h), channel(c.h - kHlsMax / 3)};
}

PngImage DrawnPngImage(const PngImage& picture, int options) {
  PngImage copy = picture;
  // Blending goes first because it finds transparent pixels by their colour, which greying would
  // already have changed. Greying leaves the alpha alone, and with neither option the result is a
  // plain copy.
  if (options & kPngBlend) BlendPngImage(copy, 127);
  if (options & kPngGray) GrayPngImage(copy, 255);
  return copy;
}

PngImage ShadedPngImage(const PngImage& picture, bool lighter, int amount) {
  PngImage copy = picture;
  ShadePngImage(copy, lighter, amount);
  return copy;
}

}  // namespace setup::wizard
