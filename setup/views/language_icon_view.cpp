// The language window's icon: a globe, drawn where the window's picture
// boxes stand (the system's icon on Windows; none is carried here). The
// picture boxes show nothing else and take no clicks.

// The project's headers before FLTK's: the X headers under fl_draw.H define
// None, False and Status as macros.
#include "platform/forms/controls.h"
#include "setup/interpreter/set_language_form.h"
#include "setup/views/page_views.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace setup::views {

namespace {

class GlobeWidget : public Fl_Widget {
 public:
  GlobeWidget() : Fl_Widget(0, 0, 1, 1) {}
  int handle(int) override { return 0; }

  void draw() override {
    const int side = std::min(w(), h()) - 2;
    if (side < 8) return;
    const int x0 = x() + (w() - side) / 2;
    const int y0 = y() + (h() - side) / 2;
    fl_color(fl_rgb_color(70, 140, 220));
    fl_pie(x0, y0, side, side, 0, 360);
    fl_color(fl_rgb_color(120, 190, 90));
    // Two lands on the sea.
    fl_pie(x0 + side / 5, y0 + side / 5, side / 3, side / 2, 0, 360);
    fl_pie(x0 + side / 2, y0 + side / 2, side / 3, side / 4, 0, 360);
    fl_color(fl_rgb_color(235, 245, 255));
    fl_line_style(FL_SOLID, 1);
    fl_arc(x0 + side / 4, y0, side / 2, side, 0, 360);
    fl_line(x0 + side / 2, y0, x0 + side / 2, y0 + side);
    fl_line(x0, y0 + side / 2, x0 + side, y0 + side / 2);
    fl_line(x0 + side / 8, y0 + side / 4, x0 + side - side / 8, y0 + side / 4);
    fl_line(x0 + side / 8, y0 + side * 3 / 4, x0 + side - side / 8, y0 + side * 3 / 4);
    fl_color(fl_rgb_color(30, 80, 160));
    fl_arc(x0, y0, side, side, 0, 360);
  }
};

class GlobeView : public ControlView {
 public:
  GlobeView(Control& control, ViewHost& host)
      : ControlView(control, host, platform::forms_fltk::detachedWidget<GlobeWidget>()) {}

 private:
  bool captionIsLabel() const override { return false; }
};

}  // namespace

std::unique_ptr<ControlView> makeLanguageIconView(Control& control, ViewHost& host) {
  auto* window = dynamic_cast<TSetLanguage*>(&control.form());
  if (!window || (&control != &window->Image1 && &control != &window->Image2)) return nullptr;
  return std::make_unique<GlobeView>(control, host);
}

}  // namespace setup::views
