/*
 * Mirrors setup's state on the taskbar button of the current page and remembers the last switches,
 * so that a call with reapply can repeat them. PROGRESSMODE in the variable store is the channel
 * for progress: pausing overwrites it, resuming restores it, and the button's state is then
 * derived from whatever it holds. Both updates return before touching the memory or the variables
 * while available() is false.
 */
#include "setup/engines/system/taskbar.h"

#include "setup/variables/script_variables.h"

namespace setup {

TaskbarButton::TaskbarButton(ScriptVariables& variables, platform::machine::OsFacts facts,
                             std::function<PageWindow()> currentPage)
    : variables_(variables), facts_(std::move(facts)), currentPage_(std::move(currentPage)) {}

bool TaskbarButton::available() const {
  // Windows 7 is version 6.1, so 6.0 fails and 10.0 passes.
  bool windows7 = facts_.platformNt && (facts_.majorVersion > 6 ||
                                        (facts_.majorVersion == 6 && facts_.minorVersion >= 1));
  return windows7 && list_;
}

void TaskbarButton::UpdateTaskbarOverlay(bool on, bool reapply) {
  if (!available()) return;
  if (reapply)
    on = overlayOn_;
  else
    overlayOn_ = on;
  PageWindow window = currentPage_ ? currentPage_() : 0;
  try {
    if (on)
      list_->SetOverlayIcon(window, true, variables_.GetVariable("TITLE"));
    else
      list_->SetOverlayIcon(window, false, "");
  } catch (...) {
  }
}

void TaskbarButton::UpdateTaskbarProgressState(bool pause, bool error, bool reapply) {
  if (!available()) return;
  if (reapply) {
    pause = pauseOn_;
    error = errorOn_;
  } else {
    pauseOn_ = pause;
    errorOn_ = error;
  }
  TVariableManager& store = variables_.store();
  if (pause) {
    // A second pause or a reapply finds "PAUSE" or "ERROR" in the variable already; saving that
    // would lose the mode to go back to.
    if (!modeRemembered_) {
      rememberedMode_ = store.GetValue(kProgressModeVariable);
      modeRemembered_ = true;
    }
    store.SetValue(kProgressModeVariable, error ? "ERROR" : "PAUSE");
  } else {
    store.SetValue(kProgressModeVariable, rememberedMode_);
    modeRemembered_ = false;
  }
  std::string mode = store.GetValue(kProgressModeVariable);
  TaskbarProgressState state = TaskbarProgressState::Normal;
  if (mode == "MARQUEE")
    state = TaskbarProgressState::Indeterminate;
  else if (mode == "ERROR")
    state = TaskbarProgressState::Error;
  else if (mode == "PAUSE")
    state = TaskbarProgressState::Paused;
  try {
    list_->SetProgressState(currentPage_ ? currentPage_() : 0, state);
  } catch (...) {
  }
}

}  // namespace setup
