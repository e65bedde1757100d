#pragma once
// Pictures of windows, for the screenshot tests: a window drawn offscreen
// (so that no other window can cover it), PNG files, and a comparison that
// tolerates the small differences of font smoothing.

#include <FL/Fl_Window.H>

#include <string>
#include <vector>

namespace platform::forms_fltk {

/// 8-bit RGB pixels, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

/// The window's client area as drawn now.
Image capture(Fl_Window& window);

/// Throw std::runtime_error naming the file when it cannot be written or
/// read (or is no PNG).
void writePng(const Image& image, const std::string& path);
Image readPng(const std::string& path);

/// How two pictures differ: pixels with a channel further apart than the
/// tolerance, and the largest channel difference (images of different
/// sizes differ in every pixel).
struct Difference {
  long pixels = 0;
  int largest = 0;
};
Difference compare(const Image& a, const Image& b, int tolerance);

}  // namespace platform::forms_fltk
