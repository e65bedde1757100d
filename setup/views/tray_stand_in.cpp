#include "setup/views/tray_stand_in.h"

// The project's headers before FLTK's: the X headers under fl_draw.H define
// None, False and Status as macros.
#include "platform/forms_fltk/look.h"
#include "setup/wizard/tray/tray_icon.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <string>

namespace setup::views {

namespace {

using wizard::NotifyIconData;

/// The stand-in in the taskbar: its size, and its distance from the
/// screen's bottom right corner where no window manager places it.
constexpr int kTaskbarWidth = 220;
constexpr int kTaskbarHeight = 40;
constexpr int kCornerMargin = 12;
/// The icon's own size in a notification area.
constexpr int kDockedSize = 22;
/// The balloon's text width and margins.
constexpr int kBalloonTextWidth = 300;
constexpr int kBalloonMargin = 10;
/// SYSTEM_TRAY_REQUEST_DOCK and XEMBED_MAPPED of the system tray protocol.
constexpr long kRequestDock = 0;
constexpr long kXembedMapped = 1;

Atom atom(const std::string& name) {
  return XInternAtom(fl_display, name.c_str(), False);
}

/// The window that owns the desktop's notification area, or none.
::Window notificationArea() {
  return XGetSelectionOwner(fl_display, atom("_NET_SYSTEM_TRAY_S" + std::to_string(fl_screen)));
}

/// A window manager says so on the root window.
bool windowManagerRuns() {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int got = XGetWindowProperty(fl_display, RootWindow(fl_display, fl_screen),
                                     atom("_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW,
                                     &type, &format, &count, &after, &data);
  const bool found = got == Success && data && count == 1;
  if (data) XFree(data);
  return found;
}

/// setup's icon: a box with an arrow going into it.
void drawSetupIcon(int x, int y, int side) {
  const int s = std::max(8, side);
  fl_color(fl_rgb_color(196, 150, 90));
  fl_rectf(x + s / 8, y + s / 2, s * 3 / 4, s * 7 / 16);
  fl_color(fl_rgb_color(120, 84, 40));
  fl_rect(x + s / 8, y + s / 2, s * 3 / 4, s * 7 / 16);
  fl_color(fl_rgb_color(40, 110, 210));
  fl_rectf(x + s * 7 / 16, y + s / 16, s / 8 + 1, s * 5 / 16);
  fl_polygon(x + s * 2 / 8, y + s * 3 / 8, x + s * 6 / 8, y + s * 3 / 8, x + s / 2, y + s * 5 / 8);
}

/// A balloon's kind as the shell draws it: information, warning, error.
void drawBalloonIcon(std::uint32_t kind, int x, int y) {
  if (kind == 0) return;
  const Fl_Color colours[] = {FL_BLACK, fl_rgb_color(40, 110, 210), fl_rgb_color(230, 180, 20),
                              fl_rgb_color(210, 40, 40)};
  fl_color(colours[std::min<std::uint32_t>(kind, 3)]);
  if (kind == 2) {
    fl_polygon(x + 8, y, x + 16, y + 15, x, y + 15);
  } else {
    fl_pie(x, y, 16, 16, 0, 360);
  }
  fl_color(kind == 2 ? FL_BLACK : FL_WHITE);
  fl_font(FL_HELVETICA_BOLD, 11);
  fl_draw(kind == 1 ? "i" : kind == 2 ? "!" : "x", x, y + 1, 16, 15, FL_ALIGN_CENTER);
}

}  // namespace

// ---- The icon ----

class TrayStandIn::IconWindow : public Fl_Double_Window {
 public:
  IconWindow(TrayStandIn& owner, int x, int y, int w, int h)
      : Fl_Double_Window(x, y, w, h), owner_(owner) {
    end();
    color(fl_rgb_color(240, 240, 240));
  }

  std::string tip;  // UTF-8
  /// Minimised in the taskbar: a restore is the person's click.
  bool minimised = false;
  bool created = false;

  int handle(int event) override {
    switch (event) {
      case FL_PUSH:
        owner_.toOwner(
            buttonMessage(Fl::event_clicks() ? wizard::kWmLButtonDblClk : wizard::kWmLButtonDown));
        return 1;
      case FL_RELEASE:
        owner_.toOwner(buttonMessage(wizard::kWmLButtonUp));
        return 1;
      case FL_ENTER:
      case FL_LEAVE:
      case FL_MOVE:
        return 1;
      case FL_SHOW: {
        const int done = Fl_Double_Window::handle(event);
        if (created && minimised) {
          // Restored from the taskbar: the click on the icon, then back
          // into the taskbar while the icon stays.
          owner_.toOwner(wizard::kWmLButtonDown);
          owner_.toOwner(wizard::kWmLButtonUp);
          Fl::add_timeout(0.0, &IconWindow::minimiseAgain, this);
        }
        return done;
      }
      default:
        return Fl_Double_Window::handle(event);
    }
  }
  ~IconWindow() override { Fl::remove_timeout(&IconWindow::minimiseAgain, this); }

