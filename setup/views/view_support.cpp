#include "setup/views/view_support.h"

// The project's headers before FLTK's: the X headers under fl_draw.H define
// None, False and Status as macros.
#include "platform/forms/class_registry.h"
#include "platform/forms/form.h"
#include "platform/forms_fltk/look.h"
#include "platform/text/casefold.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace setup::views {

using platform::forms::Color;

Color backdropOf(const platform::forms::Control& control) {
  // The control's own colour does not count: the controls drawn with a
  // backdrop (pictures, glass-look buttons) are transparent.
  const platform::forms::Control* under = control.container();
  return under ? under->backColor() : control.form().backColor();
}

std::unique_ptr<Fl_RGB_Image> imageOver(const wizard::PngImage& picture, Color backdrop) {
  if (picture.empty()) return nullptr;
  const int w = picture.width();
  const int h = picture.height();
  const platform::forms_fltk::Rgb back = platform::forms_fltk::rgbOf(backdrop);
  const int backRgb[3] = {back.red, back.green, back.blue};
  auto* pixels = new uchar[static_cast<std::size_t>(w) * h * 3];
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const wizard::PngColor c = picture.color(x, y);
      const int alpha = picture.isTransparentPixel(x, y) ? 0 : picture.alpha(x, y);
      const int own[3] = {c.r, c.g, c.b};
      uchar* out = pixels + (static_cast<std::size_t>(y) * w + x) * 3;
      for (int i = 0; i < 3; ++i)
        out[i] = static_cast<uchar>((own[i] * alpha + backRgb[i] * (255 - alpha) + 127) / 255);
    }
  }
  auto image = std::make_unique<Fl_RGB_Image>(pixels, w, h, 3);
  image->alloc_array = 1;  // the image frees the pixels
  return image;
}

}  // namespace setup::views
