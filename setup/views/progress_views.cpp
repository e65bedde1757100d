// Progress bars and gauges of the pages, as the progress pump leaves them:
// a bar filled to its position between its minimum and maximum (a moving
// block while it runs as a marquee), a gauge in its own colours with its
// percentage written across it.

// The project's headers before FLTK's: the X headers under fl_draw.H define
// None, False and Status as macros.
#include "platform/forms/class_registry.h"
#include "platform/forms_fltk/look.h"
#include "setup/views/page_views.h"
#include "setup/views/view_support.h"
#include "setup/wizard/pages/page_classes.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <optional>
#include <string>

namespace setup::views {

namespace {

using platform::forms_fltk::changed;

/// What a bar shows.
struct BarLook {
  int min = 0;
  int max = 100;
  int value = 0;
  bool marquee = false;
  bool gauge = false;
  bool showText = true;
  int stepMs = 0;  // a marquee's animation step
  platform::forms::Color fore = 0;
  platform::forms::Color back = 0;
  bool operator==(const BarLook&) const = default;
};

/// The part of a bar filled for its position, 0 to 1.
double filledPart(const BarLook& look) {
  if (look.max <= look.min) return 0;
  const double part = static_cast<double>(look.value - look.min) / (look.max - look.min);
  return std::clamp(part, 0.0, 1.0);
}

class PageBarWidget : public Fl_Box {
 public:
  PageBarWidget() : Fl_Box(0, 0, 1, 1) { box(FL_NO_BOX); }
  ~PageBarWidget() override { Fl::remove_timeout(step, this); }
  BarLook look;

  /// A running marquee moves its block by itself every `stepMs` (0: it
  /// stands), as the system's bar animates; the position stays the
  /// model's.
  void animate(int stepMs) {
    Fl::remove_timeout(step, this);
    stepMs_ = stepMs;
    phase_ = 0;
    if (stepMs_ > 0) Fl::add_timeout(stepMs_ / 1000.0, step, this);
  }

  int handle(int event) override {
    return platform::forms_fltk::leftToTheWindow(event) ? 0 : Fl_Box::handle(event);
  }

  void draw() override {
    const int X = x() + 1;
    const int Y = y() + 1;
    const int W = w() - 2;
    const int H = h() - 2;
    fl_color(look.gauge ? platform::forms_fltk::flColor(look.back) : fl_rgb_color(230, 230, 230));
    fl_rectf(X, Y, W, H);
    fl_color(fl_rgb_color(188, 188, 188));
    fl_rect(x(), y(), w(), h());
    const Fl_Color fill =
        look.gauge ? platform::forms_fltk::flColor(look.fore) : fl_rgb_color(6, 176, 37);
    fl_color(fill);
    const double part = filledPart(look);
    if (look.marquee) {
      // The block runs across while the marquee animates; else its place
      // follows the position, which the pump steps.
      const int block = std::max(1, W / 4);
      const int left =
          stepMs_ > 0 ? phase_ % (W + block) - block : static_cast<int>((W - block) * part);
      fl_push_clip(X, Y, W, H);
      fl_rectf(X + left, Y, block, H);
      fl_pop_clip();
    } else {
      fl_rectf(X, Y, static_cast<int>(W * part + 0.5), H);
    }
    if (look.gauge && look.showText) {
      const std::string text = std::to_string(static_cast<int>(part * 100)) + "%";
      fl_font(labelfont(), labelsize());
      // The figure in the contrary colour over the filled part.
      const int filled = static_cast<int>(W * part + 0.5);
      fl_push_clip(X, Y, filled, H);
      fl_color(platform::forms_fltk::flColor(look.back));
      fl_draw(text.c_str(), X, Y, W, H, FL_ALIGN_CENTER, nullptr, 0);
      fl_pop_clip();
      fl_push_clip(X + filled, Y, W - filled, H);
      fl_color(fill);
      fl_draw(text.c_str(), X, Y, W, H, FL_ALIGN_CENTER, nullptr, 0);
      fl_pop_clip();
    }
  }

 private:
  static void step(void* data) {
    auto* self = static_cast<PageBarWidget*>(data);
    self->phase_ += 8;
    self->redraw();
    Fl::repeat_timeout(self->stepMs_ / 1000.0, step, data);
  }
  int stepMs_ = 0;
  int phase_ = 0;
};

platform::forms::Color publishedColorOr(const Control& control, const char* name,
                                        platform::forms::Color otherwise) {
  if (!platform::forms::hasProperty(control, name)) return otherwise;
  return pageColorOf(platform::forms::propertyText(control, name)).value_or(otherwise);
}

class PageBarView : public ControlView {
 public:
  PageBarView(wizard::PageProgressBar& bar, ViewHost& host, PageBarWidget* widget)
      : ControlView(bar, host, widget), widget_(*widget), bar_(bar) {}

 private:
  bool captionIsLabel() const override { return false; }
  bool syncOwn() override {
    BarLook now;
    now.min = bar_.min();
    now.max = bar_.max();
    now.value = bar_.value();
    now.gauge = wizard::isPageClass(bar_, "TGauge");
    now.marquee = !now.gauge && (bar_.marquee() || bar_.marqueeStepMs > 0 ||
                                 platform::forms::propertyText(bar_, "Style") == "pbstMarquee");
    now.stepMs = now.marquee ? bar_.marqueeStepMs : 0;
    if (now.gauge) {
      now.showText = platform::forms::propertyText(bar_, "ShowText") != "False";
      now.fore = publishedColorOr(bar_, "ForeColor", platform::forms::kBlack);
      now.back = publishedColorOr(bar_, "BackColor", platform::forms::rgb(255, 255, 255));
    }
    if (!changed(look_, now)) return false;
    if (widget_.look.stepMs != now.stepMs) widget_.animate(now.stepMs);
    widget_.look = now;
    return true;
  }
  PageBarWidget& widget_;
  wizard::PageProgressBar& bar_;
  std::optional<BarLook> look_;
};

}  // namespace

std::unique_ptr<ControlView> makePageProgressView(Control& control, ViewHost& host) {
  auto* bar = dynamic_cast<wizard::PageProgressBar*>(&control);
  if (!bar) return nullptr;
  return std::make_unique<PageBarView>(*bar, host,
                                       platform::forms_fltk::detachedWidget<PageBarWidget>());
}

}  // namespace setup::views
