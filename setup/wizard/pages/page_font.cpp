/*
 * Turns the font and colour properties written in a page into the font, colours and back style the
 * controls are drawn with. applyFontAndColours sets one control and then those it holds; for a
 * page that means all of its controls. With a parent flag on, the parent's finished values are
 * copied, not its properties, so a parent has to be done before what sits on it. Values that
 * cannot be read fall back to a default or leave the present colour in place.
 */
#include "setup/wizard/pages/page_font.h"

#include <cmath>
#include <string>

#include "platform/forms/class_registry.h"
#include "platform/forms/controls.h"
#include "platform/text/casefold.h"
#include "setup/wizard/pictures/page_colors.h"

namespace setup::wizard {

namespace {

using platform::forms::Control;
using platform::forms::hasProperty;
using platform::forms::propertyText;

constexpr int kDesignPixelsPerInch = 96;

constexpr std::string_view kFontAndColourProperties[] = {
    "Color",      "ParentColor", "Font.Name",  "Font.Height", "Font.Size",
    "Font.Style", "Font.Color",  "ParentFont", "Transparent"};

/// What the control sits on: its container, else its page (none for the
/// page itself).
const Control* parentOf(const Control& control) {
  if (control.container()) return control.container();
  // The page counts as having no parent, so its own font and colour are used even where a parent
  // flag is on.
  if (&control == &control.form()) return nullptr;
  return &control.form();
}

bool flag(const Control& control, const char* property) {
  // Only the exact text "True" counts; any other value reads as off.
  return propertyText(control, property) == "True";
}

int pixelsPerInchOf(const Control& control) {
  try {
    int ppi = platform::forms::parseIntegerText(propertyText(control.form(), "PixelsPerInch"),
                                                "PixelsPerInch");
    // Zero, negative and unreadable values all give 96, so the division in pointsOfFontHeight
    // never meets a zero from here.
    return ppi > 0 ? ppi : kDesignPixelsPerInch;
  } catch (const platform::forms::PropertyError&) {
    return kDesignPixelsPerInch;
  }
}

/// "[fsBold,fsItalic]" holds "fsBold".
bool hasStyle(const std::string& set, std::string_view style) {
  std::string inner = set;
  // Without brackets and spaces, whole names between commas are compared, so part of a name never
  // matches. An empty set yields one empty name, which matches no style.
  std::erase_if(inner, [](char c) { return c == '[' || c == ']' || c == ' '; });
  std::size_t start = 0;
  while (start <= inner.size()) {
    std::size_t comma = inner.find(',', start);
    if (comma == std::string::npos) comma = inner.size();
    if (platform::text::equalsNoCaseAscii(std::string_view(inner).substr(start, comma - start),
                                          style))
      return true;
    // After the last name comma equals the size, so start passes the end and the loop stops.
    start = comma + 1;
  }
  return false;
}

platform::forms::Font ownFont(const Control& control) {
  platform::forms::Font font;
  font.name = propertyText(control, "Font.Name");
  try {
    int height =
        platform::forms::parseIntegerText(propertyText(control, "Font.Height"), "Font.Height");
    font.size = pointsOfFontHeight(height, pixelsPerInchOf(control));
  } catch (const platform::forms::PropertyError&) {
    // An unreadable height still gives a usable font, at 8 points.
    font.size = 8;
  }
  const std::string style = propertyText(control, "Font.Style");
  font.bold = hasStyle(style, "fsBold");
  font.italic = hasStyle(style, "fsItalic");
  font.underline = hasStyle(style, "fsUnderline");
  font.strikethrough = hasStyle(style, "fsStrikeOut");
  return font;
}

/// Push buttons and progress bars are drawn in the system's colours
/// whatever the page says (the class library publishes no colour of
/// theirs).
bool keepsSystemColours(const Control& control) {
  return dynamic_cast<const platform::forms::CommandButton*>(&control) ||
         dynamic_cast<const platform::forms::ProgressBar*>(&control);
}

void applyOwn(Control& control) {
  // A control without a published font is left entirely alone, its Color included.
  if (!hasProperty(control, "Font.Name")) return;
  const Control* parent = parentOf(control);
  if (parent && flag(control, "ParentFont")) {
    // ParentFont brings the parent's text colour along with the font.
    control.font() = parent->font();
    control.setForeColor(parent->foreColor());
  } else {
    control.font() = ownFont(control);
    if (auto fore = pageColorOf(propertyText(control, "Font.Color"))) control.setForeColor(*fore);
  }
  // Comes after the choice above so that the system's colour wins; the font chosen there is kept.
  if (keepsSystemColours(control)) control.setForeColor(platform::forms::kButtonText);
  if (!keepsSystemColours(control) && hasProperty(control, "Color")) {
    if (parent && flag(control, "ParentColor")) {
      // Copies the colour the parent has now, which may itself have come from further up.
      control.setBackColor(parent->backColor());
    } else if (auto back = pageColorOf(propertyText(control, "Color"))) {
      control.setBackColor(*back);
    }
  }
  if (auto* label = dynamic_cast<platform::forms::Label*>(&control);
      label && hasProperty(control, "Transparent")) {
    label->setBackStyle(flag(control, "Transparent") ? platform::forms::Label::kTransparent
                                                     : platform::forms::Label::kOpaque);
  }
}

bool holds(const Control& outer, const Control& inner) {
  // Starts at the inner control's container, so a control does not hold itself, and finds outer at
  // any depth.
  for (const Control* c = inner.container(); c; c = c->container()) {
    if (c == &outer) return true;
  }
  return false;
}

}  // namespace

bool isFontOrColourProperty(std::string_view property) {
  for (std::string_view name : kFontAndColourProperties) {
    if (platform::text::equalsNoCaseAscii(name, property)) return true;
  }
  return false;
}

// The result is rounded to quarter points: -11 at 96 pixels per inch is 11 * 72 / 96 = 8.25, and
// 11 gives the same. pixelsPerInch must not be 0.
double pointsOfFontHeight(int height, int pixelsPerInch) {
  // A negative height is the character height, a positive one the cell's,
  // whose internal leading the class library leaves out of the size too.
  return std::round(std::abs(height) * 72.0 / pixelsPerInch * 4) / 4;
}

// The result is negative for positive points, the form for a character height. 8 points at 96 is
// 10.67 pixels and gives -11; 8.25 points gives -11 as well.
int fontHeightOfPoints(double points, int pixelsPerInch) {
  return -static_cast<int>(std::lround(points * pixelsPerInch / 72.0));
}

void applyFontAndColours(Control& control) {
  applyOwn(control);
  platform::forms::Form& page = control.form();
  // A control directly on the page has no container, so holds would not find it; the page
  // therefore takes all its controls without asking.
  if (&control == &page) {
    for (Control* c : page.controls()) applyOwn(*c);
    return;
  }
  for (Control* c : page.controls()) {
    if (holds(control, *c)) applyOwn(*c);
  }
}

void applyPageFontsAndColours(platform::forms::Form& page) {
  applyFontAndColours(page);
}

}  // namespace setup::wizard
