#pragma once
// setup's tray icon where a person can click it: the shell's notification
// calls (ShellNotify) shown on the desktop of the display. Where the
// desktop has a notification area (an owner of the system tray selection),
// the icon is docked there; else it stands in the taskbar as a small window
// of its own, minimised when a window manager can restore it, else shown in
// the screen's bottom right corner. Either way, what the mouse does to it
// (press, release, double click, each button) reaches the icon's owner as
// the icon's callback message, as the shell sends it; restoring the
// minimised stand-in is a click. A balloon of the icon shows as a window
// beside it; a click closes it, and its end reaches the owner as the
// shell's balloon notifications. So the setup that hid its pages in the
// tray is always brought back by the person in front of the screen.
//
// Every call also goes to the `inner` notification area (the trace's),
// which decides what the shell accepts. Loop thread; the display must be
// open.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/loop/event_loop.h"
#include "setup/wizard/tray/shell_notify.h"

class Fl_Window;

namespace setup::views {

/// Balloon notifications the shell sends to the icon's owner.
inline constexpr std::uint32_t kNinBalloonHide = 1027;
inline constexpr std::uint32_t kNinBalloonTimeout = 1028;
inline constexpr std::uint32_t kNinBalloonUserClick = 1029;

class TrayStandIn : public wizard::ShellNotify {
 public:
  enum class Place { NotificationArea, Taskbar };
  /// The icon's callback message to its window: (window, message, wParam,
  /// lParam), as the shell posts it; run on the loop after the event.
  using Sink = std::function<void(std::uint32_t window, std::uint32_t message, std::uint32_t wParam,
                                  std::uint32_t lParam)>;

  /// `inner` and the loop must outlive the stand-in.
  TrayStandIn(platform::loop::EventLoop& loop, wizard::ShellNotify& inner, Sink toOwner);
  ~TrayStandIn() override;
  TrayStandIn(const TrayStandIn&) = delete;
  TrayStandIn& operator=(const TrayStandIn&) = delete;

  bool Shell_NotifyIconA(std::uint32_t message, const wizard::NotifyIconData& data) override;

  /// Where the icon goes: the notification area when the desktop has one.
  Place place() const { return place_; }
  /// The icon's window while the icon shows, else null.
  Fl_Window* iconWindow() const;
  /// The balloon's window while one shows, else null.
  Fl_Window* balloonWindow() const;

 private:
  class IconWindow;
  class BalloonWindow;
  void toOwner(std::uint32_t lParam);
  void showBalloon();
  void closeBalloon(std::uint32_t why);

  platform::loop::EventLoop& loop_;
  wizard::ShellNotify& inner_;
  Sink sink_;
  Place place_;
  bool windowManager_;
  wizard::NotifyIconData data_;
  std::unique_ptr<IconWindow> icon_;
  std::unique_ptr<BalloonWindow> balloon_;
  std::unique_ptr<platform::loop::Timer> balloonTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace setup::views
