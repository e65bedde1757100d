// Memos and rich edits (a licence, a readme): the rows the model counts,
// from its top row down, in a sunken box, with a vertical scroll bar when
// the page asks for one. The model wraps the lines (measured in the font
// drawn here, through the page's text metrics), so the rows drawn are the
// rows it scrolls by.
//
// The model keeps where the text stands (its top row) and how the user's
// scrolling moves it, because a page may hook that handling (the licence
// page's read-to-end check): the wheel and a click on the bar go to the
// model as the user's messages, the keys go to the model's form, and the
// view only shows the top row the model then has.

// The project's headers before FLTK's: the X headers under fl_draw.H define
// None, False and Status as macros.
#include "platform/forms/class_registry.h"
#include "platform/forms_fltk/look.h"
#include "setup/views/page_views.h"
#include "setup/wizard/pages/page_classes.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace setup::views {

namespace {

using platform::forms_fltk::changed;

class MemoWidget : public Fl_Widget {
 public:
  MemoWidget() : Fl_Widget(0, 0, 1, 1) { box(FL_DOWN_BOX); }

  struct Look {
    std::vector<std::string> rows;  // UTF-8
    int top = 0;
    bool bar = false;
    int page = 1;
    int rowPitch = 13;  // pixels from one row to the next
    int inset = 3;      // pixels between the frame and the text
    int barWidth = 16;
    bool operator==(const Look&) const = default;
  };
  Look look;
  /// The user's message to the model: PageMemo::Message and its parameter.
  std::function<void(int message, int param)> onMessage;
  std::function<void()> onFocus;

  int handle(int event) override {
    if (platform::forms_fltk::leftToTheWindow(event)) return 0;
    switch (event) {
      case FL_PUSH:
        if (onFocus) onFocus();
        if (look.bar && Fl::event_x() >= x() + w() - look.barWidth - 2 && onMessage) {
          const bool above = Fl::event_y() < thumbTop();
          onMessage(wizard::PageMemo::kVScroll, above ? -look.page : look.page);
        }
        return 1;
      case FL_RELEASE:
      case FL_DRAG:
        return 1;
      case FL_MOUSEWHEEL:
        if (onMessage) onMessage(wizard::PageMemo::kMouseWheel, Fl::event_dy());
        return 1;
      default:
        return Fl_Widget::handle(event);
    }
  }

  void draw() override {
    draw_box(box(), color());
    const int textRight = x() + w() - 2 - (look.bar ? look.barWidth : 0);
    fl_push_clip(x() + 2, y() + 2, textRight - x() - 2, h() - 4);
    fl_font(labelfont(), labelsize());
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    int baseline = y() + 2 + look.rowPitch - fl_descent();
    for (std::size_t i = static_cast<std::size_t>(std::max(0, look.top));
         i < look.rows.size() && baseline - look.rowPitch < y() + h(); ++i) {
      fl_draw(look.rows[i].c_str(), static_cast<int>(look.rows[i].size()), x() + 2 + look.inset,
              baseline);
      baseline += look.rowPitch;
    }
    fl_pop_clip();
    if (look.bar) drawBar();
    if (Fl::focus() == this) draw_focus(FL_NO_BOX, x() + 2, y() + 2, textRight - x() - 2, h() - 4);
  }

 private:
  int rowCount() const { return std::max(1, static_cast<int>(look.rows.size())); }
  int barTop() const { return y() + 2 + look.barWidth; }
  int barHeight() const { return std::max(0, h() - 4 - 2 * look.barWidth); }
  int thumbHeight() const {
    return std::clamp(barHeight() * look.page / std::max(rowCount(), look.page), 8, barHeight());
  }
  int thumbTop() const {
    const int range = std::max(1, rowCount() - look.page);
    return barTop() + (barHeight() - thumbHeight()) * std::clamp(look.top, 0, range) / range;
  }

  void drawBar() {
    const int bw = look.barWidth;
    const int bx = x() + w() - 2 - bw;
    fl_color(fl_color_average(FL_BACKGROUND_COLOR, FL_WHITE, 0.5f));
    fl_rectf(bx, y() + 2, bw, h() - 4);
    draw_box(FL_UP_BOX, bx, y() + 2, bw, bw, FL_BACKGROUND_COLOR);
    draw_box(FL_UP_BOX, bx, y() + h() - 2 - bw, bw, bw, FL_BACKGROUND_COLOR);
    fl_color(FL_FOREGROUND_COLOR);
    const int cx = bx + bw / 2;
    const int arrow = std::max(2, bw / 4);
    fl_polygon(cx - arrow, y() + 2 + bw * 5 / 8, cx + arrow, y() + 2 + bw * 5 / 8, cx,
               y() + 2 + bw * 5 / 16);
    const int bottom = y() + h() - 2;
    fl_polygon(cx - arrow, bottom - bw * 5 / 8, cx + arrow, bottom - bw * 5 / 8, cx,
               bottom - bw * 5 / 16);
    if (barHeight() > 0)
      draw_box(FL_UP_BOX, bx, thumbTop(), bw, thumbHeight(), FL_BACKGROUND_COLOR);
  }
};

class MemoView : public ControlView {
 public:
  MemoView(wizard::PageMemo& memo, ViewHost& host, MemoWidget* widget)
      : ControlView(memo, host, widget), widget_(*widget), memo_(memo) {
    widget_.onMessage = [this](int message, int param) {
      wizard::PageMemo& m = memo_;
      post([&m, message, param] {
        if (message == wizard::PageMemo::kMouseWheel) {
          m.userWheel(param);
        } else if (message == wizard::PageMemo::kVScroll) {
          m.userScroll(param);
        }
      });
    };
    widget_.onFocus = [this] {
      wizard::PageMemo& m = memo_;
      post([&m] {
        if (m.canTakeFocus() && m.acceptsInput()) m.setFocus();
      });
    };
  }

 private:
  bool captionIsLabel() const override { return false; }

  bool syncOwn() override {
    const platform::forms_fltk::FormScale scale = platform::forms_fltk::scaleOf(memo_.form());
    auto px = [&scale](int units) { return platform::forms_fltk::scaledPixels(scale, units); };
    MemoWidget::Look now;
    for (const std::string& row : memo_.rows()) now.rows.push_back(platform::forms_fltk::utf8(row));
    now.top = memo_.topRow();
    now.bar = memo_.hasVerticalScrollBar();
    now.page = memo_.visibleRows();
    now.rowPitch = std::max(1, px(memo_.rowHeight()));
    now.inset = px(wizard::PageMemo::kInset);
    now.barWidth = px(wizard::PageMemo::kBarWidth);
    if (!changed(look_, now)) return false;
    widget_.look = now;
    return true;
  }

  MemoWidget& widget_;
  wizard::PageMemo& memo_;
  std::optional<MemoWidget::Look> look_;
};

}  // namespace

std::unique_ptr<ControlView> makeMemoView(Control& control, ViewHost& host) {
  auto* memo = dynamic_cast<wizard::PageMemo*>(&control);
  if (!memo) return nullptr;
  return std::make_unique<MemoView>(*memo, host,
                                    platform::forms_fltk::detachedWidget<MemoWidget>());
}

}  // namespace setup::views
