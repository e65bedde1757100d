/*
 * Shows the manager's current balloon as a borderless window and passes the user's mouse actions
 * back to the balloon's form. A repeating timer calls sync(), which compares the manager's form
 * with the one last shown and replaces the window when they differ. Events travel the other way
 * through toForm(), which posts them to the loop, so a form's action never runs inside the
 * window's own event handling. The window keeps no copy of the layout but reads it from the form
 * at each event and each draw.
 */
#include "setup/views/balloon_window.h"

// The project's headers before FLTK's: the X headers under fl_draw.H define
// None, False and Status as macros.
#include "platform/forms_fltk/look.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>

namespace setup::views {

namespace {

/// How often the window follows the manager by itself, in milliseconds.
constexpr int kBalloonSyncMs = 40;

}  // namespace

class BalloonWindows::Window : public Fl_Double_Window {
 public:
  Window(BalloonWindows& owner, const wizard::TSxBalloonForm& form)
      : Fl_Double_Window(form.layout().left, form.layout().top, form.layout().width,
                         form.layout().height),
        owner_(owner),
        form_(&form) {
    // An FLTK group becomes the current group when constructed; without this, widgets created
    // later would become its children.
    end();
    clear_border();
    set_override();  // placed where the layout says, above the others
    color(fl_rgb_color(255, 255, 225));
  }

  const wizard::TSxBalloonForm* form() const { return form_; }
  /// The close button's picture the form shows now.
  wizard::CloseButtonPicture picture = wizard::CloseButtonPicture::Normal;

  int handle(int event) override {
    const wizard::BalloonLayout& l = form_->layout();
    const int ex = Fl::event_x();
    const int ey = Fl::event_y();
    // Half-open ranges: the pixel at closeX counts as the button, the one at closeX +
    // kBalloonCloseSize does not.
    const bool overClose = ex >= l.closeX && ex < l.closeX + wizard::kBalloonCloseSize &&
                           ey >= l.closeY && ey < l.closeY + wizard::kBalloonCloseSize;
    switch (event) {
      case FL_PUSH:
        // Remembers where the press began, because the release is judged by it: a press on the
        // button released elsewhere reaches the form as a button release with false, not as a
        // click on the balloon.
        pushedOnClose_ = overClose;
        if (overClose) owner_.toForm([](wizard::TSxBalloonForm& f) { f.imgCloseMouseDown(); });
        return 1;
      case FL_RELEASE:
        if (pushedOnClose_) {
          owner_.toForm([overClose](wizard::TSxBalloonForm& f) { f.imgCloseMouseUp(overClose); });
        } else {
          owner_.toForm([](wizard::TSxBalloonForm& f) { f.FormClick(); });
        }
        pushedOnClose_ = false;
        return 1;
      case FL_MOVE:
      case FL_DRAG:
        if (overClose) {
          owner_.toForm([](wizard::TSxBalloonForm& f) { f.imgCloseMouseMove(); });
        } else {
          owner_.toForm([](wizard::TSxBalloonForm& f) { f.FormMouseMove(); });
        }
        return 1;
      // FLTK sends move events only to a widget that accepted the enter event, so hovering depends
      // on this 1.
      case FL_ENTER:
      case FL_LEAVE:
        return 1;
      default:
        return Fl_Double_Window::handle(event);
    }
  }

  void draw() override {
    const wizard::BalloonLayout& l = form_->layout();
    fl_color(color());
    fl_rectf(0, 0, w(), h());
    fl_color(fl_rgb_color(118, 118, 118));
    fl_rect(0, 0, w(), h());
    if (l.iconVisible) drawIcon(l.iconX, l.iconY);
    fl_color(FL_BLACK);
    fl_font(FL_HELVETICA_BOLD, 11);
    // The layout measures with the balloon font's average widths; the
    // faces drawn here are wider, so the text may run on to the close
    // button.
    const std::string title = platform::forms_fltk::utf8(l.title);
    // With titleX 30, closeX 200 and titleWidth 120 the title gets max(120, 168) = 168 pixels,
    // ending 2 before the button.
    fl_draw(title.c_str(), l.titleX, l.titleY, std::max(l.titleWidth, l.closeX - l.titleX - 2),
            l.titleHeight, FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_CLIP, nullptr,
            0);
    if (l.textVisible) {
      fl_font(FL_HELVETICA, 11);
      // The test for no lines avoids a division by zero. A height of 42 over 3 lines gives 14
      // each.
      const int line = l.lines.empty() ? 0 : l.textHeight / static_cast<int>(l.lines.size());
      int y = l.textY;
      for (const std::string& text : l.lines) {
        const std::string shown = platform::forms_fltk::utf8(text);
        fl_draw(shown.c_str(), l.textX, y, std::max(l.textWidth, w() - l.textX - 4), line,
                FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP, nullptr, 0);
        y += line;
      }
    }
    drawClose(l.closeX, l.closeY);
  }

