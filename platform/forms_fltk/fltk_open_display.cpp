// openDisplay() of a program linked with the FLTK renderer.
#include "platform/forms_fltk/fltk_display.h"

namespace platform::forms {

DisplayOpening openDisplay(loop::EventLoop& loop, DisplayOptions options) {
  forms_fltk::FltkOpening opened = forms_fltk::openFltkDisplay(loop, std::move(options));
  return {std::move(opened.display), std::move(opened.whyNot)};
}

}  // namespace platform::forms
