#pragma once
// `TImageListPool`, the hidden main form: what the wizard needs once per
// run rather than once per page. Here: the tray icon `Tray` and the older
// `TrayEx` with the custom balloons, the taskbar list and the thumbnail
// button of the page just shown (`TimerWin7`, retried every 314 ms), the
// end of the taskbar pause after a balloon (`Win7Timer`), the pin-option
// timer, the feature menu, and bringing the setup back from the tray.
// Never shown. Main thread only (the pin queue has its own lock).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/form.h"
#include "platform/loop/event_loop.h"
#include "platform/machine/os_facts.h"
#include "setup/engines/system/taskbar.h"
#include "setup/wizard/tray/custom_balloon.h"
#include "setup/wizard/tray/shell_notify.h"
#include "setup/wizard/tray/tray_icon.h"

namespace platform::forms {
class Desktop;
class TreeNode;
class TreeView;
}  // namespace platform::forms

namespace setup {
class ComponentTable;
class RuntimeMessages;
}  // namespace setup

namespace setup::wizard {

class DialogRuntime;

/// The thumbnail toolbar of a page's taskbar button (ITaskbarList3's
/// ThumbBar calls). A call that fails throws.
class ThumbBar {
 public:
  virtual ~ThumbBar() = default;
  virtual void ThumbBarSetImageList(PageWindow window, std::string_view imageList) = 0;
  /// One button: id, image index, tooltip (at most 260 characters), flags.
  virtual void ThumbBarAddButton(PageWindow window, std::uint32_t id, std::uint32_t image,
                                 std::string_view tooltip, std::uint32_t flags) = 0;
};

/// The taskbar list of this machine: records every call as a line (and
/// traces it); `failNext` makes the next calls throw, as a busy shell does.
class RecordingTaskbarList : public TaskbarList, public ThumbBar {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  explicit RecordingTaskbarList(TraceSink trace = {}) : trace_(std::move(trace)) {}
  void SetOverlayIcon(PageWindow window, bool icon, std::string_view description) override;
  void SetProgressState(PageWindow window, TaskbarProgressState state) override;
  void SetProgressValue(PageWindow window, std::uint64_t completed, std::uint64_t total) override;
  void ThumbBarSetImageList(PageWindow window, std::string_view imageList) override;
  void ThumbBarAddButton(PageWindow window, std::uint32_t id, std::uint32_t image,
                         std::string_view tooltip, std::uint32_t flags) override;

  std::vector<std::string> lines;
  int failNext = 0;

 private:
  void record(std::string line);
  TraceSink trace_;
};

inline constexpr int kTimerWin7Interval = 314;
/// THBN_CLICKED in the high word of a WM_COMMAND's wParam.
inline constexpr std::uint32_t kThumbButtonClicked = 0x1800;
inline constexpr std::uint32_t kWmCommand = 0x111;
inline constexpr std::string_view kThumbButtonTip = "About Vorelant";
/// THBF_ENABLED | THBF_DISMISSONCLICK; THB_BITMAP | THB_TOOLTIP | THB_FLAGS.
inline constexpr std::uint32_t kThumbButtonFlags = 0x0 | 0x2;

class TImageListPool {
 public:
  struct Parts {
    platform::loop::EventLoop& loop;
    platform::forms::Desktop& desktop;
    DialogRuntime& runtime;
    TaskbarButton& taskbar;
    ShellNotify& shell;
    platform::machine::OsFacts facts;
    std::string appTitle;
    /// The taskbar list the shell gives (null: none); called by
    /// InitTaskbarList until it gives one.
    std::function<RecordingTaskbarList*()> createTaskbarList;
    /// A custom balloon shown: its layout and seconds (the terminal's line).
    std::function<void(const TSxBalloonForm&, int)> balloonShown;
    /// The product information box of the thumbnail button.
    std::function<void()> showAbout;
    /// The component table the feature menu changes (null: no menu) and
    /// the runtime messages of its captions (null: the default texts).
    ComponentTable* components = nullptr;
    const RuntimeMessages* messages = nullptr;
  };
  /// The references must outlive the form.
  explicit TImageListPool(Parts parts);
  ~TImageListPool();