  void draw() override {
    fl_color(color());
    fl_rectf(0, 0, w(), h());
    const int side = std::min(h() - 4, 24);
    drawSetupIcon(2 + (h() - side) / 2 - 2, (h() - side) / 2, side);
    if (w() > h() + 8) {
      // In the taskbar's stead: what it is, and what a click does.
      fl_font(FL_HELVETICA_BOLD, 12);
      fl_color(FL_BLACK);
      fl_draw(tip.empty() ? "Setup" : tip.c_str(), h() + 4, 2, w() - h() - 8, h() / 2 - 2,
              FL_ALIGN_LEFT | FL_ALIGN_CLIP);
      fl_font(FL_HELVETICA, 10);
      fl_color(fl_rgb_color(96, 96, 96));
      fl_draw("Click to bring the setup back", h() + 4, h() / 2, w() - h() - 8, h() / 2 - 2,
              FL_ALIGN_LEFT | FL_ALIGN_CLIP);
    }
  }

 private:
  /// The left button's message of an event, moved to the button pressed.
  static std::uint32_t buttonMessage(std::uint32_t left) {
    // WM_xBUTTONxx: the right button's are 3 above the left's, the
    // middle's 6.
    if (Fl::event_button() == FL_RIGHT_MOUSE) return left + 3;
    if (Fl::event_button() == FL_MIDDLE_MOUSE) return left + 6;
    return left;
  }

  static void minimiseAgain(void* self) { static_cast<IconWindow*>(self)->iconize(); }

  TrayStandIn& owner_;
};

// ---- The balloon ----

class TrayStandIn::BalloonWindow : public Fl_Double_Window {
 public:
  BalloonWindow(TrayStandIn& owner, const NotifyIconData& data)
      : Fl_Double_Window(0, 0, 1, 1), owner_(owner), kind_(data.infoFlags & 3) {
    end();
    clear_border();
    set_override();
    color(fl_rgb_color(255, 255, 225));
    title_ = platform::forms_fltk::utf8(data.infoTitle);
    text_ = platform::forms_fltk::boxText(data.info);
    int tw = kBalloonTextWidth;
    int th = 0;
    fl_font(FL_HELVETICA, 12);
    fl_measure(text_.c_str(), tw, th, 0);
    const int titleLeft = kBalloonMargin + (kind_ ? 22 : 0);
    size(std::max(titleLeft + kBalloonTextWidth / 2, kBalloonMargin * 2 + kBalloonTextWidth),
         kBalloonMargin * 2 + 18 + 6 + th);
  }

  int handle(int event) override {
    if (event == FL_PUSH) return 1;
    if (event == FL_RELEASE) {
      owner_.closeBalloon(kNinBalloonUserClick);
      return 1;
    }
    return Fl_Double_Window::handle(event);
  }

