/*
 * Implements a picture button, a back button and a plain picture control for wizard pages. The
 * back arrows are drawn pixel by pixel on first use and kept as PNG bytes under resource names;
 * LoadBackImages picks a set by DPI and Windows version and decodes it into the button. Mouse and
 * key handlers keep the pressed, tracking and hot flags, from which paint() chooses a picture or
 * derives one from the normal picture.
 */
#include "setup/wizard/pages/aero_png_controls.h"

#include <cmath>
#include <map>
#include <mutex>

#include "platform/machine/os_facts.h"
#include "setup/wizard/pages/glass_controls.h"
#include "setup/wizard/pages/pool_template.h"

namespace setup::wizard {

namespace {

/// The border between the button and its picture, on every side.
constexpr int kPictureBorder = 2;
/// The dots per inch the pages were designed for.
constexpr int kDesignDpi = 96;
constexpr int kDefaultButtonSide = 36;
constexpr int kDefaultImageSide = 32;
constexpr int kShadeSteps = 20;
// 125 percent of the design DPI: 96 * 1.25 = 120.
constexpr int kLargeScreenDpi = 120;

// ---- The back-button pictures, drawn once and kept as PNG bytes ----

enum class BackState { Normal, Disabled, Down, Hot };

struct BackLook {
  PngColor disc;
  PngColor arrow;
  bool withDisc;
};

BackLook backLook(BackState state, bool windows8) {
  if (windows8) {
    // Flat: a dark arrow, a light disc under the mouse or the press.
    switch (state) {
      case BackState::Normal:
        return {{0, 0, 0}, {40, 40, 40}, false};
      case BackState::Disabled:
        return {{0, 0, 0}, {170, 170, 170}, false};
      case BackState::Down:
        return {{190, 190, 190}, {20, 20, 20}, true};
      case BackState::Hot:
        return {{225, 225, 225}, {40, 40, 40}, true};
    }
  }
  switch (state) {
    case BackState::Normal:
      return {{46, 110, 184}, {255, 255, 255}, true};
    case BackState::Disabled:
      return {{180, 186, 194}, {235, 235, 235}, true};
    case BackState::Down:
      return {{24, 72, 128}, {230, 230, 230}, true};
    case BackState::Hot:
      return {{78, 150, 230}, {255, 255, 255}, true};
  }
  return {};
}

/// A round back arrow of `side` pixels.
std::string drawBackPicture(int side, BackState state, bool windows8) {
  BackLook look = backLook(state, windows8);
  PngImage picture(side, side, PngImage::kRgbAlpha);
  double centre = (side - 1) / 2.0;
  double radius = side / 2.0 - 1;
  double shaftHalf = side / 16.0 + 0.5;
  double headStart = side * 0.28;
  double headEnd = side * 0.52;
  double tail = side * 0.74;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      double dy = std::abs(y - centre);
      bool inDisc = std::hypot(x - centre, y - centre) <= radius;
      // The head widens to the right from its tip: at side 30 it starts at 8.4, so column 9 takes
      // rows within 0.6 of the centre and column 15 rows within 6.6. The arrow is tested before
      // the disc and so lies on top.
      bool inHead = x >= headStart && x <= headEnd && dy <= (x - headStart);
      bool inShaft = x >= headStart && x <= tail && dy <= shaftHalf;
      if (inHead || inShaft) {
        picture.setColor(x, y, look.arrow);
        picture.setAlpha(x, y, 255);
      } else if (inDisc && look.withDisc) {
        picture.setColor(x, y, look.disc);
        picture.setAlpha(x, y, 255);
      }
    }
  }
  return picture.encode();
}

struct BackSet {
  const char* prefix;  // AEROBUTTONS_BACK_100 ...
  int side;
  bool windows8;
};
// All four pairs of size and look must be here, since backButtonResourceNames returns nothing for
// a missing one and LoadBackImages then throws. The prefixes repeat; the "_8" tail keeps the names
// apart.
const BackSet kBackSets[] = {{"AEROBUTTONS_BACK_100", 30, false},
                             {"AEROBUTTONS_BACK_125", 38, false},
                             {"AEROBUTTONS_BACK_100", 30, true},
                             {"AEROBUTTONS_BACK_125", 38, true}};

