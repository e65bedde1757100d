/*
 * Keeps a form's controls, takes it through load, show, modal show, hide and unload, and routes
 * keys and typed text to handlers and controls. loaded_, state_.visible and modalResult_ carry the
 * life cycle, and the desktop is told of each change. Event handlers run in the middle of these
 * steps and may hide or unload the form, so the code tests the flags again after firing. Showing a
 * form loads it first, and unloading puts the form and its controls back to defaults for the next
 * load. pressKey() passes on to dialogKey(), and the first focus follows tabOrder().
 */
#include "platform/forms/form.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "platform/forms/controls.h"
#include "platform/forms/desktop.h"
#include "platform/forms/prompter.h"
#include "platform/text/casefold.h"

namespace platform::forms {

Form::Form(Desktop& desktop, std::string name)
    : Control(*this, std::move(name), -1), desktop_(desktop) {
  resetToDefaults();
}

Form::~Form() {
  if (loaded_) desktop_.formDestroyed(*this);
}

// ---- Controls ----

void Form::adopt(std::unique_ptr<Control> control) {
  std::string key = text::upper(control->name());
  if (control->name().empty()) throw std::invalid_argument("a control needs a name");
  if (control->isArrayElement()) {
    if (byName_.count(key)) {
      throw std::invalid_argument(control->name() + " is already a control that is no array");
    }
    // One entry holds the whole array: "Opt" index 0 and "OPT" index 1 fold to the same key, and
    // the first spelling added becomes the array's name.
    ArrayEntry& entry = arrays_[key];
    if (entry.name.empty()) entry.name = control->name();
    if (!entry.elements.emplace(control->index(), control.get()).second) {
      throw std::invalid_argument(control->displayName() + " exists already");
    }
  } else {
    // The array check comes first: on such a clash nothing enters byName_, which would otherwise
    // keep a pointer to a control destroyed when this throws.
    if (arrays_.count(key) || !byName_.emplace(key, control.get()).second) {
      throw std::invalid_argument(control->name() + " exists already on " + name());
    }
  }
  order_.push_back(control.get());
  owned_.push_back(std::move(control));
}

Control* Form::find(std::string_view name) const {
  auto it = byName_.find(text::upper(name));
  return it == byName_.end() ? nullptr : it->second;
}

Control* Form::find(std::string_view name, int index) const {
  auto it = arrays_.find(text::upper(name));
  if (it == arrays_.end()) return nullptr;
  auto element = it->second.elements.find(index);
  return element == it->second.elements.end() ? nullptr : element->second;
}

bool Form::hasArray(std::string_view name) const {
  return arrays_.count(text::upper(name)) != 0;
}

Control& Form::require(std::string_view name) const {
  Control* control = find(name);
  if (!control) {
    throw FormsError(kControlNotFound,
                     "Control '" + std::string(name) + "' not found on " + this->name());
  }
  return *control;
}

const Form::ArrayEntry& Form::requireArray(std::string_view name) const {
  auto it = arrays_.find(text::upper(name));
  if (it == arrays_.end()) {
    throw FormsError(kControlNotFound,
                     "Control array '" + std::string(name) + "' not found on " + this->name());
  }
  return it->second;
}

// ---- Life cycle ----

void Form::resetToDefaults() {
  Control::resetToDefaults();
  setCaptionQuietly(name());
  state_.visible = false;
  state_.width = 4800;
  state_.height = 3600;
  windowState_ = WindowState::Normal;
  topmost_ = false;
  keyPreview_ = false;
  modalResult_ = 0;
}

void Form::setCaptionQuietly(std::string caption) {
  state_.caption = std::move(caption);
}

void Form::design() {
  if (design_) design_(*this);
}

void Form::load() {
  if (loaded_) return;
  design();
  state_.visible = false;
  // Set before Load fires, so a load() from the handler returns at once. design() ran while it was
  // still false, so a caption or window state set there notified nobody.
  loaded_ = true;
  hwnd_ = desktop_.formLoaded(*this);
  fire(onLoad);
}

void Form::show() {
  load();
  if (!loaded_) return;
  bool first = false;
  const bool appears = !state_.visible;
  if (!state_.visible) {
    state_.visible = true;
    if (!shownSinceLoad_) {
      shownSinceLoad_ = true;
      first = true;
      fire(onResize);
      if (!loaded_ || !state_.visible) return;
    }
  }
  desktop_.activate(this);
  if (first && loaded_ && !activeControl_) focusFirstControl();
  // Reported only when the form went from hidden to visible; the state is tested again because
  // focus handlers may have hidden or unloaded it.
  if (appears && loaded_ && state_.visible) desktop_.formShown(*this);
}

int Form::showModal() {
  if (loaded_ && state_.visible) {
    throw FormsError(kAlreadyShown, "Form already displayed; can't show modally (" + name() + ")");
  }
  load();
  if (!loaded_) return 0;
  // Cleared after load(), so neither an earlier modal show's result nor one set in Load ends this
  // show.
  modalResult_ = 0;
  // Keeps the desktop's modal stack right however the modal show ends (a
  // result, an unload, End unwinding through it).
  struct ModalScope {
    Form& form;
    explicit ModalScope(Form& f) : form(f) {
      form.modal_ = true;
      form.desktop_.pushModal(form);
    }
    ~ModalScope() {
      form.modal_ = false;
      form.desktop_.popModal(form);
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
  } scope(*this);
  show();

  // Everything of the program may run in here: timers, posted calls, other
  // forms' handlers, and further modal forms stacked on this one.
  auto closed = [this] { return !loaded_ || !state_.visible || modalResult_ != 0; };
  bool timedOut = false;
  std::optional<loop::Timer> ceiling;
  std::int64_t ceilingMs = desktop_.modalCeilingMs();
  // A ceiling of 0 or less sets no timer. The interval is an int, so a longer ceiling is cut to
  // 0x7FFFFFFF: 3,000,000,000 ms becomes 2,147,483,647.
  if (ceilingMs > 0) {
    ceiling.emplace(
        desktop_.loop(), [&timedOut] { timedOut = true; },
        static_cast<int>(std::min<std::int64_t>(ceilingMs, 0x7FFFFFFF)), true);
  }
  if (!closed()) desktop_.loop().waitUntil([&] { return closed() || timedOut; });
  if (!closed()) {
    throw UnansweredPrompt("modal form " + name() + " (caption \"" + caption() +
                           "\") still open after " + std::to_string(ceilingMs) +
                           " ms: nothing in the test closed it");
  }
  // A modal result ends the wait but leaves the form visible, so it is hidden here.
  if (loaded_ && state_.visible) hide();
  return modalResult_;
}

void Form::hide() {
  if (!state_.visible) return;
  state_.visible = false;
  desktop_.formHidden(*this);
}

bool Form::unload(UnloadMode mode) {
  if (!loaded_) return true;
  int cancel = 0;
  fire(onQueryUnload, cancel, mode);
  // A handler may itself have completed an unload. That counts as success: the result tells
  // whether the form is now unloaded, whatever cancel holds.
  if (cancel != 0 || !loaded_) return !loaded_;
  fire(onUnload, cancel);
  if (cancel != 0 || !loaded_) return !loaded_;
  state_.visible = false;
  loaded_ = false;
  activeControl_ = nullptr;
  shownSinceLoad_ = false;
  // Called after the flags are cleared but before hwnd_ is, so the desktop can still read the old
  // handle.
  desktop_.formUnloaded(*this);
  hwnd_ = 0;
  // What the form goes back to: the next load starts from the defaults and
  // the design values, as a fresh load of the runtime's does.
  for (Control* control : order_) {
    control->formUnloaded();
    control->resetToDefaults();
  }
  resetToDefaults();
  return true;
}

bool Form::close() {
  if (!acceptsInput()) return false;
  return unload(UnloadMode::FormControlMenu);
}

void Form::setVisible(bool visible) {
  if (visible) {
    show();
  } else {
    hide();
  }
}

// ---- Window ----

void Form::setCaption(std::string caption) {
  setCaptionQuietly(std::move(caption));
  if (loaded_) desktop_.captionChanged(*this);
}

void Form::setWindowState(WindowState state) {
  if (state == windowState_) return;
  windowState_ = state;
  if (loaded_) fire(onResize);
}

void Form::sizeChanged() {
  if (loaded_) fire(onResize);
}

bool Form::isActive() const {
  return desktop_.activeForm() == this;
}

bool Form::acceptsInput() const {
  if (!loaded_ || !state_.visible || !state_.enabled) return false;
  if (windowState_ == WindowState::Minimized) return false;
  Form* modal = desktop_.topModalForm();
  return modal == nullptr || modal == this;
}

void Form::setFocus() {
  if (!loaded_ || !state_.visible) {
    throw FormsError(kInvalidCall, "Invalid procedure call or argument (focus to " + name() +
                                       ", which is not shown)");
  }
  desktop_.activate(this);
}

void Form::moveFocus(Control* to) {
  if (to == activeControl_) return;
  Control* from = activeControl_;
  // Changed before either event, so LostFocus and GotFocus handlers already find activeControl()
  // on the new control.
  activeControl_ = to;
  if (from) fire(from->onLostFocus);
  if (to) fire(to->onGotFocus);
}

void Form::focusFirstControl() {
  for (Control* control : tabOrder()) {
    if (control->acceptsInput()) {
      moveFocus(control);
      return;
    }
  }
}

// ---- User input ----

CommandButton* Form::buttonFor(int keyCode) const {
  if (keyCode == kKeyReturn) {
    // With OK as the default button and the focus on another button, Enter returns the focused
    // one; the default counts only when no button has the focus. Esc ignores the focus.
    auto* focused = dynamic_cast<CommandButton*>(activeControl_);
    if (focused) return focused;
  }
  for (Control* control : order_) {
    auto* button = dynamic_cast<CommandButton*>(control);
    if (!button) continue;
    if ((keyCode == kKeyReturn && button->isDefault()) ||
        (keyCode == kKeyEscape && button->isCancel())) {
      return button;
    }
  }
  return nullptr;
}

bool Form::pressKey(int keyCode, int shift) {
  if (!acceptsInput()) return false;
  if (keyCode == kKeyF10 && shift == kShiftKey) {
    keyCode = kKeyApps;
    shift = 0;
  }
  // Handlers may change this copy or set it to 0. A form handler that zeroes Tab keeps it from the
  // control and from dialogKey(), so the focus stays.
  int code = keyCode;
  if (keyPreview_) fire(onKeyDown, code, shift);
  if (code != 0 && activeControl_) fire(activeControl_->onKeyDown, code, shift);
  if (code != 0 && loaded_) dialogKey(code, shift);
  // KeyUp starts again from keyCode, so a swallowed KeyDown does not suppress it. activeControl_
  // is read afresh: after Tab has moved the focus, the newly focused control gets the KeyUp.
  int up = keyCode;
  if (keyPreview_ && loaded_) fire(onKeyUp, up, shift);
  if (up != 0 && activeControl_) fire(activeControl_->onKeyUp, up, shift);
  return true;
}

bool Form::typeText(std::string_view text) {
  if (!acceptsInput() || !activeControl_ || !activeControl_->takesTyping()) return false;
  for (char c : text) {
    // Looked up for each byte, as a KeyPress handler may move the focus. If the new control takes
    // no typing, the result is false although earlier bytes were delivered.
    Control* target = activeControl_;
    if (!target || !target->takesTyping()) return false;
    // Without the cast, a byte such as 0xE9 would arrive as -23 instead of 233 where char is
    // signed.
    int keyAscii = static_cast<unsigned char>(c);
    if (keyPreview_) fire(onKeyPress, keyAscii);
    if (keyAscii != 0) fire(target->onKeyPress, keyAscii);
    if (keyAscii != 0) target->typeChar(keyAscii);
  }
  return true;
}

}  // namespace platform::forms
