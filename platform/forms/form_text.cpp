/*
 * Turns a form into lines of text by walking its controls twice. The first pass drops menus,
 * controls not shown and those outside the form, then asks the caller's describer and falls back
 * on lineOf(), which chooses the wording by the control's type. The second pass writes the menus
 * as an indented tree. An empty string means "no line" throughout, and the callers, not lineOf(),
 * add the closing line break.
 */
#include "platform/forms/form_text.h"

#include <algorithm>
#include <cstdio>

#include "platform/forms/controls.h"
#include "platform/forms/list_controls.h"
#include "platform/text/lines.h"

namespace platform::forms {

namespace {

struct NamedColor {
  Color color;
  const char* name;
};

// Matched exactly: a shade one step away from an entry is written in hexadecimal.
constexpr NamedColor kNamedColors[] = {
    {rgb(224, 224, 224), "grey"},  {rgb(0, 255, 0), "green"}, {rgb(255, 0, 0), "red"},
    {rgb(255, 255, 0), "yellow"},  {rgb(0, 0, 0), "black"},   {rgb(255, 255, 255), "white"},
    {rgb(0, 0, 128), "dark blue"},
};

std::string quoted(const std::string& text) {
  return "\"" + platform::text::escapedControls(text) + "\"";
}

/// The control's place on the form, in twips.
struct Place {
  int left;
  int top;
};
// A control's position is relative to its container, so the offsets are summed up the chain. A
// label at (120, 300) in a frame at (0, 3960) lies at (120, 4260). The walk ends at a menu, which
// adds no offset.
Place placeOf(const Control& control) {
  Place place{control.left(), control.top()};
  for (const Control* c = control.container(); c && !dynamic_cast<const MenuItem*>(c);
       c = c->container()) {
    place.left += c->left();
    place.top += c->top();
  }
  return place;
}

// True if some part overlaps the form; touching an edge is not enough. With a height of 5205, a
// control at top 5760 is out.
bool withinForm(const Control& control, const Form& form) {
  const Place place = placeOf(control);
  return place.left < form.width() && place.top < form.height() &&
         place.left + control.width() > 0 && place.top + control.height() > 0;
}

/// A control whose frame or parent menu is disabled is disabled too.
std::string stateOf(const Control& control) {
  for (const Control* c = &control; c; c = c->container()) {
    if (!c->enabled()) return " (disabled)";
  }
  return "";
}

std::string lineOf(const Control& control, int listLines) {
  const std::string name = control.displayName() + ":";
  if (const auto* shape = dynamic_cast<const Shape*>(&control)) {
    // A shape in its default colours is a decoration, not a lamp.
    if (shape->fillStyle() == Shape::kSolid) return name + " " + colorName(shape->fillColor());
    return isSystemColor(shape->borderColor())
               ? std::string()
               : name + " outline " + colorName(shape->borderColor());
  }
  if (const auto* picture = dynamic_cast<const PictureBox*>(&control)) {
    return isSystemColor(picture->backColor()) ? std::string()
                                               : name + " " + colorName(picture->backColor());
  }
  if (dynamic_cast<const CommandButton*>(&control)) {
    return name + " [" + control.caption() + "]" + stateOf(control);
  }
  if (const auto* check = dynamic_cast<const CheckBox*>(&control)) {
    return name + (check->isChecked() ? " [x] " : " [ ] ") + quoted(control.caption()) +
           stateOf(control);
  }
  if (const auto* option = dynamic_cast<const OptionButton*>(&control)) {
    return name + (option->value() ? " (o) " : " ( ) ") + quoted(control.caption()) +
           stateOf(control);
  }
  if (const auto* text = dynamic_cast<const TextBox*>(&control)) {
    // The mask has as many stars as the text has characters: it hides the password but shows its
    // length.
    return name + " " +
           quoted(text->passwordChar() ? std::string(text->text().size(), '*') : text->text());
  }
  // Tested before the general list below, so a combo box gives its text and not its items.
  if (const auto* combo = dynamic_cast<const ComboBox*>(&control)) {
    return name + " " + quoted(combo->text());
  }
  if (const auto* list = dynamic_cast<const ListControl*>(&control)) {
    std::string out = name;
    const auto* box = dynamic_cast<const ListBox*>(&control);
    const bool ticks = box && box->style() == ListBox::kCheckBoxes;
    // Starts at the last listLines items: 3 items with a limit of 2 start at index 1. The max()
    // covers shorter lists, whose difference would be negative. Each item brings its own leading
    // line break, so the result ends without one.
    for (int i = std::max(0, list->listCount() - listLines); i < list->listCount(); ++i) {
      out += "\n  " + std::string(ticks ? (list->selected(i) ? "[x] " : "[ ] ") : "") +
             platform::text::escapedControls(list->list(i));
    }
    return out;
  }
  if (dynamic_cast<const Label*>(&control) || dynamic_cast<const Frame*>(&control)) {
    if (control.caption().empty()) return {};
    std::string out = name + " " + quoted(control.caption());
    if (!isSystemColor(control.foreColor()) && control.foreColor() != kBlack) {
      out += " (" + colorName(control.foreColor()) + ")";
    }
    return out;
  }
  return {};
}

void describeMenus(const Form& form, const MenuItem* parent, int depth, std::string& out) {
  for (const Control* control : form.controls()) {
    const auto* item = dynamic_cast<const MenuItem*>(control);
    // Each level scans all the controls for those whose container is the parent, null being the
    // menu bar. A hidden item is skipped before the recursion, so its submenu goes with it.
    if (!item || item->container() != parent || !item->visible() || item->isSeparator()) continue;
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + (depth ? "" : "menu ") +
           item->displayName() + " " + quoted(item->caption()) +
           (item->checked() ? " (checked)" : "") + stateOf(*item) + "\n";
    describeMenus(form, item, depth + 1, out);
  }
}

}  // namespace

std::string colorName(Color color) {
  for (const NamedColor& named : kNamedColors) {
    if (named.color == color) return named.name;
  }
  // Exactly "#RRGGBB" and the terminating zero: 1 + 6 + 1 = 8.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", static_cast<unsigned>(redOf(color)),
                static_cast<unsigned>(greenOf(color)), static_cast<unsigned>(blueOf(color)));
  return text;
}

std::string describeControl(const Control& control, int listLines) {
  return lineOf(control, listLines);
}

std::string describeForm(const Form& form, int listLines) {
  // The null becomes an empty function, which the overload tests before calling.
  return describeForm(form, listLines, nullptr);
}

std::string describeForm(const Form& form, int listLines, const ControlDescriber& own) {
  std::string out = form.displayName() + ": " + quoted(form.caption()) + "\n";
  for (const Control* control : form.controls()) {
    if (dynamic_cast<const MenuItem*>(control) || !control->isShown() ||
        !withinForm(*control, form)) {
      continue;
    }
    // No value leaves the control to lineOf(); an empty string is an answer and suppresses the
    // line.
    std::optional<std::string> mine = own ? own(*control) : std::nullopt;
    const std::string line = mine ? *mine : lineOf(*control, listLines);
    if (!line.empty()) out += line + "\n";
  }
  describeMenus(form, nullptr, 0, out);
  return out;
}

}  // namespace platform::forms
