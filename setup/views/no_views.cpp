// Without the FLTK renderer there is no window to draw a page in: nothing
// to register.
#include "setup/views/setup_views.h"

namespace setup::views {

void registerSetupViews() {}

}  // namespace setup::views