  TTrayIcon& Tray() { return tray_; }
  TSxTrayIcon& TrayEx() { return trayEx_; }
  TSxBalloonManager& balloons() { return balloons_; }
  platform::loop::Timer& Win7Timer() { return win7Timer_; }
  platform::loop::Timer& TimerWin7() { return timerWin7_; }

  /// `InitTaskbarList`: obtains the taskbar list once; the taskbar button
  /// then uses it.
  void InitTaskbarList();
  RecordingTaskbarList* taskbarList() const { return taskbarList_; }

  void TimerWin7Timer();
  /// One thumbnail button on the current page window; throws when the
  /// shell refuses.
  void BuildThumbButtons();
  void Win7TimerTimer();
  /// `ApplicationEventsMessage`: true (handled) for a click on the
  /// thumbnail button of the current page window.
  bool ApplicationEventsMessage(PageWindow window, std::uint32_t message, std::uint32_t wParam);

  void TrayClick() { RestoreFromTray(); }
  void TrayDblClick() { RestoreFromTray(); }
  /// Brings the setup back from the tray: the deferred page shown, the
  /// current page shown, restored and in front.
  void RestoreFromTray();
  /// Shows the current page window, restored, in front.
  void showCurrentPage();
  /// A page was shown: on Windows 7 and later its thumbnail button follows
  /// (`TimerWin7`).
  void pageShown();

  // ---- The feature menu ----
  /// The form that holds the menu; never shown.
  platform::forms::Form& form() { return *form_; }
  /// The feature tree's node the menu acts on (the page host records it
  /// before it pops the menu up), and what refreshes the page's feature
  /// texts after a change.
  void setFeatureNode(platform::forms::TreeView* tree, platform::forms::TreeNode* node,
                      std::function<void()> refreshFeatureInfo = {});
  /// Sets the node's component and image; with `recurse` also every child
  /// whose component is not locked in the tree. A node that stands for no
  /// component (a tree level) keeps its image; its children are still
  /// reached.
  void SetFeatureNodeState(platform::forms::TreeNode& node, bool recurse, bool state);
  /// `Popup.Popup`: the feature menu pops up at the screen point (in the
  /// page's units); the user's choice is a click on one of its items
  /// (`form().find(name)`), which a window that draws the menu makes.
  void PopupFeatureMenu(int x, int y);
  /// Draws the menu where it pops up (the window renderer's); none: the
  /// menu is only the model's.
  void setPopupShower(std::function<void(int x, int y)> shower) {
    popupShower_ = std::move(shower);
  }
  platform::forms::TreeView* featureTree() const { return featureTree_; }
  struct ScreenPoint {
    int x = 0;
    int y = 0;
  };
  /// Where the menu popped up last; none before the first time.
  std::optional<ScreenPoint> lastPopup() const { return lastPopup_; }
  platform::forms::TreeNode* featureNode() const { return featureNode_; }
  void InstallComponentOnly1Click();
  void InstallComponentwithSubComponents1Click();
  void DoNotInstallComponentorSubComponents1Click();
  void DoNotInstallComponentOnly1Click();

 private:
  Parts parts_;
  RecordingTaskbarList* taskbarList_ = nullptr;
  TSxBalloonManager balloons_;
  TTrayIcon tray_;
  TSxTrayIcon trayEx_;
  platform::loop::Timer timerWin7_;
  platform::loop::Timer win7Timer_;
  std::unique_ptr<platform::forms::Form> form_;
  platform::forms::TreeView* featureTree_ = nullptr;
  platform::forms::TreeNode* featureNode_ = nullptr;
  std::function<void()> refreshFeatureInfo_;
  std::optional<ScreenPoint> lastPopup_;
  std::function<void(int, int)> popupShower_;

  void buildFeatureMenu();
  /// The component name of a node: its component's, or the path of its
  /// tree level.
  std::string nodeName(const platform::forms::TreeNode& node) const;
  void featureMenuDone();
};

}  // namespace setup::wizard
