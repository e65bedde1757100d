#pragma once
// What the interpreter asks of the taskbar button of the page being shown.
// Main thread only.

namespace setup {

class TaskbarServices {
 public:
  virtual ~TaskbarServices() = default;

  /// `UpdateTaskbarProgressState`: the taskbar button's paused or error
  /// state; both false restores the previous one.
  virtual void UpdateTaskbarProgressState(bool paused, bool error) = 0;
};

}  // namespace setup