  void draw() override {
    fl_color(color());
    fl_rectf(0, 0, w(), h());
    fl_color(fl_rgb_color(118, 118, 118));
    fl_rect(0, 0, w(), h());
    drawBalloonIcon(kind_, kBalloonMargin, kBalloonMargin);
    const int titleLeft = kBalloonMargin + (kind_ ? 22 : 0);
    fl_color(FL_BLACK);
    fl_font(FL_HELVETICA_BOLD, 12);
    fl_draw(title_.c_str(), titleLeft, kBalloonMargin, w() - titleLeft - kBalloonMargin - 14, 18,
            FL_ALIGN_LEFT | FL_ALIGN_CLIP);
    // The close mark: the balloon goes with any click.
    fl_color(fl_rgb_color(96, 96, 96));
    const int cx = w() - kBalloonMargin - 8;
    fl_line(cx, kBalloonMargin + 4, cx + 7, kBalloonMargin + 11);
    fl_line(cx + 7, kBalloonMargin + 4, cx, kBalloonMargin + 11);
    fl_color(FL_BLACK);
    fl_font(FL_HELVETICA, 12);
    fl_draw(text_.c_str(), kBalloonMargin, kBalloonMargin + 24, kBalloonTextWidth,
            h() - kBalloonMargin * 2 - 24, FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
  }

 private:
  TrayStandIn& owner_;
  std::uint32_t kind_;
  std::string title_;
  std::string text_;
};

// ---- The stand-in ----

TrayStandIn::TrayStandIn(platform::loop::EventLoop& loop, wizard::ShellNotify& inner, Sink toOwner)
    : loop_(loop),
      inner_(inner),
      sink_(std::move(toOwner)),
      place_(notificationArea() ? Place::NotificationArea : Place::Taskbar),
      windowManager_(windowManagerRuns()),
      balloonTimer_(std::make_unique<platform::loop::Timer>(
          loop, [this] { closeBalloon(kNinBalloonTimeout); }, 0, false)) {}

TrayStandIn::~TrayStandIn() {
  *alive_ = false;
  balloonTimer_.reset();
  balloon_.reset();
  icon_.reset();
}

Fl_Window* TrayStandIn::iconWindow() const {
  return icon_.get();
}

Fl_Window* TrayStandIn::balloonWindow() const {
  return balloon_.get();
}

void TrayStandIn::toOwner(std::uint32_t lParam) {
  std::weak_ptr<bool> alive = alive_;
  const std::uint32_t window = data_.window;
  const std::uint32_t message = data_.callbackMessage;
  const std::uint32_t id = data_.id;
  loop_.post([this, alive, window, message, id, lParam] {
    if (!alive.expired() && sink_) sink_(window, message, id, lParam);
  });
}

bool TrayStandIn::Shell_NotifyIconA(std::uint32_t message, const NotifyIconData& data) {
  if (!inner_.Shell_NotifyIconA(message, data)) return false;
  data_ = data;
  const std::string tip =
      platform::forms_fltk::utf8(data.flags & wizard::kNifTip ? data.tip : std::string());
  if (message == wizard::kNimDelete) {
    closeBalloon(0);
    icon_.reset();
    return true;
  }
  if (message == wizard::kNimAdd) {
    const int sw = Fl::w();
    const int sh = Fl::h();
    if (place_ == Place::NotificationArea) {
      icon_ =
          std::make_unique<IconWindow>(*this, -kDockedSize, -kDockedSize, kDockedSize, kDockedSize);
      icon_->clear_border();
      icon_->set_override();  // the notification area places it, not the window manager
    } else {
      icon_ = std::make_unique<IconWindow>(*this, sw - kTaskbarWidth - kCornerMargin,
                                           sh - kTaskbarHeight - kCornerMargin, kTaskbarWidth,
                                           kTaskbarHeight);
    }
  }
  if (!icon_) return true;
  icon_->tip = tip;
  icon_->copy_label(tip.empty() ? "Setup" : tip.c_str());
  icon_->copy_tooltip(tip.empty() ? nullptr : tip.c_str());
  if (!icon_->shown()) {
    if (place_ == Place::Taskbar && windowManager_) {
      icon_->minimised = true;
      icon_->iconize();  // shown minimised, in the taskbar
    } else {
      icon_->show();
    }
    icon_->created = true;
    if (place_ == Place::NotificationArea) {
      const ::Window xid = fl_xid(icon_.get());
      const long info[2] = {0, kXembedMapped};
      XChangeProperty(fl_display, xid, atom("_XEMBED_INFO"), atom("_XEMBED_INFO"), 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
      XEvent dock{};
      dock.xclient.type = ClientMessage;
      dock.xclient.window = notificationArea();
      dock.xclient.message_type = atom("_NET_SYSTEM_TRAY_OPCODE");
      dock.xclient.format = 32;
      dock.xclient.data.l[0] = CurrentTime;
      dock.xclient.data.l[1] = kRequestDock;
      dock.xclient.data.l[2] = static_cast<long>(xid);
      XSendEvent(fl_display, dock.xclient.window, False, NoEventMask, &dock);
      XSync(fl_display, False);
    }
  }
  icon_->redraw();
  if ((data.flags & wizard::kNifInfo) && !data.info.empty()) {
    if (!balloon_) showBalloon();
  } else if (balloon_) {
    closeBalloon(0);
  }
  return true;
}

void TrayStandIn::showBalloon() {
  balloon_ = std::make_unique<BalloonWindow>(*this, data_);
  // Over the icon where it can be seen, else in the screen's corner.
  int x = Fl::w() - balloon_->w() - kCornerMargin;
  int y = Fl::h() - balloon_->h() - kTaskbarHeight - 2 * kCornerMargin;
  if (icon_ && icon_->shown() && !icon_->minimised) {
    int ix = icon_->x_root();
    int iy = icon_->y_root();
    x = std::clamp(ix + icon_->w() - balloon_->w(), 0, std::max(0, Fl::w() - balloon_->w()));
    y = iy > balloon_->h() + 4 ? iy - balloon_->h() - 4 : iy + icon_->h() + 4;
  }
  balloon_->position(x, y);
  balloon_->show();
  balloonTimer_->setInterval(static_cast<int>(std::max<std::uint32_t>(data_.timeout, 1000)));
  balloonTimer_->setEnabled(true);
}

void TrayStandIn::closeBalloon(std::uint32_t why) {
  if (!balloon_) return;
  balloonTimer_->setEnabled(false);
  // It may be the balloon's own click: the window goes after its event.
  BalloonWindow* going = balloon_.release();
  going->hide();
  Fl::delete_widget(going);
  if (why == kNinBalloonUserClick) toOwner(kNinBalloonUserClick);
  if (why) toOwner(why == kNinBalloonTimeout ? kNinBalloonTimeout : kNinBalloonHide);
}

}  // namespace setup::views
