#pragma once
// The timer control: a platform::loop::Timer on a form, with the runtime's
// defaults (enabled, interval 0, so it ticks only once an interval is set) and
// the loop timer's rules (re-enabling keeps the period, a new interval
// restarts it, no piled-up ticks, no re-entry). It stops when its form
// unloads and takes its design values again at the next load.

#include <functional>
#include <string>

#include "platform/forms/control.h"
#include "platform/loop/event_loop.h"

namespace platform::forms {

class TimerControl : public Control {
 public:
  /// Ticks on the loop of the form's desktop.
  TimerControl(Form& form, std::string name, int index);
  const char* typeName() const override { return "Timer"; }

  void setEnabled(bool enabled) override;
  int interval() const { return timer_.interval(); }
  /// Milliseconds; 0 stops the ticks. A negative interval raises
  /// FormsError 380.
  void setInterval(int ms);
  /// True while the Timer event runs.
  bool running() const { return timer_.running(); }

  /// The Timer event.
  std::function<void()> onTimer;

 protected:
  void resetToDefaults() override;
  void formUnloaded() override;

 private:
  void defaults();
  loop::Timer timer_;
};

}  // namespace platform::forms
