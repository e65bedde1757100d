/*
 * Both components keep a notification record and pass it to the shell, with its flags telling
 * which fields count. TTrayIcon changes the record through its setters and sends it on; WindowProc
 * takes the messages coming back, turns mouse messages into handler calls and adds the icon again
 * when the taskbar is recreated. TSxTrayIcon chooses for each balloon between the system's and the
 * one drawn by the balloon manager.
 */
#include "setup/wizard/tray/tray_icon.h"

namespace setup::wizard {
namespace {

constexpr std::uint32_t kApplicationIcon = 1;

// Leaves one character of the field for the terminator: a 128-character tip field takes at most
// 127.
std::string fieldText(std::string_view text, std::size_t fieldSize) {
  return std::string(text.substr(0, fieldSize - 1));
}

}  // namespace

TTrayIcon::TTrayIcon(ShellNotify& shell, std::uint32_t window, std::string_view appTitle)
    : shell_(shell) {
  data_.window = window;
  data_.id = window;
  data_.timeout = 3000;
  data_.icon = kApplicationIcon;
  data_.flags = kNifMessage | kNifIcon;
  data_.callbackMessage = kTrayCallbackMessage;
  hint_ = fieldText(appTitle, NotifyIconData::kTipSize);
  data_.tip = hint_;
  if (!hint_.empty()) data_.flags |= kNifTip;
}

TTrayIcon::~TTrayIcon() {
  if (visible_) notify(kNimDelete);
}

bool TTrayIcon::notify(std::uint32_t message) {
  return shell_.Shell_NotifyIconA(message, data_);
}

void TTrayIcon::refresh() {
  if (visible_) notify(kNimModify);
}

void TTrayIcon::setVisible(bool visible) {
  if (visible == visible_) return;
  data_.icon = kApplicationIcon;
  // A refused call throws before visible_ changes, so the old state stands and a later call tries
  // again.
  if (visible) {
    if (!notify(kNimAdd)) throw TrayIconError("Cannot create shell notification icon");
  } else if (!notify(kNimDelete)) {
    throw TrayIconError("Cannot remove shell notification icon");
  }
  visible_ = visible;
}

void TTrayIcon::setHint(std::string_view hint) {
  if (hint == hint_) return;
  hint_ = fieldText(hint, NotifyIconData::kTipSize);
  data_.tip = hint_;
  if (hint_.empty()) {
    data_.flags &= ~kNifTip;
  } else {
    data_.flags |= kNifTip;
  }
  refresh();
}

void TTrayIcon::setBalloonHint(std::string_view text) {
  std::string cut = fieldText(text, NotifyIconData::kInfoSize);
  // Compared after cutting, so two long texts that differ only beyond character 255 count as the
  // same and send nothing.
  if (cut == data_.info) return;
  data_.info = cut;
  notify(kNimModify);
}

void TTrayIcon::setBalloonTitle(std::string_view title) {
  std::string cut = fieldText(title, NotifyIconData::kInfoTitleSize);
  if (cut == data_.infoTitle) return;
  data_.infoTitle = cut;
  notify(kNimModify);
}

void TTrayIcon::ShowBalloonHint() {
  // The flag stays set after this call, so later modifications carry the balloon too until the
  // shell reports it hidden or timed out.
  data_.flags |= kNifInfo;
  data_.infoFlags = static_cast<std::uint32_t>(balloonFlags_);
  notify(kNimModify);
}

std::intptr_t TTrayIcon::WindowProc(std::uint32_t message, std::uint32_t, std::uint32_t lParam) {
  if (message == kWmQueryEndSession) return 1;
  if (message == kWmEndSession) {
    if (visible_) notify(kNimDelete);
    return 0;
  }
  if (message == kTaskbarCreatedMessage) {
    // A recreated taskbar starts with an empty notification area, so the icon must be added, not
    // modified.
    if (visible_) notify(kNimAdd);
    return 0;
  }
  if (message != kTrayCallbackMessage) return 0;
  auto down = [&](TrayButton b) {
    if (OnMouseDown) OnMouseDown(b);
  };
  auto up = [&](TrayButton b) {
    if (OnMouseUp) OnMouseUp(b);
  };
  switch (lParam) {
    case kWmMouseMove:
      if (OnMouseMove) OnMouseMove();
      break;
    case kWmLButtonDown:
      down(TrayButton::Left);
      clicked_ = true;
      break;
    case kWmLButtonUp:
      // A click needs a press seen earlier by this window; a release alone only reaches OnMouseUp.
      // The mark is cleared before the handler runs, and OnClick comes before OnMouseUp.
      if (clicked_) {
        clicked_ = false;
        if (OnClick) OnClick();
      }
      up(TrayButton::Left);
      break;
    case kWmRButtonDown:
      down(TrayButton::Right);
      break;
    case kWmRButtonUp:
      up(TrayButton::Right);
      break;
    case kWmMButtonDown:
      down(TrayButton::Middle);
      break;
    case kWmMButtonUp:
      up(TrayButton::Middle);
      break;
    case kWmLButtonDblClk:
    case kWmRButtonDblClk:
    case kWmMButtonDblClk:
      if (OnDblClick) OnDblClick();
      break;
    case kNinBalloonHide:
    case kNinBalloonTimeout:
      // Without this, a later tooltip change would send the balloon text again and could bring the
      // balloon back.
      data_.flags &= ~kNifInfo;
      break;
    default:
      break;
  }
  return 0;
}

TSxTrayIcon::TSxTrayIcon(TSxBalloonManager& balloons, ShellNotify& shell, std::uint32_t window,
                         std::uint32_t majorVersion, bool platformNt)
    : balloons_(balloons), shell_(shell), majorVersion_(majorVersion), platformNt_(platformNt) {
  data_.window = window;
  data_.id = window;
  data_.callbackMessage = 45146;
}

void TSxTrayIcon::ShowBalloon() {
  // 255 characters is the most the 256-character info field can hold, so a longer text is drawn by
  // setup instead of being cut.
  if (UseOwnInfo || majorVersion_ <= kOwnBalloonMajorVersion || InfoText.size() > 255) {
    if (platformNt_) {
      // An empty info text takes down a system balloon still on show. A copy is used so that data_
      // keeps its own values.
      NotifyIconData cancel = data_;
      cancel.infoFlags = 0;
      cancel.flags = kNifInfo;
      cancel.info.clear();
      cancel.infoTitle.clear();
      cancel.timeout = static_cast<std::uint32_t>(InfoTimeout);
      shell_.Shell_NotifyIconA(kNimModify, cancel);
    }
    // The manager counts in seconds: the default 10000 ms becomes 10.
    balloons_.ShowCustomBalloon(InfoTitle, InfoText, InfoFlags, InfoTimeout / 1000);
    return;
  }
  balloons_.CloseBalloon();
  // Indexed by BalloonKind, whose order differs from the system's values: Error (0) gives 3,
  // Warning (3) gives 2, and Application shares 1 with Info.
  static constexpr std::uint32_t kSystemFlags[] = {3, 1, 0, 2, 1};
  data_.infoFlags = kSystemFlags[static_cast<int>(InfoFlags)];
  data_.flags = kNifInfo;
  data_.info = fieldText(InfoText, NotifyIconData::kInfoSize);
  data_.infoTitle = fieldText(InfoTitle, NotifyIconData::kInfoTitleSize);
  data_.timeout = static_cast<std::uint32_t>(InfoTimeout);
  // The call itself is in the condition. It repeats while the shell refuses and OnFail answers
  // true; with no handler set, one refusal ends it.
  while (!shell_.Shell_NotifyIconA(kNimModify, data_) && OnFail && OnFail()) {
  }
}

}  // namespace setup::wizard
