#pragma once
// The balloon setup draws itself where the notification area has none of
// its own (Windows 4 and lower): a borderless topmost window in the
// tooltip colours with an icon, a bold title, the text and a close button,
// in the bottom right corner of the desktop work area. It closes after its
// display time (0: never by itself), on a click, or by its close button.
// One balloon at most exists at a time: a request while one is shown is
// ignored. The layout is a pure function of the texts and the desktop.
//
// Not modelled: fading, the hooks that watch the window a balloon belongs
// to, and the placement pointing at an anchor (setup never has one).
//
// Main thread; the manager's section makes creating and closing safe
// against a second caller.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loop/event_loop.h"

namespace setup::wizard {

struct BalloonRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const BalloonRect&) const = default;
};

enum class TaskbarEdge { Left, Top, Right, Bottom };

/// What the balloon's placement reads of the desktop.
struct DesktopLayout {
  int screenWidth = 1920;
  int screenHeight = 1080;
  BalloonRect workArea{0, 0, 1920, 1040};  // the system's work area
  BalloonRect taskbar{0, 1040, 1920, 1080};
  TaskbarEdge edge = TaskbarEdge::Bottom;
  bool alwaysOnTop = true;
  bool autoHide = false;
};

/// `GetBalloonWorkArea`: the system's work area, reduced on the taskbar's
/// edge to the taskbar's rectangle unless the taskbar is always on top and
/// does not hide itself.
BalloonRect GetBalloonWorkArea(const DesktopLayout& desktop);

/// `TSxTrayIconInfoFlags`.
enum class BalloonKind { Error = 0, Info = 1, None = 2, Warning = 3, Application = 4 };

/// The label metrics of the balloon's font ("Tahoma" 8): average character
/// widths of the text and of the bold title, and the line height.
struct BalloonFont {
  int charWidth = 6;
  int boldCharWidth = 7;
  int lineHeight = 13;
};

inline constexpr int kBalloonMinTextWidth = 350;
inline constexpr int kBalloonCloseSize = 16;
inline constexpr int kBalloonCorner = 7;

struct BalloonLayout {
  int left = 0, top = 0, width = 0, height = 0;
  int titleX = 0, titleY = 0, titleWidth = 0, titleHeight = 0;
  bool textVisible = false;
  int textX = 0, textY = 0, textWidth = 0, textHeight = 0;
  bool iconVisible = false;
  int iconX = 0, iconY = 0;
  int closeX = 0, closeY = 0;
  std::string title;               // trimmed
  std::vector<std::string> lines;  // the text wrapped at textWidth
  BalloonRect region;              // rounded rectangle, kBalloonCorner corners
};

/// The layout of a balloon without an anchor.
BalloonLayout layoutCustomBalloon(std::string_view title, std::string_view text, BalloonKind kind,
                                  const DesktopLayout& desktop, const BalloonFont& font = {});

enum class CloseButtonPicture { Normal, Hot, Pushed };

class TSxBalloonManager;

/// `TSxBalloonForm`: one shown balloon.
class TSxBalloonForm {
 public:
  struct Events {
    std::function<void()> OnBalloonShow, OnBalloonHide, OnBalloonTimeout, OnBalloonUserClick;
  };
  TSxBalloonForm(TSxBalloonManager& manager, platform::loop::EventLoop& loop, BalloonLayout layout,
                 BalloonKind kind, Events events);

  const BalloonLayout& layout() const { return layout_; }
  BalloonKind kind() const { return kind_; }
  bool visible() const { return visible_; }
  CloseButtonPicture closePicture() const { return picture_; }
  bool autoHideEnabled() const { return autoHide_.enabled(); }

  /// A click on the balloon, its labels or its icon.
  void FormClick();
  void FormMouseMove();
  void imgCloseMouseMove();
  void imgCloseMouseDown();
  /// The close button released, over it or elsewhere; over it is a click.
  void imgCloseMouseUp(bool overButton);
  void imgCloseClick();
  void tmrAutoHideTimer();

 private:
  friend class TSxBalloonManager;
  void show(int displaySeconds);
  void close();

  TSxBalloonManager& manager_;
  BalloonLayout layout_;
  BalloonKind kind_;
  Events events_;
  platform::loop::Timer autoHide_;
  bool visible_ = false;
  bool hotTag_ = false;  // the close image's Tag
  CloseButtonPicture picture_ = CloseButtonPicture::Normal;
};

/// `TSxBalloonManager`: the current balloon of the run.
class TSxBalloonManager {
 public:
  /// The loop must outlive the manager. `shown` learns of every balloon
  /// shown (the terminal's line).
  TSxBalloonManager(platform::loop::EventLoop& loop, DesktopLayout desktop,
                    std::function<void(const TSxBalloonForm&, int seconds)> shown = {});
  ~TSxBalloonManager();

  /// `ShowCustomBalloon` without an anchor: false (nothing happens) while a
  /// balloon is shown.
  bool ShowCustomBalloon(std::string_view title, std::string_view text, BalloonKind kind,
                         int displaySeconds, TSxBalloonForm::Events events = {});
  /// `CloseCustomBalloon`.
  void CloseBalloon();
  TSxBalloonForm* current() { return current_.get(); }

 private:
  friend class TSxBalloonForm;
  /// The form closed itself: it goes once its handler is done.
  void closed(TSxBalloonForm* form);

  platform::loop::EventLoop& loop_;
  DesktopLayout desktop_;
  std::function<void(const TSxBalloonForm&, int)> shown_;
  std::recursive_mutex section_;  // guards current_
  std::unique_ptr<TSxBalloonForm> current_;
  // A closed balloon is freed at the next show or with the manager, never
  // inside its own handler.
  std::unique_ptr<TSxBalloonForm> retired_;
};

}  // namespace setup::wizard
