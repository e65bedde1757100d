/*
 * Keeps a control's enabled state and its loop timer in step by overriding setEnabled() to update
 * both. Construction and reset share defaults(), and unloading the form stops the ticks through
 * setEnabled(false).
 */
#include "platform/forms/timer_control.h"

#include "platform/forms/desktop.h"
#include "platform/forms/form.h"
#include "platform/forms/forms_error.h"

namespace platform::forms {

TimerControl::TimerControl(Form& form, std::string name, int index)
    : Control(form, std::move(name), index),
      timer_(
          form.desktop().loop(), [this] { fire(onTimer); }, 0, true) {
  defaults();
}

void TimerControl::resetToDefaults() {
  Control::resetToDefaults();
  defaults();
}

void TimerControl::defaults() {
  setDefaultSize(420, 420);
  timer_.setInterval(0);
  setEnabled(true);
}

void TimerControl::setEnabled(bool enabled) {
  Control::setEnabled(enabled);
  timer_.setEnabled(enabled);
}

void TimerControl::setInterval(int ms) {
  // Checked before the timer is touched, so a rejected value leaves the old interval running. Zero
  // is accepted.
  if (ms < 0) {
    throw FormsError(kInvalidPropertyValue, "Invalid property value (" + displayName() +
                                                ".Interval " + std::to_string(ms) + ")");
  }
  timer_.setInterval(ms);
}

void TimerControl::formUnloaded() {
  setEnabled(false);
}

}  // namespace platform::forms
