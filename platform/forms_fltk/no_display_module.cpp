// The entry of the window renderer's module in a build without a window
// toolkit (display_module.h): there is no display.
#include "platform/forms_fltk/display_module.h"

extern "C" void kvOpenDisplay(platform::loop::EventLoop* /*loop*/,
                              platform::forms::DisplayOptions* /*options*/,
                              platform::forms::DisplayOpening* out) {
  *out = {nullptr, "this build has no window toolkit (FLTK 1.3 was not found)"};
}
