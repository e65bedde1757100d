// Glass-look buttons, picture buttons, PNG images and glow labels: each
// draws what its model says its painting would draw (the button's face and
// state, the picture of the picture button's state, the glow label's text
// place), and hands the mouse to the model.

// The project's headers before FLTK's: the X headers under fl_draw.H define
// None, False and Status as macros.
#include "platform/forms_fltk/look.h"
#include "setup/views/page_views.h"
#include "setup/views/view_support.h"
#include "setup/wizard/pages/aero_png_controls.h"
#include "setup/wizard/pages/glass_controls.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace setup::views {

namespace {

using platform::forms_fltk::changed;
using platform::forms_fltk::flColor;
using platform::forms_fltk::leftToTheWindow;
using platform::forms_fltk::utf8;

/// A vertical gradient from `top` to `bottom` over the rectangle.
void fillGradient(int x, int y, int w, int h, Fl_Color top, Fl_Color bottom) {
  uchar r1, g1, b1, r2, g2, b2;
  Fl::get_color(top, r1, g1, b1);
  Fl::get_color(bottom, r2, g2, b2);
  for (int i = 0; i < h; ++i) {
    const double t = h > 1 ? static_cast<double>(i) / (h - 1) : 0;
    fl_color(static_cast<uchar>(std::lround(r1 + (r2 - r1) * t)),
             static_cast<uchar>(std::lround(g1 + (g2 - g1) * t)),
             static_cast<uchar>(std::lround(b1 + (b2 - b1) * t)));
    fl_xyline(x, y + i, x + w - 1);
  }
}

/// A rectangle's outline with its corners cut by a pixel.
void roundedOutline(int x, int y, int w, int h, Fl_Color color) {
  fl_color(color);
  fl_xyline(x + 1, y, x + w - 2);
  fl_xyline(x + 1, y + h - 1, x + w - 2);
  fl_yxline(x, y + 1, y + h - 2);
  fl_yxline(x + w - 1, y + 1, y + h - 2);
}

/// The face of a themed push button in each state: gradient and border.
struct GlassFace {
  Fl_Color top, bottom, border, text;
};
GlassFace glassFaceOf(wizard::AeroButtonState state) {
  using S = wizard::AeroButtonState;
  switch (state) {
    case S::Hot:
      return {fl_rgb_color(234, 246, 253), fl_rgb_color(190, 230, 253), fl_rgb_color(60, 127, 177),
              FL_BLACK};
    case S::Pressed:
      return {fl_rgb_color(229, 244, 252), fl_rgb_color(152, 209, 239), fl_rgb_color(44, 98, 139),
              FL_BLACK};
    case S::Disabled:
      return {fl_rgb_color(244, 244, 244), fl_rgb_color(244, 244, 244), fl_rgb_color(173, 178, 181),
              fl_rgb_color(160, 160, 160)};
    case S::Defaulted:
      return {fl_rgb_color(242, 242, 242), fl_rgb_color(221, 221, 221), fl_rgb_color(51, 153, 255),
              FL_BLACK};
    case S::Normal:
    default:
      return {fl_rgb_color(242, 242, 242), fl_rgb_color(221, 221, 221), fl_rgb_color(112, 112, 112),
              FL_BLACK};
  }
}

/// The glass-look push button: it draws the model's drawing; the mouse
/// going over it, leaving it and clicking it go to the model.
class GlassButtonWidget : public Fl_Box {
 public:
  explicit GlassButtonWidget(wizard::AeroButton& button) : Fl_Box(0, 0, 1, 1), button_(button) {
    box(FL_NO_BOX);
  }
  std::function<void()> onClick, onEnter, onLeave;
  Fl_Color backdrop = FL_BACKGROUND_COLOR;

  int handle(int event) override {
    if (leftToTheWindow(event)) return 0;
    switch (event) {
      case FL_ENTER:
        if (onEnter) onEnter();
        return 1;
      case FL_LEAVE:
        if (onLeave) onLeave();
        return 1;
      case FL_MOVE:
      case FL_DRAG:
        return 1;
      case FL_PUSH:
        held_ = true;
        redraw();
        return 1;
      case FL_RELEASE: {
        const bool wasHeld = std::exchange(held_, false);
        redraw();
        if (wasHeld && Fl::event_inside(this) && onClick) onClick();
        return 1;
      }
      default:
        return Fl_Box::handle(event);
    }
  }

