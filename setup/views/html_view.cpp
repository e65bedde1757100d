// The HTML viewer of a page: its document (which the page host loads from
// the support folder) as wrapped text, links underlined in blue. A click on
// a link goes to the page host's link handling, which decides what the
// link does (another local page, or a trace line for anything else); the
// view itself never opens a file, runs a script or fetches anything.

// The project's headers before FLTK's: the X headers under fl_draw.H define
// None, False and Status as macros.
#include "platform/forms_fltk/look.h"
#include "setup/views/html_text.h"
#include "setup/views/page_views.h"
#include "setup/wizard/pages/pool_template.h"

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

/// A link's place, for the clicks.
struct LinkSpot {
  int x, y, w, h;
  std::string link;
};

class HtmlTextWidget : public Fl_Widget {
 public:
  HtmlTextWidget() : Fl_Widget(0, 0, 1, 1) {
    box(FL_DOWN_BOX);
    color(FL_WHITE);
  }
  std::vector<HtmlParagraph> paragraphs;
  std::function<void(const std::string& link)> onLink;

  void resetScroll() { top_ = 0; }

  int handle(int event) override {
    if (platform::forms_fltk::leftToTheWindow(event)) return 0;
    switch (event) {
      case FL_PUSH:
        layOut(false);  // where the words stand now, drawn or not yet
        pushed_ = linkAt(Fl::event_x(), Fl::event_y());
        return 1;
      case FL_RELEASE: {
        if (!pushed_) return 1;
        const std::string pushed = *pushed_;
        layOut(false);
        const std::string* link = linkAt(Fl::event_x(), Fl::event_y());
        if (link && *link == pushed && onLink) onLink(*link);
        pushed_ = nullptr;
        return 1;
      }
      case FL_DRAG:
      case FL_ENTER:
      case FL_LEAVE:
      case FL_MOVE:
        return 1;
      case FL_MOUSEWHEEL:
        top_ = std::clamp(top_ + Fl::event_dy() * 3 * lineHeight(), 0,
                          std::max(0, height_ - (h() - 8)));
        redraw();
        return 1;
      default:
        return Fl_Widget::handle(event);
    }
  }

  void draw() override {
    draw_box(box(), x(), y(), w(), h(), color());
    fl_push_clip(x() + 2, y() + 2, w() - 4, h() - 4);
    layOut(true);
    fl_pop_clip();
  }

  /// Places the words, and draws them with `paint`; the links' places
  /// are kept for the clicks either way.
  void layOut(bool paint) {
    spots_.clear();
    const int left = x() + 6;
    const int right = x() + w() - 6;
    int cy = y() + 4 - top_;
    for (const HtmlParagraph& paragraph : paragraphs) {
      const int size = paragraph.heading ? labelsize() * 4 / 3 : labelsize();
      const int line = size + size / 3;
      int cx = left;
      if (paragraph.item) {
        if (paint) fl_color(labelcolor());
        fl_font(labelfont(), size);
        if (paint) fl_draw("\xE2\x80\xA2", left, cy + size);  // a bullet
        cx = left + size;
      }
      const int indent = cx;
      for (const HtmlRun& run : paragraph.runs) {
        fl_font(run.bold ? (labelfont() | FL_BOLD) : labelfont(), size);
        std::size_t at = 0;
        while (at < run.text.size()) {
          std::size_t end = run.text.find(' ', at);
          end = end == std::string::npos ? run.text.size() : end + 1;
          const std::string word = run.text.substr(at, end - at);
          at = end;
          const int ww = static_cast<int>(fl_width(word.c_str()));
          if (cx + ww > right && cx > indent) {
            cx = indent;
            cy += line;
          }
          if (paint) fl_color(run.link.empty() ? labelcolor() : fl_rgb_color(0, 102, 204));
          if (paint) fl_draw(word.c_str(), cx, cy + size);
          if (!run.link.empty()) {
            const int uw =
                word.back() == ' '
                    ? static_cast<int>(fl_width(word.c_str(), static_cast<int>(word.size()) - 1))
                    : ww;
            if (paint) fl_xyline(cx, cy + size + 2, cx + uw);
            spots_.push_back({cx, cy, ww, line, run.link});
          }
          cx += ww;
        }
      }
      cy += line + size / 2;
    }
    height_ = cy + top_ - y();
  }

 private:
  int lineHeight() const { return labelsize() + labelsize() / 3; }
  const std::string* linkAt(int px, int py) const {
    for (const LinkSpot& spot : spots_) {
      if (px >= spot.x && px < spot.x + spot.w && py >= spot.y && py < spot.y + spot.h)
        return &spot.link;
    }
    return nullptr;
  }

  std::vector<LinkSpot> spots_;
  const std::string* pushed_ = nullptr;
  int top_ = 0;
  int height_ = 0;
};

class HtmlView : public ControlView {
 public:
  HtmlView(Control& viewer, wizard::TPoolTemplate& page, ViewHost& host, HtmlTextWidget* widget)
      : ControlView(viewer, host, widget), widget_(*widget), page_(page) {
    widget_.onLink = [this](const std::string& link) {
      Control& v = control();
      wizard::TPoolTemplate& p = page_;
      post([&v, &p, link] {
        if (v.acceptsInput()) p.htmlLite1HotSpotClick(v, link);
      });
    };
  }

 private:
  bool captionIsLabel() const override { return false; }
  bool syncOwn() override {
    const wizard::HtmlDocument& doc = page_.viewerDocument(control());
    if (!(changed(file_, doc.currentFile) | changed(source_, doc.source))) return false;
    widget_.color(FL_WHITE);
    widget_.paragraphs = htmlParagraphs(doc.source);
    widget_.resetScroll();
    return true;
  }
  HtmlTextWidget& widget_;
  wizard::TPoolTemplate& page_;
  std::optional<std::string> file_;
  std::optional<std::string> source_;
};

}  // namespace

std::unique_ptr<ControlView> makeHtmlView(Control& control, ViewHost& host) {
  if (!wizard::isPageClass(control, "THTMLViewer")) return nullptr;
  auto* page = dynamic_cast<wizard::TPoolTemplate*>(&control.form());
  if (!page) return nullptr;
  return std::make_unique<HtmlView>(control, *page, host,
                                    platform::forms_fltk::detachedWidget<HtmlTextWidget>());
}

}  // namespace setup::views
