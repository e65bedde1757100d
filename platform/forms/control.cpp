/*
 * Keeps a control's common properties in one State value and works out from it whether the user
 * can see, reach, focus or click the control. Those questions walk from the control through its
 * containers and end at the form, which also knows the active control. A user's click is filtered
 * by acceptsInput(), then moves the focus if needed, then runs the kind's own performClick().
 */
#include "platform/forms/control.h"

#include "platform/forms/form.h"
#include "platform/forms/forms_error.h"

namespace platform::forms {

Control::Control(Form& form, std::string name, int index)
    : form_(form), name_(std::move(name)), index_(index) {}

std::string Control::displayName() const {
  return isArrayElement() ? name_ + "(" + std::to_string(index_) + ")" : name_;
}

void Control::move(int left, int top, int width, int height) {
  if (width < 0 || height < 0) {
    throw FormsError(kInvalidPropertyValue, "Invalid property value (" + displayName() + " size)");
  }
  // Compared before the new bounds overwrite the old; a move that keeps the size does not call
  // sizeChanged().
  bool sized = width != state_.width || height != state_.height;
  state_.left = left;
  state_.top = top;
  state_.width = width;
  state_.height = height;
  if (sized) sizeChanged();
}

bool Control::isShown() const {
  for (const Control* c = this; c; c = c->container_) {
    if (!c->state_.visible) return false;
  }
  return form_.loaded() && form_.visible();
}

bool Control::acceptsInput() const {
  for (const Control* c = this; c; c = c->container_) {
    if (!c->state_.visible || !c->state_.enabled) return false;
  }
  return form_.acceptsInput();
}

bool Control::hasFocus() const {
  return form_.activeControl() == this;
}

void Control::setFocus() {
  // Unlike click(), which reports false, a call from code throws when the control cannot be
  // reached.
  bool reachable = canTakeFocus() && form_.loaded() && form_.visible();
  for (const Control* c = this; reachable && c; c = c->container_) {
    reachable = c->state_.visible && c->state_.enabled;
  }
  if (!reachable) {
    throw FormsError(kInvalidCall,
                     "Invalid procedure call or argument (focus to " + displayName() + ")");
  }
  form_.moveFocus(this);
}

bool Control::click() {
  if (!acceptsInput()) return false;
  if (canTakeFocus() && !hasFocus()) form_.moveFocus(this);
  performClick();
  return true;
}

bool Control::doubleClick() {
  if (!click()) return false;
  fire(onDblClick);
  return true;
}

int Control::accelerator() const {
  const std::string& text = state_.caption;
  // Stopping one short means a trailing "&" names no key. In "A&&B&c" the pair is skipped and the
  // result is 67, the code of "C".
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next == '&') {
      ++i;  // "&&" shows one "&"
      continue;
    }
    return next >= 'a' && next <= 'z' ? next - 'a' + 'A' : next;
  }
  return 0;
}

bool Control::keyAction(int, int) {
  return false;
}

bool Control::acceleratorAction() {
  if (canTakeFocus()) return click();
  return form_.focusControlAfter(*this);
}

void Control::resetToDefaults() {
  state_ = State{};
}

}  // namespace platform::forms