  void draw() override {
    // Held down: drawn selected until the release, as the system's button.
    const wizard::AeroButton::Drawing d = button_.draw(held_, button_.hasFocus(), true);
    fl_color(backdrop);
    fl_rectf(x(), y(), w(), h());
    const GlassFace face = glassFaceOf(d.state);
    fillGradient(x() + 1, y() + 1, w() - 2, h() - 2, face.top, face.bottom);
    roundedOutline(x(), y(), w(), h(), face.border);
    if (d.state == wizard::AeroButtonState::Defaulted)
      roundedOutline(x() + 1, y() + 1, w() - 2, h() - 2, fl_rgb_color(165, 211, 255));
    const std::string text = utf8(d.caption);
    fl_font(labelfont(), labelsize());
    fl_color(active_r() ? face.text : fl_rgb_color(160, 160, 160));
    fl_draw(text.c_str(), x(), y(), w(), h(), FL_ALIGN_CENTER | FL_ALIGN_CLIP, nullptr, 0);
    if (button_.hasFocus()) {
      // The focus: a dotted frame inside the face, as the system's buttons.
      fl_color(face.text);
      fl_line_style(FL_DOT);
      fl_rect(x() + 3, y() + 3, w() - 6, h() - 6);
      fl_line_style(0);
    }
  }

 private:
  wizard::AeroButton& button_;
  bool held_ = false;
};

class GlassButtonView : public ControlView {
 public:
  GlassButtonView(wizard::AeroButton& button, ViewHost& host, GlassButtonWidget* widget)
      : ControlView(button, host, widget), widget_(*widget), button_(button) {
    widget_.onClick = [this] { post([&b = button_] { b.click(); }); };
    widget_.onEnter = [this] { post([&b = button_] { b.mouseEnter(); }); };
    widget_.onLeave = [this] { post([&b = button_] { b.mouseLeave(); }); };
  }

 private:
  bool captionIsLabel() const override { return false; }
  struct Look {
    bool onGlass;
    wizard::AeroButtonState state;
    std::string caption;
    platform::forms::Color backdrop;
    bool focused;
    bool operator==(const Look&) const = default;
  };
  bool syncOwn() override {
    const wizard::AeroButton::Drawing d = button_.draw(false, button_.hasFocus(), true);
    const Look now{d.onGlass, d.state, d.caption, backdropOf(button_), button_.hasFocus()};
    if (!changed(look_, now)) return false;
    widget_.backdrop = flColor(now.backdrop);
    return true;
  }
  GlassButtonWidget& widget_;
  wizard::AeroButton& button_;
  std::optional<Look> look_;
};

/// A picture over the control's backdrop, made again when the picture
/// changes.
class PictureWidget : public Fl_Box {
 public:
  PictureWidget() : Fl_Box(0, 0, 1, 1) { box(FL_NO_BOX); }
  std::function<void(int event, int x, int y)> onMouse;
  Fl_Color backdrop = FL_BACKGROUND_COLOR;
  bool focusBox = false;

  void setPicture(std::unique_ptr<Fl_RGB_Image> picture) { picture_ = std::move(picture); }

  int handle(int event) override {
    if (leftToTheWindow(event)) return 0;
    switch (event) {
      case FL_PUSH:
      case FL_DRAG:
      case FL_RELEASE:
      case FL_ENTER:
      case FL_LEAVE:
      case FL_MOVE:
        if (onMouse) onMouse(event, Fl::event_x() - x(), Fl::event_y() - y());
        return 1;
      default:
        return Fl_Box::handle(event);
    }
  }

  void draw() override {
    fl_push_clip(x(), y(), w(), h());
    fl_color(backdrop);
    fl_rectf(x(), y(), w(), h());
    // The pixels themselves, not the image's cached pixmap: that one
    // leaves the offscreen surface of a window picture unusable.
    if (picture_) {
      fl_draw_image(reinterpret_cast<const uchar*>(picture_->data()[0]), x(), y(), picture_->w(),
                    picture_->h(), 3);
    }
    if (focusBox) {
      fl_color(FL_BLACK);
      fl_line_style(FL_DOT);
      fl_rect(x(), y(), w(), h());
      fl_line_style(0);
    }
    fl_pop_clip();
  }

