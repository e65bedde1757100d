#pragma once
// The glass-look picture controls: `TAeroPngButton` (four pictures: normal,
// disabled, down, hot), `TAeroBackButton` (the round back arrow of the
// wizards, its pictures chosen by the screen's DPI and the Windows version
// from the pictures built into setup) and `TAeroPngImage` (a picture that
// fades when disabled).
//
// Without a renderer each control tells which picture it would draw and the
// picture itself (after the effect its state asks for).
//
// Main thread only.

#include <string>
#include <string_view>
#include <vector>

#include "setup/wizard/pages/page_classes.h"
#include "setup/wizard/pictures/png_picture.h"

namespace setup::wizard {

/// `IsVistaOrLater`: the NT platform with a major version above 5.
bool IsVistaOrLater();

/// `TAeroPngButton`.
class AeroPngButton : public PageButton {
 public:
  AeroPngButton(Form& form, std::string name, int index);

  /// `Loaded` and `SetParent` call it: double buffering off exactly when
  /// the button sits on glass.
  void UpdateGlassBuffering();

  /// Assigning copies the picture; a normal picture sizes the button.
  void setPngImage(const PngImage& picture);
  void setPngImageDisabled(const PngImage& picture) { disabled_ = picture; }
  void setPngImageDown(const PngImage& picture) { down_ = picture; }
  void setPngImageHot(const PngImage& picture) { hot_ = picture; }
  const PngImage& PngImageNormal() const { return normal_; }
  const PngImage& PngImageDisabled() const { return disabled_; }
  const PngImage& PngImageDown() const { return down_; }
  const PngImage& PngImageHot() const { return hot_; }

  /// Which picture paint draws, and what is drawn.
  enum class Source {
    Normal,
    Disabled,
    Down,
    Hot,
    NormalGray,
    NormalDarker,
    NormalLighter,
    Nothing
  };
  struct Painting {
    Source source;
    PngImage picture;
  };
  Painting paint() const;
  /// A focus rectangle over the whole button: it has the focus and the
  /// window shows focus rectangles.
  bool focusRectangle(bool hideFocus) const { return hasFocus() && !hideFocus; }

  /// How the background is erased before painting.
  enum class Erase {
    Platform,                 // the platform's own erase
    ActiveCaptionGradient,    // the glass of a page without composition, active
    InactiveCaptionGradient,  // the same, inactive
    ParentThemedBackground,   // the parent's themed background (composited glass)
  };
  Erase eraseBackground() const;

  // Flags of the state machine.
  bool pressed() const { return pressed_; }
  bool hot() const { return hotFlag_; }
  bool tracking() const { return tracking_; }
  int repaints() const { return repaints_; }

  // The user's input.
  static constexpr int kEnter = 13;
  static constexpr int kSpace = 32;
  void keyDown(int key);
  void keyUp(int key);
  void mouseDown(int x, int y);
  void mouseMove(int x, int y);
  void mouseUp(int x, int y);
  void mouseEnter();
  void mouseLeave();

 private:
  void PngImageChanged();
  bool insideClient(int x, int y) const;
  void repaint() { ++repaints_; }

  PngImage normal_, disabled_, down_, hot_;
  bool pressed_ = false;
  bool hotFlag_ = false;
  bool tracking_ = false;
  int repaints_ = 0;
};

/// The picture set of the back button for a screen and a Windows version:
/// its four resource names (normal, disabled, down, hot).
std::vector<std::string> backButtonResourceNames(int dpi, int major, int minor);
/// The PNG bytes of one of setup's back-button resources ("" when there is
/// none of that name).
std::string backButtonResource(std::string_view name);

/// `TAeroBackButton`.
class AeroBackButton : public AeroPngButton {
 public:
  using AeroPngButton::AeroPngButton;
  /// `LoadBackImages` (after the window is created): the set of the
  /// screen's DPI and the Windows version in force.
  void LoadBackImages(int dpi);
  /// The first name of the set loaded ("" before).
  const std::string& loadedSet() const { return loadedSet_; }

 private:
  std::string loadedSet_;
};

/// `TAeroPngImage`.
class AeroPngImage : public PageWidget {
 public:
  AeroPngImage(Form& form, std::string name, int index);
  void setPngImage(const PngImage& picture);
  const PngImage& picture() const { return picture_; }
  /// What paint draws: the picture, blended when disabled.
  PngImage paint() const;

 private:
  PngImage picture_;
};

}  // namespace setup::wizard
