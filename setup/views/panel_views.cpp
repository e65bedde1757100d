// Panels in their page colour with their caption, bevels as the lines or
// boxes they draw, the movie frame (a dark frame with its caption and the
// movie's name: no movie is played), and nothing for the glass component.

// The project's headers before FLTK's: the X headers under fl_draw.H define
// None, False and Status as macros.
#include "platform/forms/class_registry.h"
#include "platform/forms_fltk/look.h"
#include "setup/views/page_views.h"
#include "setup/views/view_support.h"
#include "setup/wizard/pages/glass_controls.h"
#include "setup/wizard/pages/page_classes.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/fl_draw.H>

#include <optional>
#include <string>

namespace setup::views {

namespace {

using platform::forms_fltk::changed;
using platform::forms_fltk::flColor;

/// What a panel, bevel or movie frame draws.
struct PanelLook {
  enum Kind { kPanel, kBevel, kMovie } kind = kPanel;
  std::string caption;  // UTF-8
  // Stays empty for a movie frame, whose drawing does not read it.
  std::string style;    // BevelOuter, or the bevel's Shape
  std::string alignment;
  platform::forms::Color back = 0;
  bool operator==(const PanelLook&) const = default;
};

// Paints from look alone and never asks the control, so PanelView has to hand over a new look
// before a change can be seen.
class PanelWidget : public ClickableBox {
 public:
  PanelLook look;

  void draw() override {
    switch (look.kind) {
      case PanelLook::kBevel:
        drawBevel();
        return;
      case PanelLook::kMovie:
        drawMovie();
        return;
      case PanelLook::kPanel:
        break;
    }
    fl_color(flColor(look.back));
    fl_rectf(x(), y(), w(), h());
    // The frame goes on after the fill, which covers the whole box and would paint over it. Any
    // other style, the empty one included, leaves the panel flat.
    if (look.style == "bvRaised") fl_draw_box(FL_THIN_UP_FRAME, x(), y(), w(), h(), FL_GRAY);
    if (look.style == "bvLowered") fl_draw_box(FL_THIN_DOWN_FRAME, x(), y(), w(), h(), FL_GRAY);
    drawCaption(labelcolor());
  }

 private:
  void drawCaption(Fl_Color color) {
    if (look.caption.empty()) return;
    // Centred unless the alignment names left or right, so an empty or unknown value is centred
    // too.
    Fl_Align align = FL_ALIGN_CENTER;
    if (look.alignment == "taLeftJustify") align = FL_ALIGN_LEFT;
    if (look.alignment == "taRightJustify") align = FL_ALIGN_RIGHT;
    fl_font(labelfont(), labelsize());
    fl_color(active_r() ? color : fl_inactive(color));
    // The text keeps 4 pixels free on both sides: a panel 100 wide wraps and clips its caption in
    // 92.
    fl_draw(look.caption.c_str(), x() + 4, y(), w() - 8, h(), align | FL_ALIGN_CLIP | FL_ALIGN_WRAP,
            nullptr, 0);
  }
  void drawBevel() {
    const Fl_Color dark = fl_rgb_color(160, 160, 160);
    const Fl_Color light = FL_WHITE;
    // The last column and row inside the widget: with x 10 and w 100, r is 109. Each line style
    // pairs a dark line with a light one just below or to the right of it, both within these
    // bounds.
    const int r = x() + w() - 1;
    const int b = y() + h() - 1;
    if (look.style == "bsTopLine") {
      fl_color(dark), fl_xyline(x(), y(), r), fl_color(light), fl_xyline(x(), y() + 1, r);
    } else if (look.style == "bsBottomLine") {
      fl_color(dark), fl_xyline(x(), b - 1, r), fl_color(light), fl_xyline(x(), b, r);
    } else if (look.style == "bsLeftLine") {
      fl_color(dark), fl_yxline(x(), y(), b), fl_color(light), fl_yxline(x() + 1, y(), b);
    } else if (look.style == "bsRightLine") {
      fl_color(dark), fl_yxline(r - 1, y(), b), fl_color(light), fl_yxline(r, y(), b);
    } else if (look.style != "bsSpacer") {
      // The fallback for every shape not named above, the empty one too; only bsSpacer draws
      // nothing.
      fl_draw_box(FL_ENGRAVED_FRAME, x(), y(), w(), h(), FL_GRAY);
    }
  }
  void drawMovie() {
    fl_color(fl_rgb_color(32, 32, 32));
    fl_rectf(x(), y(), w(), h());
    fl_color(fl_rgb_color(96, 96, 96));
    fl_rect(x(), y(), w(), h());
    // A frame of film in the middle: the movie stands here.
    const int side = std::min(w(), h()) / 3;
    // The triangle is left out when the shorter side is under 27 pixels. At 240 by 90, side is 30
    // and the triangle runs from x + 110 to x + 135, between y + 30 and y + 60.
    if (side > 8) {
      fl_color(fl_rgb_color(128, 128, 128));
      const int cx = x() + w() / 2;
      const int cy = y() + h() / 2 - side / 2;
      fl_polygon(cx - side / 3, cy, cx - side / 3, cy + side, cx + side / 2, cy + side / 2);
    }
    Fl_Color text = fl_rgb_color(224, 224, 224);
    if (!look.caption.empty()) {
      fl_font(labelfont(), labelsize());
      fl_color(text);
      // The caption's band ends 4 pixels above the bottom edge: with a label size of 12 and a
      // height of 90 it starts at y + 70 and is 16 high.
      fl_draw(look.caption.c_str(), x() + 4, y() + h() - labelsize() - 8, w() - 8, labelsize() + 4,
              FL_ALIGN_CENTER | FL_ALIGN_CLIP, nullptr, 0);
    }
  }
};

class PanelView : public ControlView {
 public:
  PanelView(Control& control, ViewHost& host, PanelWidget* widget, PanelLook::Kind kind)
      : ControlView(control, host, widget), widget_(*widget), kind_(kind) {
    // The posted action holds the control, not this view, so it does not reach back into the view
    // when it runs.
    widget_.onClick = [this] { post([&c = this->control()] { c.click(); }); };
  }