 private:
  std::unique_ptr<Fl_RGB_Image> picture_;
};

/// Page units of a point in a widget: the window's pixels back to the
/// page's own units.
int pageUnits(const Control& control, int pixels) {
  const double scale = platform::forms_fltk::scaleOf(control.form()).pixelsPerUnit;
  return scale > 0 ? static_cast<int>(std::lround(pixels / scale)) : pixels;
}

/// The picture button (and the back arrow): the picture of its state; the
/// mouse and its entering and leaving go to the button's own handling.
class PictureButtonView : public ControlView {
 public:
  PictureButtonView(wizard::AeroPngButton& button, ViewHost& host, PictureWidget* widget)
      : ControlView(button, host, widget), widget_(*widget), button_(button) {
    widget_.onMouse = [this](int event, int x, int y) {
      wizard::AeroPngButton& b = button_;
      x = pageUnits(b, x);
      y = pageUnits(b, y);
      switch (event) {
        case FL_PUSH:
          post([&b, x, y] { b.mouseDown(x, y); });
          break;
        case FL_RELEASE:
          post([&b, x, y] { b.mouseUp(x, y); });
          break;
        case FL_DRAG:
        case FL_MOVE:
          post([&b, x, y] { b.mouseMove(x, y); });
          break;
        case FL_ENTER:
          post([&b] { b.mouseEnter(); });
          break;
        case FL_LEAVE:
          post([&b] { b.mouseLeave(); });
          break;
        default:
          break;
      }
    };
  }

 private:
  bool captionIsLabel() const override { return false; }
  struct Look {
    wizard::AeroPngButton::Source source;
    wizard::PngImage picture;
    platform::forms::Color backdrop;
    bool focus;
    bool operator==(const Look&) const = default;
  };
  bool syncOwn() override {
    wizard::AeroPngButton::Painting painting = button_.paint();
    // Focus rectangles hidden, as a window shows them until the keyboard
    // is used (and as the glass button's accelerators).
    Look now{painting.source, std::move(painting.picture), backdropOf(button_),
             button_.focusRectangle(true)};
    if (!changed(look_, now)) return false;
    widget_.backdrop = flColor(look_->backdrop);
    widget_.focusBox = look_->focus;
    widget_.setPicture(imageOver(look_->picture, look_->backdrop));
    return true;
  }
  PictureWidget& widget_;
  wizard::AeroPngButton& button_;
  std::optional<Look> look_;
};

/// The PNG image: its picture, faded while disabled; a click is the
/// image's.
class PngImageView : public ControlView {
 public:
  PngImageView(wizard::AeroPngImage& image, ViewHost& host, PictureWidget* widget)
      : ControlView(image, host, widget), widget_(*widget), image_(image) {
    widget_.onMouse = [this](int event, int x, int y) {
      if (event == FL_PUSH) pressed_ = true;
      if (event != FL_RELEASE || !std::exchange(pressed_, false)) return;
      if (x < 0 || y < 0 || x >= widget_.w() || y >= widget_.h()) return;
      post([&c = image_] { c.click(); });
    };
  }

 private:
  bool captionIsLabel() const override { return false; }
  struct Look {
    wizard::PngImage picture;
    platform::forms::Color backdrop;
    bool operator==(const Look&) const = default;
  };
  bool syncOwn() override {
    Look now{image_.paint(), backdropOf(image_)};
    if (!changed(look_, now)) return false;
    widget_.backdrop = flColor(look_->backdrop);
    widget_.setPicture(imageOver(look_->picture, look_->backdrop));
    return true;
  }
  PictureWidget& widget_;
  wizard::AeroPngImage& image_;
  bool pressed_ = false;
  std::optional<Look> look_;
};

/// The glow label: its text where the model puts it, with a soft white
/// glow behind it while the glow is on.
class GlowLabelWidget : public ClickableBox {
 public:
  Fl_Color backdrop = FL_BACKGROUND_COLOR;
  std::string text;  // UTF-8, accelerators as FLTK draws them
  int dx = 0;
  int dy = 0;
  int glow = 0;  // pixels of glow, 0 for none
  bool accelerators = true;

