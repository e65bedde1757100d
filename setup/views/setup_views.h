#pragma once
// The views of setup's own page classes for the window renderer
// (platform/forms_fltk): glass-look buttons and picture buttons, PNG
// images, glow labels, the feature tree, progress bars and gauges, the HTML
// viewer, panels, bevels and the movie frame. Pages are laid out in the
// designer's pixels for the page's PixelsPerInch; they are drawn at the
// screen's DPI of the dialog runtime.
//
// Loop thread, once before the display shows a page (again: nothing more).
// Without the FLTK renderer it registers nothing.

namespace setup::views {

void registerSetupViews();

}  // namespace setup::views