// The order normal, disabled, down, hot is relied on by backResources and by LoadBackImages, which
// pick by index. The hot picture of the last set is AEROBUTTONS_BACK_125_HOT_8.
std::vector<std::string> setNames(const BackSet& set) {
  std::string base = set.prefix;
  std::string tail = set.windows8 ? "_8" : "";
  return {base + tail, base + "_DISABLED" + tail, base + "_DOWN" + tail, base + "_HOT" + tail};
}

const std::map<std::string, std::string>& backResources() {
  static const std::map<std::string, std::string> resources = [] {
    std::map<std::string, std::string> made;
    const BackState states[] = {BackState::Normal, BackState::Disabled, BackState::Down,
                                BackState::Hot};
    for (const BackSet& set : kBackSets) {
      std::vector<std::string> names = setNames(set);
      for (int i = 0; i < 4; ++i)
        made[names[i]] = drawBackPicture(set.side, states[i], set.windows8);
    }
    return made;
  }();
  return resources;
}

}  // namespace

// ---- TAeroPngButton ----

AeroPngButton::AeroPngButton(Form& form, std::string name, int index)
    : PageButton(form, std::move(name), index) {
  move(left(), top(), kDefaultButtonSide, kDefaultButtonSide);
}

void AeroPngButton::UpdateGlassBuffering() {
  platform::forms::setPropertyText(*this, "DoubleBuffered", OnGlass(*this) ? "False" : "True");
}

void AeroPngButton::setPngImage(const PngImage& picture) {
  normal_ = picture;
  PngImageChanged();
}

// Only the normal picture decides the size here: 30 by 30 gives 34 by 34 with the borders. An
// empty picture leaves the size as it is.
void AeroPngButton::PngImageChanged() {
  if (normal_.width() > 0 && normal_.height() > 0)
    move(left(), top(), normal_.width() + 2 * kPictureBorder,
         normal_.height() + 2 * kPictureBorder);
  repaint();
}

// Disabled goes before pressed, and pressed before hot, so a button held down under the mouse
// shows as down. Each of these states uses its own picture if it has one, else a gray, darker or
// lighter version of the normal one, else nothing.
AeroPngButton::Painting AeroPngButton::paint() const {
  if (!enabled()) {
    if (!disabled_.empty()) return {Source::Disabled, disabled_};
    if (!normal_.empty()) return {Source::NormalGray, DrawnPngImage(normal_, kPngGray)};
    return {Source::Nothing, {}};
  }
  if (pressed_) {
    if (!down_.empty()) return {Source::Down, down_};
    if (!normal_.empty())
      return {Source::NormalDarker, ShadedPngImage(normal_, false, kShadeSteps)};
    return {Source::Nothing, {}};
  }
  if (hotFlag_) {
    if (!hot_.empty()) return {Source::Hot, hot_};
    if (!normal_.empty())
      return {Source::NormalLighter, ShadedPngImage(normal_, true, kShadeSteps)};
    return {Source::Nothing, {}};
  }
  if (!normal_.empty()) return {Source::Normal, normal_};
  return {Source::Nothing, {}};
}

bool IsVistaOrLater() {
  platform::machine::OsFacts facts = platform::machine::osFacts();
  return facts.platformNt && facts.majorVersion > 5;
}

// Without composition, only a button placed directly on a page's glass margin, not in a container,
// gets a caption gradient. With composition, the parent's background needs a double-buffered form,
// an enabled glass frame and a place on the margin. Everything else is left to the platform.
AeroPngButton::Erase AeroPngButton::eraseBackground() const {
  platform::machine::OsFacts facts = platform::machine::osFacts();
  if (!IsVistaOrLater() || !facts.visualThemes) return Erase::Platform;
  const Form& owner = form();
  if (!facts.desktopComposition) {
    const auto* page = dynamic_cast<const TPoolTemplate*>(&owner);
    if (!container() && page && IsOnGlassMargin(owner, *this)) {
      return page->WindowIsActive ? Erase::ActiveCaptionGradient : Erase::InactiveCaptionGradient;
    }
    return Erase::Platform;
  }
  bool parentBuffered = platform::forms::propertyText(owner, "DoubleBuffered") == "True";
  bool glass = platform::forms::propertyText(owner, "GlassFrame.Enabled") == "True";
  if (parentBuffered && glass && IsOnGlassMargin(owner, *this)) return Erase::ParentThemedBackground;
  return Erase::Platform;
}

bool AeroPngButton::insideClient(int x, int y) const {
  return x >= 0 && y >= 0 && x < width() && y < height();
}

