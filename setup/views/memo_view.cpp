// Memos and rich edits (a licence, a readme): their lines from the model's
// top line down, wrapped at the control's width while WordWrap is on, in a
// sunken box, with a vertical scroll bar when the page asks for one.
//
// The model keeps where the text stands (its top line) and how the user's
// scrolling moves it, because a page may hook that handling (the licence
// page's read-to-end check): the wheel, the keys and a click on the bar go
// to the model as the user's messages, and the view only shows the top line
// the model then has.

// The project's headers before FLTK's: the X headers under fl_draw.H define
// None, False and Status as macros.
#include "platform/forms/class_registry.h"
#include "platform/forms_fltk/key_codes.h"
#include "platform/forms_fltk/look.h"
#include "platform/text/casefold.h"
#include "setup/views/page_views.h"
#include "setup/wizard/page_classes.h"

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

constexpr int kBarWidth = 16;
constexpr int kInset = 3;

/// The pieces of one line that fit `width` pixels in the current font,
/// broken after spaces where it can, else inside a word (UTF-8 kept whole).
std::vector<std::string> wrappedLine(const std::string& line, int width) {
  std::vector<std::string> pieces;
  std::string rest = line;
  while (!rest.empty() && fl_width(rest.c_str(), static_cast<int>(rest.size())) > width) {
    std::size_t fit = 0;  // bytes that fit
    std::size_t space = std::string::npos;
    for (std::size_t at = 0; at < rest.size();) {
      std::size_t next = at + 1;
      while (next < rest.size() && (static_cast<unsigned char>(rest[next]) & 0xC0) == 0x80) ++next;
      if (fl_width(rest.c_str(), static_cast<int>(next)) > width) break;
      if (rest[at] == ' ') space = next;
      fit = next;
      at = next;
    }
    std::size_t cut = space != std::string::npos ? space : std::max<std::size_t>(fit, 1);
    pieces.push_back(rest.substr(0, cut));
    rest.erase(0, cut);
  }
  if (!rest.empty() || pieces.empty()) pieces.push_back(rest);
  return pieces;
}

class MemoWidget : public Fl_Widget {
 public:
  MemoWidget() : Fl_Widget(0, 0, 1, 1) { box(FL_DOWN_BOX); }

  struct Look {
    std::vector<std::string> lines;  // UTF-8
    int top = 0;
    bool wrap = true;
    bool bar = false;
    int page = 1;
    bool operator==(const Look&) const = default;
  };
  Look look;
  /// The user's message to the model: PageMemo::Message and its parameter.
  std::function<void(int message, int param)> onMessage;
  std::function<void()> onFocus;

  int handle(int event) override {
    switch (event) {
      case FL_PUSH:
        if (Fl::visible_focus() && handle(FL_FOCUS)) Fl::focus(this);
        if (onFocus) onFocus();
        if (look.bar && Fl::event_x() >= x() + w() - kBarWidth - 2 && onMessage) {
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
      case FL_FOCUS:
      case FL_UNFOCUS:
        return 1;
      case FL_KEYBOARD: {
        const int key = platform::forms_fltk::keyCodeOf(Fl::event_key());
        if (key == 0 || key == 9 || !onMessage) return 0;  // Tab moves the focus
        onMessage(wizard::PageMemo::kKeyDown,
                  key | (platform::forms_fltk::shiftOf(Fl::event_state()) << 16));
        return 1;
      }
      default:
        return Fl_Widget::handle(event);
    }
  }

  void draw() override {
    draw_box(box(), color());
    const int textRight = x() + w() - kInset - (look.bar ? kBarWidth : 0);
    fl_push_clip(x() + 2, y() + 2, textRight - x() - 2, h() - 4);
    fl_font(labelfont(), labelsize());
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    const int lineHeight = fl_height();
    const int width = std::max(1, textRight - x() - 2 * kInset);
    int baseline = y() + kInset + lineHeight - fl_descent();
    for (std::size_t i = static_cast<std::size_t>(std::max(0, look.top));
         i < look.lines.size() && baseline - lineHeight < y() + h(); ++i) {
      std::vector<std::string> pieces =
          look.wrap ? wrappedLine(look.lines[i], width) : std::vector{look.lines[i]};
      for (const std::string& piece : pieces) {
        fl_draw(piece.c_str(), static_cast<int>(piece.size()), x() + kInset, baseline);
        baseline += lineHeight;
      }
    }
    fl_pop_clip();
    if (look.bar) drawBar();
  }

 private:
  int lineCount() const { return std::max(1, static_cast<int>(look.lines.size())); }
  int barTop() const { return y() + 2 + kBarWidth; }
  int barHeight() const { return std::max(0, h() - 4 - 2 * kBarWidth); }
  int thumbHeight() const {
    return std::clamp(barHeight() * look.page / std::max(lineCount(), look.page), 8, barHeight());
  }
  int thumbTop() const {
    const int range = std::max(1, lineCount() - look.page);
    return barTop() + (barHeight() - thumbHeight()) * std::clamp(look.top, 0, range) / range;
  }

  void drawBar() {
    const int bx = x() + w() - 2 - kBarWidth;
    fl_color(fl_color_average(FL_BACKGROUND_COLOR, FL_WHITE, 0.5f));
    fl_rectf(bx, y() + 2, kBarWidth, h() - 4);
    draw_box(FL_UP_BOX, bx, y() + 2, kBarWidth, kBarWidth, FL_BACKGROUND_COLOR);
    draw_box(FL_UP_BOX, bx, y() + h() - 2 - kBarWidth, kBarWidth, kBarWidth, FL_BACKGROUND_COLOR);
    fl_color(FL_FOREGROUND_COLOR);
    const int cx = bx + kBarWidth / 2;
    fl_polygon(cx - 4, y() + 2 + 10, cx + 4, y() + 2 + 10, cx, y() + 2 + 5);
    const int bottom = y() + h() - 2;
    fl_polygon(cx - 4, bottom - 10, cx + 4, bottom - 10, cx, bottom - 5);
    if (barHeight() > 0)
      draw_box(FL_UP_BOX, bx, thumbTop(), kBarWidth, thumbHeight(), FL_BACKGROUND_COLOR);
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
        } else {
          m.userKey(param & 0xFFFF, param >> 16);
        }
      });
    };
    widget_.onFocus = [this] {
      wizard::PageMemo& m = memo_;
      post([&m] {
        if (m.canTakeFocus()) m.setFocus();
      });
    };
  }

 private:
  bool captionIsLabel() const override { return false; }

  bool syncOwn() override {
    MemoWidget::Look now;
    for (const std::string& line : memo_.lines())
      now.lines.push_back(platform::forms_fltk::utf8(line));
    now.top = memo_.topLine();
    // A memo wraps its words unless its page turned that off.
    std::string wrap = platform::forms::propertyText(memo_, "WordWrap");
    now.wrap = !platform::text::equalsNoCaseAscii(wrap, "False");
    now.bar = memo_.hasVerticalScrollBar();
    now.page = memo_.visibleLines();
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
