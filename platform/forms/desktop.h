#pragma once
// The desktop of one program: its event loop and prompter, its loaded forms
// (the runtime's Forms collection), the active form, the stack of modal
// forms, and the screen's mouse pointer. One per running program, made by
// its main and passed by reference; a test makes a fresh one over a virtual
// clock and a scripted prompter.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/prompter.h"
#include "platform/forms/window_directory.h"
#include "platform/loop/event_loop.h"

namespace platform::forms {

class FileLister;
class Form;
enum class UnloadMode : int;

class Desktop {
 public:
  /// Loop and prompter must outlive the desktop, and the desktop its forms.
  Desktop(loop::EventLoop& loop, Prompter& prompter);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  loop::EventLoop& loop() const { return loop_; }
  Prompter& prompter() const { return prompter_; }

  /// MsgBox: a message box through the prompter, from the runtime's style
  /// number (buttons + icon + default button).
  Answer messageBox(std::string text, int style = 0, std::string caption = {});

  /// The loaded forms, in load order.
  const std::vector<Form*>& loadedForms() const { return loaded_; }
  /// The loaded form with that handle, or null.
  Form* formByHandle(WindowHandle window) const;
  /// A loaded form of this program whose caption equals `caption` ignoring
  /// case, or null.
  Form* findFormByCaption(std::string_view caption) const;
  /// FindWindow with no class: a window of this program, else of another
  /// program in the window directory (when one is set). 0 when none.
  WindowHandle findWindowByCaption(std::string_view caption) const;
  /// Publishes this program's windows so that other programs find them by
  /// caption (null: none). Forms loaded already are published at once. The
  /// directory must outlive the desktop or be unset first.
  void setWindowDirectory(WindowDirectory* directory);

  /// The active form (the one that receives the keys), or null.
  Form* activeForm() const { return active_; }
  /// The innermost form shown modally, or null; only it takes user input.
  Form* topModalForm() const { return modal_.empty() ? nullptr : modal_.back(); }
  int modalDepth() const { return static_cast<int>(modal_.size()); }

  /// Screen.MousePointer.
  int mousePointer() const { return mousePointer_; }
  void setMousePointer(int pointer) { mousePointer_ = pointer; }

  /// The lister that file list boxes read folders with (null: none).
  FileLister* fileLister() const { return fileLister_; }
  void setFileLister(FileLister* lister) { fileLister_ = lister; }

  /// Longest a modal form may stay open, in loop milliseconds, before
  /// showModal() fails with UnansweredPrompt; 0: no limit. Default: no limit
  /// on a real clock, 24 hours on a virtual one (tests never hang on a modal
  /// form nobody closes).
  std::int64_t modalCeilingMs() const { return modalCeilingMs_; }
  void setModalCeilingMs(std::int64_t ms) { modalCeilingMs_ = ms; }

  /// Called each time a form of this desktop appears (show, showModal),
  /// once it is active and, shown modally, on the modal stack; null: none.
  /// Lets a remote operator learn which window a click brought up.
  void setShownObserver(std::function<void(Form&)> observer) { shown_ = std::move(observer); }

  /// A window message of this program (PostMessage).
  struct WindowMessage {
    WindowHandle window = 0;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
  };
  /// Posts a message to a window of this program: when the loop dispatches
  /// it, the application's message filter sees it first (the application
  /// events' OnMessage) and may mark it handled; the model's windows answer
  /// no other message. Any thread; dropped once the desktop is gone.
  void postMessage(WindowMessage message);
  /// The application's message filter (null: none). Loop thread only.
  void setMessageFilter(std::function<bool(const WindowMessage&)> filter) {
    messageFilter_ = std::move(filter);
  }

  /// Unloads every loaded form, latest loaded first, with `mode` (a
  /// Windows log-off: AppWindows). Stops at the first form that cancels and
  /// returns false.
  bool unloadAll(UnloadMode mode);

 private:
  friend class Form;

  WindowHandle formLoaded(Form& form);
  void formUnloaded(Form& form);
  void captionChanged(Form& form);
  void formHidden(Form& form);
  void activate(Form* form);
  void forget(Form& form);
  /// A loaded form is destroyed: it goes without events.
  void formDestroyed(Form& form);
  void pushModal(Form& form);
  void formShown(Form& form) {
    if (shown_) shown_(form);
  }
  void popModal(Form& form);

  loop::EventLoop& loop_;
  Prompter& prompter_;
  WindowDirectory* directory_ = nullptr;
  FileLister* fileLister_ = nullptr;
  std::vector<Form*> loaded_;
  std::vector<Form*> zOrder_;  // activation order, last activated at the back
  std::vector<Form*> modal_;
  Form* active_ = nullptr;
  WindowHandle nextHandle_ = 0x00020010;
  int mousePointer_ = 0;
  std::int64_t modalCeilingMs_ = 0;
  std::function<void(Form&)> shown_;
  std::function<bool(const WindowMessage&)> messageFilter_;
  // Cleared when the desktop goes, so that a message posted late is dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::forms
