#pragma once
// A page's fonts and colours in the forms model: what the page file says of
// a control's `Font` (name, height or size, style, colour), its `Color`,
// `ParentFont`, `ParentColor` and a label's `Transparent` becomes the
// control's font, fore and back colour and back style, which every view and
// the terminal read. With `ParentFont` (`ParentColor`) on, a control takes
// the font (colour) of its container, or of its page when it sits on the
// page; setting a font or colour property turns the parent flag off, as the
// class library does. Push buttons and progress bars keep the system's
// faces. Main thread only.

#include <string_view>

#include "platform/forms/control.h"
#include "platform/forms/form.h"

namespace setup::wizard {

/// The names of the published properties that make a control's font and
/// colours.
bool isFontOrColourProperty(std::string_view property);

/// The control's font and colours from its published properties (and its
/// parent's), then those of every control it holds.
void applyFontAndColours(platform::forms::Control& control);

/// The same for the whole page: the page first, then its controls in order.
void applyPageFontsAndColours(platform::forms::Form& page);

/// A font's height in pixels (`Font.Height`, negative for the character
/// height) as points at `pixelsPerInch`, and back.
double pointsOfFontHeight(int height, int pixelsPerInch);
int fontHeightOfPoints(double points, int pixelsPerInch);

}  // namespace setup::wizard
