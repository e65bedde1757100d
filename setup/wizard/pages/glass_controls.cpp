/*
 * Decides how page controls look and where they lie when the form has a glass frame. OnGlass is
 * the shared test: buttons use it for their buffering and drawing, and glow labels for the way
 * their text is drawn. While a page file is being read, the `reading` flags hold back text
 * measuring and changes to the form's frame. glassControlsLoaded ends that phase and has to run
 * once the controls have their properties.
 */
#include "setup/wizard/pages/glass_controls.h"

#include "platform/machine/os_facts.h"

namespace setup::wizard {

namespace {

/// DrawThemeTextEx's options: text colour and composited, and the glow.
constexpr int kThemedTextOptions = 0x2001;
constexpr int kGlowOption = 0x800;
/// The owner form's Tag that keeps a page without glass.
constexpr int kNoGlassTag = 1;

bool glassThemesOn() {
  return platform::machine::osFacts().visualThemes;
}
bool glassCompositionOn() {
  return platform::machine::osFacts().desktopComposition;
}

// A margin whose text is not a number counts as 0, which means no glass on that side.
int glassMarginOf(const Control& form, const char* side) {
  try {
    return platform::forms::parseIntegerText(platform::forms::propertyText(form, side), side);
  } catch (const std::exception&) {
    return 0;
  }
}

bool glassFlag(const Control& c, std::string_view property) {
  return platform::forms::propertyText(c, property) == "True";
}

/// The control's left and top in its form's client coordinates.
std::pair<int, int> glassFormOrigin(const Control& control) {
  // Adds the offsets of the containers around the control: one at 10 in a panel at 30 on the form
  // gives 40.
  int left = control.left();
  int top = control.top();
  for (const Control* c = control.container(); c; c = c->container()) {
    left += c->left();
    top += c->top();
  }
  return {left, top};
}

/// The kinds that follow the glass's double buffering, in the order tried.
const char* const kBufferedKinds[] = {
    "TEdit",          "TMemo",           "TButton",      "TListBox",     "TComboBox",
    "TGroupBox",      "TPanel",          "TBitBtn",      "TRzBmpButton", "TMaskEdit",
    "TStaticText",    "TPageControl",    "TUpDown",      "TAnimate",     "TCheckListBox",
    "TTreeView",      "THTMLViewer",     "TFlashFrame",  "TFileListBox", "TDirectoryListBox",
    "TDriveComboBox", "TFilterComboBox", "TPTShellTree", "TPTShellList", "TPTShellCombo"};

}  // namespace

// Removes the accelerator marks as they would be hidden on screen: "&Save" gives "Save", "A && B"
// gives "A & B", and a single mark at the very end is dropped.
std::string StripAccelerators(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  return out;
}

const char* aeroButtonStateName(AeroButtonState state) {
  switch (state) {
    case AeroButtonState::Normal:
      return "normal";
    case AeroButtonState::Hot:
      return "hot";
    case AeroButtonState::Pressed:
      return "pressed";
    case AeroButtonState::Disabled:
      return "disabled";
    case AeroButtonState::Defaulted:
      return "defaulted";
  }
  return "";
}

// The order of the tests is the priority: a disabled button stays Disabled under the mouse, and a
// pressed one is Pressed even when it is also hot or focused.
AeroButtonState ChooseAeroButtonState(bool enabled, bool selected, bool hot, bool activeLook,
                                      bool focused) {
  if (!enabled) return AeroButtonState::Disabled;
  if (selected) return AeroButtonState::Pressed;
  if (hot) return AeroButtonState::Hot;
  if (activeLook || focused) return AeroButtonState::Defaulted;
  return AeroButtonState::Normal;
}

bool IsOnGlassMargin(const Control& form, const Control& control) {
  if (glassFlag(form, "GlassFrame.SheetOfGlass")) return true;
  auto [left, top] = glassFormOrigin(control);
  int innerLeft = glassMarginOf(form, "GlassFrame.Left");
  int innerTop = glassMarginOf(form, "GlassFrame.Top");
  int innerRight = form.width() - glassMarginOf(form, "GlassFrame.Right");
  int innerBottom = form.height() - glassMarginOf(form, "GlassFrame.Bottom");
  // A control that reaches even partly into a margin counts as on the glass. With a form 600 wide
  // and a right margin of 20, one at 500 with width 80 ends at 580 and is inside; with width 81 it
  // is not.
  bool inside = left >= innerLeft && top >= innerTop && left + control.width() <= innerRight &&
                top + control.height() <= innerBottom;
  return !inside;
}

bool OnGlass(const Control& control) {
  const Form& form = control.form();
  // Without themes or composition nothing counts as on glass, whatever margins the form has.
  return glassThemesOn() && glassCompositionOn() && glassFlag(form, "GlassFrame.Enabled") &&
         IsOnGlassMargin(form, control);
}

// ---- TAeroButton ----

void AeroButton::UpdateGlassBuffering() {
  // The property holds the answer for this moment, so a later move or a change of margins needs
  // another call.
  platform::forms::setPropertyText(*this, "DoubleBuffered", OnGlass(*this) ? "False" : "True");
}

void AeroButton::SetButtonStyle(bool active) {
  // Setting the same look again leaves the repaint count alone.
  if (active == activeLook) return;
  activeLook = active;
  ++repaints;
}

void AeroButton::mouseEnter() {
  if (glassThemesOn() && !hot) {
    hot = true;
    ++repaints;
  }
}

void AeroButton::mouseLeave() {
  if (glassThemesOn() && hot) {
    hot = false;
    ++repaints;
  }
}

void AeroButton::dialogKey(int character) {
  constexpr int kAltKey = 18;
  if (character == kAltKey) ++repaints;
}

AeroButton::Drawing AeroButton::draw(bool selected, bool focused, bool hideAccelerators) const {
  Drawing d;
  d.onGlass = OnGlass(*this);
  d.state = ChooseAeroButtonState(enabled(), selected, hot, activeLook, focused);
  d.caption = hideAccelerators ? StripAccelerators(caption()) : caption();
  return d;
}

// ---- TVistaGlass ----

void VistaGlass::setFrameValue(std::string_view property, const std::string& value) {
  // Values that arrive while the page is being read are dropped here, so the form's own GlassFrame
  // properties are not overwritten.
  if (reading) return;
  platform::forms::setPropertyText(form(), std::string("GlassFrame.") + std::string(property),
                                   value);
}

void VistaGlass::SetGlassEnabled(bool enabled) {
  glassEnabled = enabled;
  Form& owner = form();
  // The flag above is recorded even for a form that refuses glass, but neither its frame nor the
  // buffering of its controls is touched.
  if (tagOf(owner) == kNoGlassTag) return;
  platform::forms::setPropertyText(owner, "GlassFrame.Enabled", enabled ? "True" : "False");
  for (Control* c : owner.controls()) {
    // The first kind that matches settles the control, so its property is set at most once; a
    // control of no listed kind keeps what it has.
    for (const char* kind : kBufferedKinds) {
      if (!isPageClass(*c, kind)) continue;
      // The glass-look button buffers itself by where it sits.
      if (isPageClass(*c, "TAeroButton")) break;
      platform::forms::setPropertyText(*c, "DoubleBuffered", enabled ? "True" : "False");
      break;
    }
  }
}

// ---- TGlowLabel ----

int GlowMargin(int size) {
  // Half the glow size rounded up, plus 1: size 10 gives 6, size 11 gives 7, and size 0 still
  // gives 1.
  return (size + 1) / 2 + 1;
}

void GlowLabel::setGlow(bool on) {
  if (on == glow) return;
  glow = on;
  AdjustBounds();
}

void GlowLabel::setGlowSize(int size) {
  if (size == glowSize) return;
  // The old size is still known from grownFor_, so with the glow active a change from 10 to 20
  // first takes 6 off each side and then adds 11.
  glowSize = size;
  AdjustBounds();
}

void GlowLabel::loaded() {
  // Cleared before adjusting, because an auto-sized label is not measured while this is set.
  reading = false;
  AdjustBounds();
}

// Adjusting the bounds: a label read from its page file with the glow on
// was saved with grown bounds, so it counts as grown already; grown bounds
// shrink back first; an auto-sized label takes its text's size (one fixed
// cell per character without a screen); an active glow grows them again.
void GlowLabel::AdjustBounds() {
  int left = this->left();
  int top = this->top();
  int width = this->width();
  int height = this->height();
  // For a label read with glow size 10 this makes the steps below shrink by 6 and grow by 6 again,
  // so it does not move. Without it, the saved bounds would grow a second time.
  if (GlowActive() && reading && !grown_) {
    grown_ = true;
    grownFor_ = glowSize;
  }
  if (grown_) {
    int m = GlowMargin(grownFor_);
    left += m;
    top += m;
    width -= 2 * m;
    height -= 2 * m;
    grown_ = false;
  }
  if (!reading && glassFlag(*this, "AutoSize")) {
    constexpr int kCellWidth = 6;
    constexpr int kCellHeight = 13;
    // An empty caption is measured as one blank, so the label keeps a size of 6 by 13 instead of
    // losing its width.
    std::string text = caption().empty() ? std::string(" ") : caption();
    int measured = static_cast<int>(text.size()) * kCellWidth;
    // Right-justified text keeps its right edge: at left 100 and width 50, a text 24 wide moves
    // left to 126, and the edge stays at 150.
    if (platform::forms::propertyText(*this, "Alignment") == "taRightJustify")
      left += width - measured;
    width = measured;
    height = kCellHeight;
  }
  if (GlowActive()) {
    int m = GlowMargin(glowSize);
    left -= m;
    top -= m;
    width += 2 * m;
    height += 2 * m;
    // Remembers the margin's size, so the next call takes off exactly what was added here even if
    // glowSize has changed by then.
    grown_ = true;
    grownFor_ = glowSize;
  }
  if (left != this->left() || top != this->top() || width != this->width() ||
      height != this->height()) {
    move(left, top, width, height);
  }
}

GlowLabel::TextDrawing GlowLabel::drawText() const {
  TextDrawing d;
  if (GlowActive()) {
    // The bounds are larger by this margin on each side, so the text shifts inward from the edge
    // it is aligned to; centred text needs no shift.
    int m = GlowMargin(glowSize);
    std::string alignment = platform::forms::propertyText(*this, "Alignment");
    std::string layout = platform::forms::propertyText(*this, "Layout");
    if (alignment == "taRightJustify")
      d.dx = -m;
    else if (alignment != "taCenter")
      d.dx = m;
    if (layout == "tlBottom")
      d.dy = -m;
    else if (layout != "tlCenter")
      d.dy = m;
  }
  if (OnGlass(*this)) {
    d.themed = true;
    // Gives 0x2801 with an active glow and 0x2001 without.
    d.options = kThemedTextOptions | (GlowActive() ? kGlowOption : 0);
    d.glowSize = GlowActive() ? glowSize : 0;
  }
  return d;
}

void glassControlsLoaded(Form& form) {
  for (Control* c : form.controls()) {
    if (auto* label = dynamic_cast<GlowLabel*>(c)) label->loaded();
    // From here on setFrameValue passes its values to the form.
    if (auto* glass = dynamic_cast<VistaGlass*>(c)) glass->reading = false;
    if (auto* button = dynamic_cast<AeroButton*>(c)) {
      // Done after loading, since the result depends on the button's final position and the form's
      // margins.
      button->UpdateGlassBuffering();
      // The form's default button has the active look until another takes
      // the focus.
      if (button->isDefault()) button->SetButtonStyle(true);
    }
  }
}

}  // namespace setup::wizard
