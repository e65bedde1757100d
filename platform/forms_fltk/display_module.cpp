// The entry of the window renderer's module (display_module.h).
#include "platform/forms_fltk/display_module.h"

#include <type_traits>
#include <utility>

#include "platform/forms_fltk/fltk_display.h"

extern "C" void kvOpenDisplay(platform::loop::EventLoop* loop,
                              platform::forms::DisplayOptions* options,
                              platform::forms::DisplayOpening* out) {
  platform::forms_fltk::FltkOpening opened =
      platform::forms_fltk::openFltkDisplay(*loop, std::move(*options));
  *out = {std::move(opened.display), std::move(opened.whyNot)};
}

// The declared type and the definition must not drift apart.
static_assert(std::is_same_v<platform::forms::DisplayModuleEntry, decltype(&kvOpenDisplay)>);
