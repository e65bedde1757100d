// The display of a build without a window toolkit: there is none.
#include "platform/forms_fltk/display.h"

namespace platform::forms {

DisplayOpening openDisplay(loop::EventLoop& /*loop*/, DisplayOptions /*options*/) {
  return {nullptr, "this build has no window toolkit (FLTK 1.3 was not found)"};
}

}  // namespace platform::forms