// Enter clicks at once; space only arms the button and keyUp clicks. Key repeat finds pressed_ set
// and does not repaint.
void AeroPngButton::keyDown(int key) {
  if (key == kEnter) {
    click();
    return;
  }
  if (key == kSpace && enabled()) {
    if (!pressed_) repaint();
    pressed_ = true;
    tracking_ = true;
  }
}

void AeroPngButton::keyUp(int) {
  if (!tracking_) return;
  pressed_ = false;
  tracking_ = false;
  // The flags are cleared first so that a handler that runs long or comes back into the button
  // finds it released. The button must survive click(), as repaint() follows.
  click();
  repaint();
}

void AeroPngButton::mouseDown(int, int) {
  if (!enabled()) return;
  try {
    setFocus();
  } catch (const std::exception&) {
    // A button that cannot take the focus now is not pressed.
  }
  // Covers a setFocus() that threw as well as one that quietly failed; tracking_ is not set then,
  // so the later move and release do nothing.
  if (!hasFocus()) return;
  pressed_ = true;
  tracking_ = true;
  repaint();
}

void AeroPngButton::mouseMove(int x, int y) {
  if (!tracking_) return;
  bool inside = insideClient(x, y);
  if (inside != pressed_) {
    pressed_ = inside;
    repaint();
  }
}

void AeroPngButton::mouseUp(int x, int y) {
  if (!tracking_) return;
  pressed_ = false;
  tracking_ = false;
  if (insideClient(x, y)) click();
  repaint();
}

void AeroPngButton::mouseEnter() {
  hotFlag_ = true;
  repaint();
}

void AeroPngButton::mouseLeave() {
  hotFlag_ = false;
  repaint();
}

// ---- TAeroBackButton ----

std::vector<std::string> backButtonResourceNames(int dpi, int major, int minor) {
  bool large = dpi >= kLargeScreenDpi;
  // Windows 8 is version 6.2: 6.1 gives false, while 6.2 and 10.0 give true.
  bool windows8 = major > 6 || (major == 6 && minor > 1);
  for (const BackSet& set : kBackSets) {
    // A side of 38 marks the large set, so a new size in kBackSets has to be changed here too.
    if ((set.side == 38) == large && set.windows8 == windows8) return setNames(set);
  }
  return {};
}

std::string backButtonResource(std::string_view name) {
  const auto& resources = backResources();
  auto found = resources.find(std::string(name));
  return found == resources.end() ? std::string() : found->second;
}

void AeroBackButton::LoadBackImages(int dpi) {
  platform::machine::OsFacts facts = platform::machine::osFacts();
  std::vector<std::string> names = backButtonResourceNames(
      dpi, static_cast<int>(facts.majorVersion), static_cast<int>(facts.minorVersion));
  loadedSet_ = names.at(0);
  setPngImage(PngImage::decode(backButtonResource(names[0])));
  setPngImageDisabled(PngImage::decode(backButtonResource(names[1])));
  setPngImageDown(PngImage::decode(backButtonResource(names[2])));
  setPngImageHot(PngImage::decode(backButtonResource(names[3])));
  // The larger set is drawn at the screen's DPI, while the page's units are
  // the designer's pixels, which the window scales up by as much: the
  // button takes the picture's size in those units.
  if (dpi > 0 && dpi != kDesignDpi && width() > 0) {
    // At 120 DPI the 38-pixel picture makes the button 42 wide, and 42 * 96 / 120 = 33.6 rounds to
    // 34, the same as 30 + 4 at 96 DPI. Each load starts from the size the picture gives, so
    // repeated calls do not shrink the button further.
    auto designUnits = [dpi](int pixels) {
      return static_cast<int>(std::lround(static_cast<double>(pixels) * kDesignDpi / dpi));
    };
    move(left(), top(), designUnits(width()), designUnits(height()));
  }
}

// ---- TAeroPngImage ----

AeroPngImage::AeroPngImage(Form& form, std::string name, int index)
    : PageWidget(form, std::move(name), index) {
  move(left(), top(), kDefaultImageSide, kDefaultImageSide);
}

// Takes the picture's exact size, without the button's border; an empty picture keeps the old
// size.
void AeroPngImage::setPngImage(const PngImage& picture) {
  picture_ = picture;
  if (picture_.width() > 0 && picture_.height() > 0)
    move(left(), top(), picture_.width(), picture_.height());
}

PngImage AeroPngImage::paint() const {
  return DrawnPngImage(picture_, enabled() ? 0 : kPngBlend);
}

}  // namespace setup::wizard
