/*
 * Turns a window into packed 8-bit RGB pixels, moves such pixels to and from PNG files, and
 * measures how far two pictures differ. The pieces share only the Image layout: three bytes a
 * pixel, rows without padding. Capture converts the toolkit's layout to it, and the PNG functions
 * ask libpng for the same.
 */
#include "platform/forms_fltk/screenshot.h"

#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_RGB_Image.H>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace platform::forms_fltk {

Image capture(Fl_Window& window) {
  Fl_Image_Surface surface(window.w(), window.h());
  surface.set_current();
  surface.draw(&window);
  std::unique_ptr<Fl_RGB_Image> drawn(surface.image());
  // Drawing goes to the current surface, so the display must be current again before this
  // offscreen one is destroyed.
  Fl_Display_Device::display_device()->set_current();
  Image image{drawn->w(), drawn->h(), {}};
  const int depth = drawn->d();
  // A line size of 0 means packed rows: 10 pixels of depth 3 take 30 bytes.
  const int line = drawn->ld() ? drawn->ld() : drawn->w() * depth;
  const auto* data = reinterpret_cast<const unsigned char*>(drawn->data()[0]);
  image.rgb.reserve(static_cast<std::size_t>(image.width) * image.height * 3);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const unsigned char* p = data + y * line + x * depth;
      // Grey images repeat their one value in all three channels; an alpha byte is skipped.
      for (int c = 0; c < 3; ++c) image.rgb.push_back(depth >= 3 ? p[c] : p[0]);
    }
  }
  return image;
}

void writePng(const Image& image, const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr)) {
    throw std::runtime_error("cannot write the picture " + path + ": " + png.message);
  }
}

Image readPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    throw std::runtime_error("cannot read the picture " + path + ": " + png.message);
  }
  // Set after the header is read, which fills in the file's own format, and before the buffer size
  // is computed from it.
  png.format = PNG_FORMAT_RGB;
  Image image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
    throw std::runtime_error("cannot read the picture " + path + ": " + png.message);
  }
  return image;
}

Difference compare(const Image& a, const Image& b, int tolerance) {
  if (a.width != b.width || a.height != b.height) {
    return {std::max(static_cast<long>(a.width) * a.height, static_cast<long>(b.width) * b.height),
            255};
  }
  Difference difference;
  for (std::size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
    int worst = 0;
    for (std::size_t c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(a.rgb[i + c] - b.rgb[i + c]));
    difference.largest = std::max(difference.largest, worst);
    // With (10,20,30) against (12,20,25) the worst channel is 5: counted at tolerance 4, not at 5.
    if (worst > tolerance) ++difference.pixels;
  }
  return difference;
}

}  // namespace platform::forms_fltk
