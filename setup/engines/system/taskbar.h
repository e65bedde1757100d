#pragma once
// The taskbar button of the page being shown: its overlay icon and its
// progress state, with the memory the hidden main form uses to put both back
// after the button was made anew. The taskbar list itself (the shell's
// interface) comes from the wizard once it has one; without it, and before
// Windows 7, nothing happens. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/machine/os_facts.h"
#include "setup/interpreter/wizard_port.h"

namespace setup {

class ScriptVariables;

/// Taskbar progress states (TBPF_*).
enum class TaskbarProgressState : std::uint32_t {
  NoProgress = 0,
  Indeterminate = 1,
  Normal = 2,
  Error = 4,
  Paused = 8,
};

/// The stand-in of the shell's taskbar list. A call that fails throws.
class TaskbarList {
 public:
  virtual ~TaskbarList() = default;
  /// With `icon`, the first image of the 32 x 32 taskbar image list becomes
  /// the button's overlay, described by `description`; without, the overlay
  /// goes.
  virtual void SetOverlayIcon(PageWindow window, bool icon, std::string_view description) = 0;
  virtual void SetProgressState(PageWindow window, TaskbarProgressState state) = 0;
  virtual void SetProgressValue(PageWindow window, std::uint64_t completed,
                                std::uint64_t total) = 0;
};

inline constexpr std::string_view kProgressModeVariable = "PROGRESSMODE";

class TaskbarButton {
 public:
  /// The variables must outlive the button. `currentPage` gives the current
  /// page window (none: 0).
  TaskbarButton(ScriptVariables& variables, platform::machine::OsFacts facts,
                std::function<PageWindow()> currentPage = {});

  /// The taskbar list once the wizard has one (null: none). Must outlive its
  /// use here.
  void setTaskbarList(TaskbarList* list) { list_ = list; }

  /// `UpdateTaskbarOverlay`: sets (on) or clears the overlay, TITLE as its
  /// description. With `reapply` the remembered switch is used, else `on` is
  /// remembered. Errors of the taskbar are swallowed.
  void UpdateTaskbarOverlay(bool on, bool reapply);
  /// `UpdateTaskbarProgressState`: pause on remembers PROGRESSMODE (unless a
  /// mode is remembered already) and sets it to "ERROR" (error) or "PAUSE";
  /// pause off gives PROGRESSMODE back the mode remembered at the last
  /// switch-on ("" before the first) and forgets it. Then the button's state
  /// follows PROGRESSMODE: "MARQUEE" indeterminate, "ERROR" error, "PAUSE"
  /// paused, anything else normal. With `reapply` the remembered switches
  /// are used. Errors of the taskbar are swallowed.
  void UpdateTaskbarProgressState(bool pause, bool error, bool reapply);

  // The memory, for the hidden main form's re-apply after the button was
  // recreated.
  bool overlayOn() const { return overlayOn_; }
  bool pauseOn() const { return pauseOn_; }
  bool errorOn() const { return errorOn_; }
  bool progressModeRemembered() const { return modeRemembered_; }

 private:
  bool available() const;

  ScriptVariables& variables_;
  platform::machine::OsFacts facts_;
  std::function<PageWindow()> currentPage_;
  TaskbarList* list_ = nullptr;
  bool overlayOn_ = false;
  bool pauseOn_ = false;
  bool errorOn_ = false;
  bool modeRemembered_ = false;
  std::string rememberedMode_;
};

}  // namespace setup