 private:
  void drawIcon(int x, int y) {
    // Every kind other than Error and Warning keeps this blue disc with its "i".
    Fl_Color fill = fl_rgb_color(0, 102, 204);
    const char* mark = "i";
    switch (form_->kind()) {
      case wizard::BalloonKind::Error:
        fill = fl_rgb_color(204, 0, 0);
        mark = "x";
        break;
      case wizard::BalloonKind::Warning:
        fill = fl_rgb_color(230, 170, 0);
        mark = "!";
        break;
      default:
        break;
    }
    fl_color(fill);
    fl_pie(x, y, 16, 16, 0, 360);
    fl_color(FL_WHITE);
    fl_font(FL_HELVETICA_BOLD, 12);
    fl_draw(mark, x, y, 16, 16, FL_ALIGN_CENTER, nullptr, 0);
  }
  void drawClose(int x, int y) {
    const int s = wizard::kBalloonCloseSize;
    if (picture != wizard::CloseButtonPicture::Normal) {
      fl_color(picture == wizard::CloseButtonPicture::Pushed ? fl_rgb_color(190, 190, 190)
                                                             : fl_rgb_color(230, 230, 230));
      fl_rectf(x, y, s, s);
      fl_color(fl_rgb_color(118, 118, 118));
      fl_rect(x, y, s, s);
    }
    fl_color(FL_BLACK);
    // The cross keeps 4 pixels clear on each side: for a size of 16 its strokes run from x + 4 to
    // x + 11.
    fl_line(x + 4, y + 4, x + s - 5, y + s - 5);
    fl_line(x + s - 5, y + 4, x + 4, y + s - 5);
  }

  BalloonWindows& owner_;
  // Not owned; it must stay alive until sync() has dropped this window, as handle() and draw()
  // read it directly.
  const wizard::TSxBalloonForm* form_;
  bool pushedOnClose_ = false;
};

BalloonWindows::BalloonWindows(platform::loop::EventLoop& loop, wizard::TSxBalloonManager& manager)
    : loop_(loop),
      manager_(manager),
      tick_(
          loop, [this] { sync(); }, kBalloonSyncMs, true) {}

BalloonWindows::~BalloonWindows() {
  if (window_) window_->hide();
}

Fl_Window* BalloonWindows::window() const {
  return window_.get();
}

// The posted call captures the manager and the form's address, not `this`, so it does not need
// this object to be alive still. The address is only compared with the current form's and is not
// followed, since that balloon may be gone by then.
void BalloonWindows::toForm(std::function<void(wizard::TSxBalloonForm&)> action) {
  const wizard::TSxBalloonForm* form = shown_;
  wizard::TSxBalloonManager& manager = manager_;
  // Once the event is over, and only while the same balloon still shows.
  loop_.post([&manager, form, action = std::move(action)] {
    wizard::TSxBalloonForm* now = manager.current();
    if (now && now == form && now->visible()) action(*now);
  });
}

void BalloonWindows::sync() {
  wizard::TSxBalloonForm* form = manager_.current();
  // A hidden form counts as no balloon, which closes the window below.
  if (form && !form->visible()) form = nullptr;
  if (form != shown_) {
    if (window_) window_->hide();
    window_.reset();
    shown_ = form;
    if (form) {
      Fl_Group* current = Fl_Group::current();
      // Keeps the new window top-level even if some group is being filled at this moment; the
      // previous group is put back afterwards.
      Fl_Group::current(nullptr);
      window_ = std::make_unique<Window>(*this, *form);
      Fl_Group::current(current);
      window_->show();
    }
  }
  // A window exists only while `form` is set, so the form needs no test of its own. Redrawing only
  // on a changed picture keeps the idle ticks from repainting.
  if (window_ && window_->picture != form->closePicture()) {
    window_->picture = form->closePicture();
    window_->redraw();
  }
}

}  // namespace setup::views
