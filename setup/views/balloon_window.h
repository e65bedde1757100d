#pragma once
// The custom balloon of the run as a window: while the balloon manager
// shows a balloon, a borderless window in the tooltip colours stands where
// the balloon's layout puts it, with its icon, bold title, text and close
// button; it goes when the balloon closes. Clicks and the mouse over the
// close button go to the balloon's form as its user actions.
//
// Loop thread. The window follows the manager at each sync() and on its
// own every few tens of milliseconds.

#include <FL/Fl_Window.H>

#include <functional>
#include <memory>

#include "platform/loop/event_loop.h"
#include "setup/wizard/tray/custom_balloon.h"

namespace setup::views {

class BalloonWindows {
 public:
  /// Both must outlive this; the display must be open.
  BalloonWindows(platform::loop::EventLoop& loop, wizard::TSxBalloonManager& manager);
  ~BalloonWindows();
  BalloonWindows(const BalloonWindows&) = delete;
  BalloonWindows& operator=(const BalloonWindows&) = delete;

  /// Brings the window up to the manager's balloon now.
  void sync();
  /// The balloon's window while one shows, else null.
  Fl_Window* window() const;

 private:
  class Window;
  /// Runs `action` on the balloon's form as the user's, after the event.
  void toForm(std::function<void(wizard::TSxBalloonForm&)> action);
  platform::loop::EventLoop& loop_;
  wizard::TSxBalloonManager& manager_;
  std::unique_ptr<Window> window_;
  const wizard::TSxBalloonForm* shown_ = nullptr;
  platform::loop::Timer tick_;
};

}  // namespace setup::views
