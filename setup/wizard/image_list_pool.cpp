/*
 * Ties the tray icons, balloons, timers and taskbar list of the wizard together in one pool
 * object. TimerWin7Timer gets a taskbar list if there is none yet, shares it with the taskbar part
 * and puts a thumbnail button on the current page window; clicks on it come back through
 * ApplicationEventsMessage. RecordingTaskbarList writes its calls down as lines of text and can be
 * set to refuse them, which exercises the retry.
 */
#include "setup/wizard/image_list_pool.h"

#include "platform/forms/desktop.h"
#include "platform/forms/form.h"
#include "setup/wizard/dialog_runtime.h"

namespace setup::wizard {
namespace {

constexpr std::uint32_t kTrayWindow = 0x7E01;
constexpr std::uint32_t kTrayExWindow = 0x7E02;
constexpr int kTaskbarHeight = 40;

// Assumes a full-width taskbar at the bottom: with a screen height of 1080 it spans 1040 to 1080
// and the work area ends at 1040.
DesktopLayout desktopOf(const platform::machine::OsFacts& facts) {
  DesktopLayout d;
  d.screenWidth = facts.screenWidth;
  d.screenHeight = facts.screenHeight;
  d.taskbar = {0, facts.screenHeight - kTaskbarHeight, facts.screenWidth, facts.screenHeight};
  d.workArea = {0, 0, facts.screenWidth, facts.screenHeight - kTaskbarHeight};
  return d;
}

std::string hexWindow(PageWindow window) {
  return std::to_string(window);
}

}  // namespace

// While failNext is above zero a call uses one up, logs its line with " refused" and throws; with
// failNext at 2, the third call succeeds.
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
  record("ThumbBarAddButtons " + hexWindow(window) + " id " + std::to_string(id) + " image " +
         std::to_string(image) + " \"" + std::string(tooltip.substr(0, 260)) + "\" flags " +
         std::to_string(flags));
}

// The timer and tray callbacks capture this, so the pool has to stay at one address while they can
// fire.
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
}

TImageListPool::~TImageListPool() {
  parts_.taskbar.setTaskbarList(nullptr);
}

// A factory that returns null leaves taskbarList_ empty, so the next call asks again.
void TImageListPool::InitTaskbarList() {
  if (taskbarList_ || !parts_.createTaskbarList) return;
  taskbarList_ = parts_.createTaskbarList();
  parts_.taskbar.setTaskbarList(taskbarList_);
}

// Needs a non-null taskbarList_, which TimerWin7Timer checks first.
void TImageListPool::BuildThumbButtons() {
  PageWindow page = parts_.runtime.currentPageWindow();
  taskbarList_->ThumbBarSetImageList(page, "ImageListWin7");
  taskbarList_->ThumbBarAddButton(page, 0, 0, kThumbButtonTip, kThumbButtonFlags);
}

void TImageListPool::TimerWin7Timer() {
  // The timer works as a one-shot: it goes off before the work and comes back on only in the catch
  // below, so a taskbar that refuses is tried again after the interval, while having no list at
  // all ends the attempts.
  timerWin7_.setEnabled(false);
  InitTaskbarList();
  if (!taskbarList_) return;
  try {
    BuildThumbButtons();
    // The button was made anew: what it showed goes back on it.
    if (parts_.taskbar.overlayOn()) parts_.taskbar.UpdateTaskbarOverlay(true, true);
    // An error outranks a pause: with both on, the second argument is true.
    if (parts_.taskbar.pauseOn() || parts_.taskbar.errorOn())
      parts_.taskbar.UpdateTaskbarProgressState(true, parts_.taskbar.errorOn(), true);
  } catch (const std::exception&) {
    timerWin7_.setEnabled(true);
  }
}

void TImageListPool::Win7TimerTimer() {
  win7Timer_.setEnabled(false);
  parts_.taskbar.UpdateTaskbarProgressState(false, false, false);
}

// The high word of wParam is the notification code; the low word, the button id, is not compared.
// Window 0 is turned away first because currentPageWindow() can also be 0 and would then match.
bool TImageListPool::ApplicationEventsMessage(PageWindow window, std::uint32_t message,
                                              std::uint32_t wParam) {
  if (window == 0 || window != parts_.runtime.currentPageWindow() || message != kWmCommand ||
      (wParam >> 16) != kThumbButtonClicked)
    return false;
  parts_.taskbar.UpdateTaskbarProgressState(true, false, false);
  try {
    if (parts_.showAbout) parts_.showAbout();
  } catch (...) {
    // A dialog that throws must not leave the progress state set, so it is reset here before the
    // exception goes on.
    parts_.taskbar.UpdateTaskbarProgressState(false, false, false);
    throw;
  }
  parts_.taskbar.UpdateTaskbarProgressState(false, false, false);
  return true;
}

void TImageListPool::showCurrentPage() {
  PageWindow page = parts_.runtime.currentPageWindow();
  if (page == 0) return;
  if (platform::forms::Form* form = parts_.desktop.formByHandle(page)) {
    form->show();
    form->setWindowState(platform::forms::WindowState::Normal);
  }
}

void TImageListPool::RestoreFromTray() {
  // The runtime clears the flag and shows the page deferred meanwhile
  // (ShowDeferredDialog), which becomes the current page window.
  if (parts_.runtime.minimisedToTray()) parts_.runtime.restoreFromTray();
  showCurrentPage();
}

}  // namespace setup::wizard
