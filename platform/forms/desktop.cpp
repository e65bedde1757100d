/*
 * Tracks which forms of a program are loaded, in what order they were activated, which are modal
 * and which one is active, and mirrors their captions into a window directory when one is set. The
 * lists hold plain pointers, so a form has to leave all of them, through forget() or
 * formDestroyed(), before it is gone. Handlers may call back into the desktop, so active_ is
 * updated before onDeactivate or onActivate fires.
 */
#include "platform/forms/desktop.h"

#include <algorithm>

#include "platform/forms/form.h"
#include "platform/text/casefold.h"

namespace platform::forms {

namespace {

constexpr std::int64_t kVirtualModalCeilingMs = 24LL * 60 * 60 * 1000;

void fire(const std::function<void()>& slot) {
  if (slot) slot();
}

// Removes every occurrence and does nothing when the form is absent, so callers need not check
// first.
void erase(std::vector<Form*>& forms, Form* form) {
  forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
}

}  // namespace

Desktop::Desktop(loop::EventLoop& loop, Prompter& prompter)
    : loop_(loop),
      prompter_(prompter),
      modalCeilingMs_(loop.clock().isVirtual() ? kVirtualModalCeilingMs : 0) {}

void Desktop::postMessage(WindowMessage message) {
  loop_.post([this, alive = alive_, message] {
    // The flag is a shared copy held by the task and must be tested first: once the desktop is
    // gone, reading messageFilter_ through this would be invalid.
    if (*alive && messageFilter_) messageFilter_(message);
  });
}

Desktop::~Desktop() {
  *alive_ = false;
  if (directory_) {
    for (Form* form : loaded_) directory_->withdraw(form->hwnd());
  }
}

Answer Desktop::messageBox(std::string text, int style, std::string caption) {
  return prompter_.messageBox(
      MessageBoxRequest::fromStyle(std::move(text), style, std::move(caption)));
}

Form* Desktop::formByHandle(WindowHandle window) const {
  for (Form* form : loaded_) {
    if (window != 0 && form->hwnd() == window) return form;
  }
  return nullptr;
}

Form* Desktop::findFormByCaption(std::string_view caption) const {
  for (Form* form : loaded_) {
    if (text::equalsNoCase(form->caption(), caption)) return form;
  }
  return nullptr;
}

WindowHandle Desktop::findWindowByCaption(std::string_view caption) const {
  if (Form* form = findFormByCaption(caption)) return form->hwnd();
  return directory_ ? directory_->find(caption) : 0;
}

void Desktop::setWindowDirectory(WindowDirectory* directory) {
  // The old directory is cleared before the new one is filled, so setting the same directory again
  // leaves the windows published.
  if (directory_) {
    for (Form* form : loaded_) directory_->withdraw(form->hwnd());
  }
  directory_ = directory;
  if (directory_) {
    for (Form* form : loaded_) directory_->publish(form->hwnd(), form->caption());
  }
}

bool Desktop::unloadAll(UnloadMode mode) {
  // Works on a copy because unloading shrinks loaded_ during the loop. A handler may also take
  // other forms down, so each pointer is looked up in loaded_ before it is used.
  std::vector<Form*> forms = loaded_;
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
    if (std::find(loaded_.begin(), loaded_.end(), *it) == loaded_.end()) continue;
    if (!(*it)->unload(mode)) return false;
  }
  return true;
}

WindowHandle Desktop::formLoaded(Form& form) {
  WindowHandle handle = nextHandle_;
  // Handles run 0x00020010, 0x00020020 and so on; unloading does not give one back, so a form
  // loaded again gets a new handle.
  nextHandle_ += 0x10;
  loaded_.push_back(&form);
  if (directory_) directory_->publish(handle, form.caption());
  return handle;
}

void Desktop::formUnloaded(Form& form) {
  if (directory_) directory_->withdraw(form.hwnd());
  forget(form);
}

void Desktop::forget(Form& form) {
  erase(loaded_, &form);
  erase(modal_, &form);
  bool wasActive = active_ == &form;
  erase(zOrder_, &form);
  if (wasActive) {
    // With active_ already null, formHidden() skips its onDeactivate branch and only picks a
    // successor.
    active_ = nullptr;
    formHidden(form);
  }
}

void Desktop::formDestroyed(Form& form) {
  if (directory_) directory_->withdraw(form.hwnd());
  erase(loaded_, &form);
  erase(modal_, &form);
  erase(zOrder_, &form);
  // No successor is activated here, so there may be no active form until the next activation.
  if (active_ == &form) active_ = nullptr;
}

void Desktop::captionChanged(Form& form) {
  if (directory_) directory_->publish(form.hwnd(), form.caption());
}

// The next form to activate when the active one goes: the innermost modal
// form, else the last activated form still shown.
void Desktop::formHidden(Form& form) {
  // Hiding a form while another is active changes nothing. A null active_ passes, as forget()
  // relies on.
  if (active_ != nullptr && active_ != &form) return;
  Form* next = nullptr;
  for (auto it = modal_.rbegin(); it != modal_.rend() && !next; ++it) {
    if (*it != &form && (*it)->loaded() && (*it)->visible()) next = *it;
  }
  for (auto it = zOrder_.rbegin(); it != zOrder_.rend() && !next; ++it) {
    if (*it != &form && (*it)->loaded() && (*it)->visible()) next = *it;
  }
  if (active_ == &form) {
    // Cleared before activate(next), which would otherwise see this form as the previous one and
    // fire its onDeactivate a second time.
    active_ = nullptr;
    fire(form.onDeactivate);
  }
  if (next) activate(next);
}

void Desktop::activate(Form* form) {
  if (form == active_) return;
  Form* previous = active_;
  active_ = form;
  if (form) {
    erase(zOrder_, form);
    zOrder_.push_back(form);
  }
  if (previous) fire(previous->onDeactivate);
  // The onDeactivate handler may itself have activated another form; active_ then differs, and
  // this form's onActivate is skipped.
  if (form && active_ == form) fire(form->onActivate);
}

void Desktop::pushModal(Form& form) {
  modal_.push_back(&form);
}

void Desktop::popModal(Form& form) {
  auto it = std::find(modal_.rbegin(), modal_.rend(), &form);
  // Removes just the innermost entry. A reverse iterator's base() lies one past its element, so
  // for the stack A, B with it at B, it.base() is the end and std::next(it).base() is B.
  if (it != modal_.rend()) modal_.erase(std::next(it).base());
}

}  // namespace platform::forms
