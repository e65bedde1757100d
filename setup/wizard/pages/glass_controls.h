#pragma once
// The glass-look controls of setup's pages that paint their own text:
// `TAeroButton`, a push button that can sit on the glass frame;
// `TVistaGlass`, the component a page file drops on a form to set its glass
// frame; `TGlowLabel`, a label whose text stays readable on glass, with an
// optional glow behind it.
//
// Without a renderer each control records the decisions its painting would
// take: which face and theme state a button draws, whether it draws on glass,
// the caption it shows, where a glow label's text goes and how. Glass and
// themes come from the OS facts in force.
//
// Main thread only.

#include <string>
#include <string_view>
#include <utility>

#include "setup/wizard/pages/page_classes.h"

namespace setup::wizard {

/// `StripAccelerators`: every single "&" removed, "&&" turned into "&".
std::string StripAccelerators(std::string_view text);

/// The push-button states of the themed button element (PBS_*).
enum class AeroButtonState : int { Normal = 1, Hot = 2, Pressed = 3, Disabled = 4, Defaulted = 5 };
const char* aeroButtonStateName(AeroButtonState state);

/// The state a button's face is drawn in: disabled; else pressed when the
/// item is selected; else hot; else defaulted when the button has the
/// active look or the item the focus; else normal.
AeroButtonState ChooseAeroButtonState(bool enabled, bool selected, bool hot, bool activeLook,
                                      bool focused);

/// The form's glass frame reaches the control: the form is a sheet of
/// glass, or the control's rectangle (in form coordinates) is not wholly
/// inside the form's client area less the glass margins (`IsOnGlassMargin`).
bool IsOnGlassMargin(const Control& form, const Control& control);
/// On glass: themes on, desktop composition on, and the control's form has
/// its glass frame enabled over the control.
bool OnGlass(const Control& control);

/// `TAeroButton`.
class AeroButton : public PageButton {
 public:
  using PageButton::PageButton;

  /// Mouse over the button (`hot`), and the look of the focused or default
  /// button of its form (`activeLook`, set by SetButtonStyle).
  bool hot = false;
  bool activeLook = false;
  /// How many times the button was redrawn for a change of state.
  int repaints = 0;

  /// `Loaded` and `SetParent` call it: double buffering off exactly on
  /// glass.
  void UpdateGlassBuffering();
  void SetButtonStyle(bool active);
  void mouseEnter();
  void mouseLeave();
  /// The dialog key Alt (character 18) shows the accelerator marks: the
  /// button is redrawn.
  void dialogKey(int character);
  /// The button's size is the owner-drawn item's (measure item).
  std::pair<int, int> measureItem() const { return {width(), height()}; }

  /// What one draw-item would draw.
  struct Drawing {
    bool onGlass;  // DrawButtonOnGlass, else DrawButtonNormal
    AeroButtonState state;
    std::string caption;
  };
  /// `selected` and `focused` are the draw-item state's bits; with
  /// `hideAccelerators` the window hides accelerator marks.
  Drawing draw(bool selected, bool focused, bool hideAccelerators) const;
};

/// `TVistaGlass`: its margins and sheet of glass are the owner form's glass
/// frame; GlassEnabled is its own, and spreads to the form.
class VistaGlass : public PageWidget {
 public:
  using PageWidget::PageWidget;
  /// While the page file is read, margins and the sheet leave the frame
  /// alone.
  bool reading = true;
  bool glassEnabled = false;
  /// Stores the value; unless the form's Tag is 1, enables the form's glass
  /// frame and double-buffers the listed kinds of the form's controls.
  void SetGlassEnabled(bool enabled);
  void setFrameValue(std::string_view property, const std::string& value);
};

/// `TGlowLabel`.
class GlowLabel : public PageLabel {
 public:
  using PageLabel::PageLabel;
  /// Read from its page file until loaded.
  bool reading = true;
  bool glow = false;
  int glowSize = 10;

  /// `GlowActive`: Glow set and GlowSize above 0.
  bool GlowActive() const { return glow && glowSize > 0; }
  void setGlow(bool on);
  void setGlowSize(int size);
  /// The page file was read: the bounds are adjusted once.
  void loaded();
  /// Adjusting the bounds (see the file comment of glass_controls.cpp).
  void AdjustBounds();

  /// Where and how the text is drawn.
  struct TextDrawing {
    int dx = 0;
    int dy = 0;
    bool themed = false;  // DrawThemeTextEx on glass, else DrawTextW
    int options = 0;      // DrawThemeTextEx's option flags
    int glowSize = 0;
  };
  TextDrawing drawText() const;
  /// The bounds are grown by the glow margin of this size (0: not grown).
  int grownFor() const { return grown_ ? grownFor_ : 0; }

 private:
  bool grown_ = false;
  int grownFor_ = 0;
};

/// `GlowMargin`: the ceiling of size / 2, plus 1.
int GlowMargin(int size);

/// The page file was read: `Loaded` of every glass-look control of the form.
void glassControlsLoaded(Form& form);

}  // namespace setup::wizard
