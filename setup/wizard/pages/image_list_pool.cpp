/*
 * Drives what the wizard needs once per run: tray icons, taskbar button, thumbnail button and
 * feature menu. A shown page starts a timer whose tick obtains the taskbar list, builds the
 * thumbnail button and puts the overlay and progress state back on it; a throw on the way arms the
 * timer again. Clicks on that button arrive through the desktop's message filter and hold the
 * taskbar paused while the about box is up. The menu handlers act on the node last given to
 * setFeatureNode, change states through SetFeatureNodeState and finish in featureMenuDone; without
 * a node they do nothing.
 */
#include "setup/wizard/pages/image_list_pool.h"

#include "platform/forms/controls.h"
#include "platform/forms/desktop.h"
#include "platform/forms/form.h"
#include "platform/forms/tree_view.h"
#include "setup/engines/cache/component_table.h"
#include "setup/script/engine_globals.h"
#include "setup/variables/runtime_messages.h"
#include "setup/wizard/pages/dialog_runtime.h"

namespace setup::wizard {
namespace {

// Both tray icons talk to the same ShellNotify, so each needs a window number of its own.
constexpr std::uint32_t kTrayWindow = 0x7E01;
constexpr std::uint32_t kTrayExWindow = 0x7E02;
constexpr int kTaskbarHeight = 40;

// Places the taskbar along the bottom edge, with the work area ending exactly where it begins. A
// 1920 x 1080 screen gives the taskbar {0, 1040, 1920, 1080} and the work area {0, 0, 1920, 1040}.
DesktopLayout desktopOf(const platform::machine::OsFacts& facts) {
  DesktopLayout d;
  d.screenWidth = facts.screenWidth;
  d.screenHeight = facts.screenHeight;
  d.taskbar = {0, facts.screenHeight - kTaskbarHeight, facts.screenWidth, facts.screenHeight};
  d.workArea = {0, 0, facts.screenWidth, facts.screenHeight - kTaskbarHeight};
  return d;
}

// The number comes out in decimal: window 77 is written as "77".
std::string hexWindow(PageWindow window) {
  return std::to_string(window);
}

}  // namespace

// A refused call is still recorded and traced, marked " refused", before it throws, so the log
// shows attempts as well as successes. With failNext at 1 the first call throws and the second
// goes through.
void RecordingTaskbarList::record(std::string line) {
  if (failNext > 0) {
    --failNext;
    line += " refused";
    lines.push_back(line);
    if (trace_) trace_("<Taskbar>" + line + "</Taskbar>");
    throw std::runtime_error("the taskbar refused " + line);
  }
  lines.push_back(line);
  if (trace_) trace_("<Taskbar>" + line + "</Taskbar>");
}

void RecordingTaskbarList::SetOverlayIcon(PageWindow window, bool icon,
                                          std::string_view description) {
  // An empty description leaves the space after "icon" or "none" at the end of the line.
  record("SetOverlayIcon " + hexWindow(window) + (icon ? " icon " : " none ") +
         std::string(description));
}

void RecordingTaskbarList::SetProgressState(PageWindow window, TaskbarProgressState state) {
  record("SetProgressState " + hexWindow(window) + " " +
         std::to_string(static_cast<std::uint32_t>(state)));
}

void RecordingTaskbarList::SetProgressValue(PageWindow window, std::uint64_t completed,
                                            std::uint64_t total) {
  record("SetProgressValue " + hexWindow(window) + " " + std::to_string(completed) + "/" +
         std::to_string(total));
}

void RecordingTaskbarList::ThumbBarSetImageList(PageWindow window, std::string_view imageList) {
  record("ThumbBarSetImageList " + hexWindow(window) + " " + std::string(imageList));
}

void RecordingTaskbarList::ThumbBarAddButton(PageWindow window, std::uint32_t id,
                                             std::uint32_t image, std::string_view tooltip,
                                             std::uint32_t flags) {
  // The tooltip is cut to 260 characters here rather than rejected; a shorter one passes whole.
  record("ThumbBarAddButtons " + hexWindow(window) + " id " + std::to_string(id) + " image " +
         std::to_string(image) + " \"" + std::string(tooltip.substr(0, 260)) + "\" flags " +
         std::to_string(flags));
}

// The members are initialised in the order the class declares them. parts_ has to stay first,
// because the balloons, icons and timers are built from it after the argument has been moved away.
TImageListPool::TImageListPool(Parts parts)
    : parts_(std::move(parts)),
      balloons_(parts_.loop, desktopOf(parts_.facts), parts_.balloonShown),
      tray_(parts_.shell, kTrayWindow, parts_.appTitle),
      trayEx_(balloons_, parts_.shell, kTrayExWindow, parts_.facts.majorVersion,
              parts_.facts.platformNt),
      timerWin7_(
          parts_.loop, [this] { TimerWin7Timer(); }, kTimerWin7Interval),
      win7Timer_(parts_.loop, [this] { Win7TimerTimer(); }) {
  tray_.OnClick = [this] { TrayClick(); };
  tray_.OnDblClick = [this] { TrayDblClick(); };
  buildFeatureMenu();
  // Returning true tells the desktop that the message was handled. Both halves of wParam that
  // matter lie in its low 32 bits, so the cast loses nothing the handler reads.
  parts_.desktop.setMessageFilter([this](const platform::forms::Desktop::WindowMessage& m) {
    return ApplicationEventsMessage(static_cast<PageWindow>(m.window), m.message,
                                    static_cast<std::uint32_t>(m.wParam));
  });
}

// The taskbar button outlives this form, so the list is taken away from it here. The list itself
// is not owned and not deleted.
TImageListPool::~TImageListPool() {
  parts_.taskbar.setTaskbarList(nullptr);
}

void TImageListPool::InitTaskbarList() {
  // A factory that returned null leaves taskbarList_ null, so the next call asks it again; once a
  // list is there the factory is not called any more.
  if (taskbarList_ || !parts_.createTaskbarList) return;
  taskbarList_ = parts_.createTaskbarList();
  parts_.taskbar.setTaskbarList(taskbarList_);
}

// Needs taskbarList_ to be set, which TimerWin7Timer checks first. The image list goes before the
// button, whose image 0 is an index into it.
void TImageListPool::BuildThumbButtons() {
  PageWindow page = parts_.runtime.currentPageWindow();
  taskbarList_->ThumbBarSetImageList(page, "ImageListWin7");
  taskbarList_->ThumbBarAddButton(page, 0, 0, kThumbButtonTip, kThumbButtonFlags);
}

void TImageListPool::TimerWin7Timer() {
  // Switched off first so that one tick makes one attempt; only the catch below arms it again.
  // With no taskbar list it stays off until the next pageShown.
  timerWin7_.setEnabled(false);
  InitTaskbarList();
  if (!taskbarList_) return;
  try {
    BuildThumbButtons();
    // The button was made anew: what it showed goes back on it.
    if (parts_.taskbar.overlayOn()) parts_.taskbar.UpdateTaskbarOverlay(true, true);
    // An error takes precedence over a pause: the second argument is true whenever the error is
    // on.
    if (parts_.taskbar.pauseOn() || parts_.taskbar.errorOn())
      parts_.taskbar.UpdateTaskbarProgressState(true, parts_.taskbar.errorOn(), true);
  } catch (const std::exception&) {
    // The next attempt comes one interval later and starts over from the image list. There is no
    // limit on the number of attempts.
    timerWin7_.setEnabled(true);
  }
}

// Runs once per start and ends the pause a balloon began.
void TImageListPool::Win7TimerTimer() {
  win7Timer_.setEnabled(false);
  parts_.taskbar.UpdateTaskbarProgressState(false, false, false);
}

bool TImageListPool::ApplicationEventsMessage(PageWindow window, std::uint32_t message,
                                              std::uint32_t wParam) {
  // Window 0 means that no page is current and must not match a current window of 0. The high word
  // of wParam holds the click code: 0x18000000 >> 16 is 0x1800. The low word, the button's id, is
  // not compared, as there is only one button.
  if (window == 0 || window != parts_.runtime.currentPageWindow() || message != kWmCommand ||
      (wParam >> 16) != kThumbButtonClicked)
    return false;
  parts_.taskbar.UpdateTaskbarProgressState(true, false, false);
  try {
    if (parts_.showAbout) parts_.showAbout();
  } catch (...) {
    // The pause must also end when the box throws, whatever the type, or the taskbar would stay
    // paused after the exception has passed on.
    parts_.taskbar.UpdateTaskbarProgressState(false, false, false);
    throw;
  }
  parts_.taskbar.UpdateTaskbarProgressState(false, false, false);
  return true;
}

void TImageListPool::showCurrentPage() {
  PageWindow page = parts_.runtime.currentPageWindow();
  if (page == 0) return;
  // A current window number need not belong to a form of this desktop; then nothing is shown.
  if (platform::forms::Form* form = parts_.desktop.formByHandle(page)) {
    form->show();
    form->setWindowState(platform::forms::WindowState::Normal);
  }
}

void TImageListPool::RestoreFromTray() {
  // The runtime clears the flag and shows the page deferred meanwhile
  // (ShowDeferredDialog), which becomes the current page window.
  if (parts_.runtime.minimisedToTray()) parts_.runtime.restoreFromTray();
  // The current window is read only after the restore, which may have changed it. This also runs
  // when the setup was not in the tray, so a click on the icon still brings the page forward.
  showCurrentPage();
}

void TImageListPool::pageShown() {
  const auto& f = parts_.facts;
  // Windows 7 is version 6.1: 6.0 fails the test, 6.1 and 10.0 pass.
  if (f.majorVersion > 6 || (f.majorVersion == 6 && f.minorVersion >= 1))
    timerWin7_.setEnabled(true);
}

void TImageListPool::buildFeatureMenu() {
  form_ = std::make_unique<platform::forms::Form>(parts_.desktop, "ImageListPool");
  struct Item {
    const char* name;
    const char* caption;
    int message;  // the runtime message that replaces the caption; 0: none
    int image;
    bool visible;
    void (TImageListPool::*click)();
  };
  // The array's order is the order in the menu. The hidden items get handlers too, so they work
  // when clicked through the form.
  const Item items[] = {
      {"InstallComponentOnly1", "Will be &installed on local hard drive", 113, 4, true,
       &TImageListPool::InstallComponentOnly1Click},
      {"InstallComponentwithSubComponents1",
       "&Entire feature will be installed on local hard drive", 114, 5, true,
       &TImageListPool::InstallComponentwithSubComponents1Click},
      {"N1", "-", 0, -1, true, nullptr},
      {"Entirefeaturewillbeunavailable1", "Entire feature will be &unavailable", 115, 2, true,
       &TImageListPool::DoNotInstallComponentorSubComponents1Click},
      {"DoNotInstallComponentOnly1", "Do Not Install Component &Only", 0, 2, false,
       &TImageListPool::DoNotInstallComponentOnly1Click},
      {"DoNotInstallComponentorSubComponents1", "Do &Not Install Component or Sub Components", 0, 3,
       false, &TImageListPool::DoNotInstallComponentorSubComponents1Click},
  };
  for (const Item& item : items) {
    auto& menu = form_->add<platform::forms::MenuItem>(item.name);
    std::string caption = item.caption;
    if (item.message && parts_.messages) caption = parts_.messages->text(item.message);
    menu.setCaption(caption);
    menu.setTag(std::to_string(item.image));
    menu.setVisible(item.visible);
    // The member pointer is copied into the handler, because the items array is gone once this
    // method returns.
    if (item.click) menu.onClick = [this, click = item.click] { (this->*click)(); };
  }
}

// Neither pointer is owned: both must stay valid until replaced. Leaving out the callback drops
// the previous one.
void TImageListPool::setFeatureNode(platform::forms::TreeView* tree,
                                    platform::forms::TreeNode* node,
                                    std::function<void()> refreshFeatureInfo) {
  featureTree_ = tree;
  featureNode_ = node;
  refreshFeatureInfo_ = std::move(refreshFeatureInfo);
}

void TImageListPool::PopupFeatureMenu(int x, int y) {
  lastPopup_ = ScreenPoint{x, y};
  if (popupShower_) popupShower_(x, y);
}

std::string TImageListPool::nodeName(const platform::forms::TreeNode& node) const {
  if (node.data > 0 && parts_.components)
    return parts_.components->globals().componentNames.lineOr(node.data - 1);
  std::string path = node.text;
  for (const platform::forms::TreeNode* up = node.parent(); up; up = up->parent())
    path = up->text + "\\" + path;
  return path;
}

void TImageListPool::SetFeatureNodeState(platform::forms::TreeNode& node, bool recurse,
                                         bool state) {
  if (!parts_.components) return;
  if (node.data > 0) {
    parts_.components->SetComponentStateByIndex(static_cast<int>(node.data - 1), state);
    node.imageIndex = state ? 1 : 0;
    // The same image is used for the selected node, so selecting it does not change what it shows.
    node.selectedIndex = node.imageIndex;
  }
  if (!recurse) return;
  for (const auto& child : node.children()) {
    // A locked child is skipped with everything below it. The lock is asked about children only,
    // not about the node the call starts from.
    if (parts_.components->IsComponentLockedInTree(nodeName(*child))) continue;
    SetFeatureNodeState(*child, recurse, state);
  }
}

void TImageListPool::featureMenuDone() {
  // The tree shows its nodes' images as they are now: nothing to repaint
  // in the model.
  if (refreshFeatureInfo_) refreshFeatureInfo_();
}

void TImageListPool::InstallComponentOnly1Click() {
  if (!featureNode_) return;
  SetFeatureNodeState(*featureNode_, false, true);
  // The ancestors are switched on without recursion, so the siblings along the way keep their
  // state.
  for (platform::forms::TreeNode* up = featureNode_->parent(); up; up = up->parent())
    SetFeatureNodeState(*up, false, true);
  featureMenuDone();
}

void TImageListPool::InstallComponentwithSubComponents1Click() {
  if (!featureNode_) return;
  SetFeatureNodeState(*featureNode_, true, true);
  for (platform::forms::TreeNode* up = featureNode_->parent(); up; up = up->parent())
    SetFeatureNodeState(*up, false, true);
  featureMenuDone();
}

// Two menu items share this handler. The ancestors are left alone, since switching off a part does
// not switch off its parents.
void TImageListPool::DoNotInstallComponentorSubComponents1Click() {
  if (!featureNode_) return;
  SetFeatureNodeState(*featureNode_, true, false);
  featureMenuDone();
}

void TImageListPool::DoNotInstallComponentOnly1Click() {
  if (!featureNode_) return;
  // Without recursion the children keep their states, even below a node that is now off.
  SetFeatureNodeState(*featureNode_, false, false);
  featureMenuDone();
}

}  // namespace setup::wizard