  void draw() override {
    fl_push_clip(x(), y(), w(), h());
    fl_color(backdrop);
    fl_rectf(x(), y(), w(), h());
    fl_font(labelfont(), labelsize());
    const int tx = x() + dx;
    const int ty = y() + dy;
    const int tw = w() - dx;
    const int th = h() - dy;
    const Fl_Align align = FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP;
    // "&" underlines the next character (and "&&" is one "&") while the
    // label shows accelerators, as a label's caption does.
    struct Shortcuts {
      explicit Shortcuts(bool shown) : saved(fl_draw_shortcut) { fl_draw_shortcut = shown ? 1 : 0; }
      ~Shortcuts() { fl_draw_shortcut = saved; }
      char saved;
    } shortcuts(accelerators);
    if (glow > 0) {
      // Rings of the text in colours fading from white into the backdrop.
      for (int r = glow; r >= 1; --r) {
        fl_color(fl_color_average(backdrop, FL_WHITE, static_cast<float>(r) / (glow + 1)));
        for (int ox = -r; ox <= r; ox += r) {
          for (int oy = -r; oy <= r; oy += r) {
            if (ox || oy) fl_draw(text.c_str(), tx + ox, ty + oy, tw, th, align, nullptr, 0);
          }
        }
      }
    }
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    fl_draw(text.c_str(), tx, ty, tw, th, align, nullptr, 0);
    fl_pop_clip();
  }
};

class GlowLabelView : public ControlView {
 public:
  GlowLabelView(wizard::GlowLabel& label, ViewHost& host, GlowLabelWidget* widget)
      : ControlView(label, host, widget), widget_(*widget), label_(label) {
    widget_.onClick = [this] { post([&c = label_] { c.click(); }); };
  }

 private:
  bool captionIsLabel() const override { return false; }
  struct Look {
    std::string caption;
    int dx, dy, glow;
    platform::forms::Color backdrop;
    bool accelerators;
    bool operator==(const Look&) const = default;
  };
  bool syncOwn() override {
    const wizard::GlowLabel::TextDrawing d = label_.drawText();
    const platform::forms_fltk::FormScale scale = platform::forms_fltk::scaleOf(label_.form());
    Look now{label_.caption(),
             platform::forms_fltk::scaledPixels(scale, d.dx),
             platform::forms_fltk::scaledPixels(scale, d.dy),
             label_.GlowActive()
                 ? std::max(1, platform::forms_fltk::scaledPixels(scale, d.glowSize) / 4)
                 : 0,
             label_.backStyle() == platform::forms::Label::kTransparent ? backdropOf(label_)
                                                                        : label_.backColor(),
             platform::forms::propertyText(label_, "ShowAccelChar") != "False"};
    if (!changed(look_, now)) return false;
    widget_.text = platform::forms_fltk::labelText(now.caption);
    widget_.dx = now.dx;
    widget_.dy = now.dy;
    widget_.glow = now.glow;
    widget_.accelerators = now.accelerators;
    widget_.backdrop = flColor(now.backdrop);
    return true;
  }
  GlowLabelWidget& widget_;
  wizard::GlowLabel& label_;
  std::optional<Look> look_;
};

}  // namespace

std::unique_ptr<ControlView> makeGlassView(Control& control, ViewHost& host) {
  using platform::forms_fltk::detachedWidget;
  if (auto* button = dynamic_cast<wizard::AeroButton*>(&control)) {
    return std::make_unique<GlassButtonView>(*button, host,
                                             detachedWidget<GlassButtonWidget>(*button));
  }
  if (auto* button = dynamic_cast<wizard::AeroPngButton*>(&control)) {
    return std::make_unique<PictureButtonView>(*button, host, detachedWidget<PictureWidget>());
  }
  if (auto* image = dynamic_cast<wizard::AeroPngImage*>(&control)) {
    return std::make_unique<PngImageView>(*image, host, detachedWidget<PictureWidget>());
  }
  if (auto* label = dynamic_cast<wizard::GlowLabel*>(&control)) {
    return std::make_unique<GlowLabelView>(*label, host, detachedWidget<GlowLabelWidget>());
  }
  return nullptr;
}

}  // namespace setup::views
