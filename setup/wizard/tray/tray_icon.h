#pragma once
// The two tray components of the hidden main form. `TTrayIcon` is the
// notification-area icon (shown and hidden, tooltip, balloons of the
// system, clicks through its hidden notification window); `TSxTrayIcon` is
// the older component, never made active, through which balloons are
// shown on Windows 4 and lower as a custom balloon (custom_balloon.h).
// Main thread only.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "setup/wizard/tray/custom_balloon.h"
#include "setup/wizard/tray/shell_notify.h"

namespace setup::wizard {

/// Messages of the notification window.
inline constexpr std::uint32_t kWmQueryEndSession = 17;
inline constexpr std::uint32_t kWmEndSession = 22;
inline constexpr std::uint32_t kWmMouseMove = 0x200;
inline constexpr std::uint32_t kWmLButtonDown = 0x201;
inline constexpr std::uint32_t kWmLButtonUp = 0x202;
inline constexpr std::uint32_t kWmLButtonDblClk = 0x203;
inline constexpr std::uint32_t kWmRButtonDown = 0x204;
inline constexpr std::uint32_t kWmRButtonUp = 0x205;
inline constexpr std::uint32_t kWmRButtonDblClk = 0x206;
inline constexpr std::uint32_t kWmMButtonDown = 0x207;
inline constexpr std::uint32_t kWmMButtonUp = 0x208;
inline constexpr std::uint32_t kWmMButtonDblClk = 0x209;
inline constexpr std::uint32_t kNinBalloonHide = 1027;
inline constexpr std::uint32_t kNinBalloonTimeout = 1028;
/// The icon's callback message.
inline constexpr std::uint32_t kTrayCallbackMessage = 1025;
/// The message id "TaskbarCreated" is registered as here.
inline constexpr std::uint32_t kTaskbarCreatedMessage = 0xC0F0;

/// The error of a refused add or remove.
struct TrayIconError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class TrayButton { Left, Right, Middle };

/// `TBalloonFlags`, the system's info-flag values.
enum class TBalloonFlags : std::uint32_t { bfNone = 0, bfInfo = 1, bfWarning = 2, bfError = 3 };

class TTrayIcon {
 public:
  /// The shell must outlive the icon. `window` is the hidden notification
  /// window's handle (window and identifier of the icon); `appTitle` the
  /// first tooltip.
  TTrayIcon(ShellNotify& shell, std::uint32_t window, std::string_view appTitle);
  ~TTrayIcon();

  bool Visible() const { return visible_; }
  /// Adds (removes) the icon when it changes. Throws TrayIconError
  /// "Cannot create shell notification icon" ("Cannot remove ...").
  void setVisible(bool visible);
  const std::string& Hint() const { return hint_; }
  /// At most 127 characters; NIF_TIP while not empty.
  void setHint(std::string_view hint);
  void setBalloonHint(std::string_view text);
  void setBalloonTitle(std::string_view title);
  void setBalloonTimeout(std::int32_t ms) { data_.timeout = static_cast<std::uint32_t>(ms); }
  std::int32_t BalloonTimeout() const { return static_cast<std::int32_t>(data_.timeout); }
  void setBalloonFlags(TBalloonFlags flags) { balloonFlags_ = flags; }
  /// The system shows the balloon (NIF_INFO, NIM_MODIFY).
  void ShowBalloonHint();

  /// The notification window's procedure; its answer.
  std::intptr_t WindowProc(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam);

  std::function<void()> OnClick, OnDblClick;
  std::function<void(TrayButton)> OnMouseDown, OnMouseUp;
  std::function<void()> OnMouseMove;

  const NotifyIconData& data() const { return data_; }

 private:
  void refresh();
  bool notify(std::uint32_t message);

  ShellNotify& shell_;
  NotifyIconData data_;
  bool visible_ = false;
  bool clicked_ = false;
  std::string hint_;
  TBalloonFlags balloonFlags_ = TBalloonFlags::bfNone;
};

/// The major Windows version at or below which balloons are drawn by setup.
inline constexpr std::uint32_t kOwnBalloonMajorVersion = 4;

class TSxTrayIcon {
 public:
  /// The manager must outlive the component.
  TSxTrayIcon(TSxBalloonManager& balloons, ShellNotify& shell, std::uint32_t window,
              std::uint32_t majorVersion, bool platformNt);

  std::string InfoText;
  std::string InfoTitle;
  std::int32_t InfoTimeout = 10000;
  BalloonKind InfoFlags = BalloonKind::None;
  bool UseOwnInfo = false;
  bool FadeEffect = true;
  std::function<bool()> OnFail;  // asked whether to retry a refused call

  /// `ShowBalloon`: the custom balloon with UseOwnInfo, on Windows 4 and
  /// lower, or for a text over 255 characters; else the system's.
  void ShowBalloon();

 private:
  TSxBalloonManager& balloons_;
  ShellNotify& shell_;
  NotifyIconData data_;
  std::uint32_t majorVersion_;
  bool platformNt_;
};

}  // namespace setup::wizard