 private:
  bool captionIsLabel() const override { return false; }
  // Builds a complete look from the control on each call and passes it to the widget only when it
  // differs from the last one; the result tells whether it did.
  bool syncOwn() override {
    const Control& c = control();
    PanelLook now;
    now.kind = kind_;
    now.back = c.backColor();
    switch (kind_) {
      case PanelLook::kPanel:
        now.caption = platform::forms_fltk::labelText(c.caption());
        now.style = platform::forms::propertyText(c, "BevelOuter");
        now.alignment = platform::forms::propertyText(c, "Alignment");
        break;
      case PanelLook::kBevel:
        now.style = platform::forms::propertyText(c, "Shape");
        break;
      case PanelLook::kMovie: {
        // The caption, else the movie's file name.
        std::string movie = platform::forms::propertyText(c, "Movie");
        // Either kind of slash ends the folder part: "media\intro.swf" gives "intro.swf", and a
        // name without a slash stays whole.
        const std::size_t slash = movie.find_last_of("\\/");
        if (slash != std::string::npos) movie = movie.substr(slash + 1);
        now.caption = platform::forms_fltk::utf8(c.caption().empty() ? movie : c.caption());
        break;
      }
    }
    if (!changed(look_, now)) return false;
    widget_.look = now;
    return true;
  }
  PanelWidget& widget_;
  PanelLook::Kind kind_;
  std::optional<PanelLook> look_;
};

/// What a component that is no control shows: nothing, and it takes no
/// clicks.
class NothingWidget : public Fl_Widget {
 public:
  NothingWidget() : Fl_Widget(0, 0, 1, 1) {}
  void draw() override {}
  int handle(int) override { return 0; }
};

class NothingView : public ControlView {
 public:
  NothingView(Control& control, ViewHost& host)
      : ControlView(control, host, platform::forms_fltk::detachedWidget<NothingWidget>()) {}

 private:
  bool captionIsLabel() const override { return false; }
  // Hides the widget again whenever it is found visible, and reports no change since there is
  // nothing to draw.
  bool syncOwn() override {
    if (widget().visible()) widget().hide();
    return false;
  }
};

}  // namespace

std::unique_ptr<ControlView> makePanelView(Control& control, ViewHost& host) {
  using platform::forms_fltk::detachedWidget;
  // Tested before the PageWidget check, so the glass component gets its empty view whatever that
  // check would say.
  if (dynamic_cast<wizard::VistaGlass*>(&control))
    return std::make_unique<NothingView>(control, host);
  if (!dynamic_cast<wizard::PageWidget*>(&control)) return nullptr;
  // Has no starting value: each branch below must set it or return. The first class name that
  // matches decides, so the order of the tests matters for a control that answers to more than
  // one.
  PanelLook::Kind kind;
  if (wizard::isPageClass(control, "TFlashFrame")) {
    kind = PanelLook::kMovie;
  } else if (wizard::isPageClass(control, "TCustomPanel")) {
    kind = PanelLook::kPanel;
  } else if (wizard::isPageClass(control, "TBevel")) {
    kind = PanelLook::kBevel;
  } else {
    return nullptr;
  }
  return std::make_unique<PanelView>(control, host, detachedWidget<PanelWidget>(), kind);
}

}  // namespace setup::views
