#pragma once
// Message boxes and the file and folder choosers as FLTK windows. Each waits
// in a nested loop on the program's event loop (timers, posted calls and
// other windows go on) until the user answers: a box by one of its buttons,
// Enter (the default button), Esc or the close box (the box's dismiss
// answer, when it has one); a chooser by its OK or Cancel.

#include <FL/Fl_Window.H>

#include <functional>
#include <optional>
#include <string>

#include "platform/forms/prompter.h"
#include "platform/forms_fltk/display.h"
#include "platform/loop/event_loop.h"

namespace platform::forms_fltk {

class FltkPrompter final : public forms::Prompter {
 public:
  /// What the prompter needs of its display: to paint the windows before a
  /// box covers them, and the window a box is centred on (null: the
  /// screen's centre). Everything given must outlive the prompter.
  struct Hooks {
    std::function<void()> refresh;
    std::function<Fl_Window*()> anchor;
  };
  FltkPrompter(loop::EventLoop& loop, const forms::DisplayOptions& options, Hooks hooks);

  forms::Answer messageBox(const forms::MessageBoxRequest& box) override;
  std::optional<std::string> chooseFileToOpen(const forms::FileChooserRequest& request) override;
  std::optional<std::string> chooseFileToSave(const forms::FileChooserRequest& request) override;
  std::optional<std::string> chooseFolder(const forms::FolderChooserRequest& request) override;

  /// The message box on screen, null when none (its buttons are labelled
  /// with the answers' names).
  Fl_Window* openBox() const { return openBox_; }

 private:
  std::optional<std::string> choose(const std::string& title, const std::string& initialFolder,
                                    const std::string& filter, const std::string& proposed,
                                    int type);

  loop::EventLoop& loop_;
  const forms::DisplayOptions& options_;
  Hooks hooks_;
  Fl_Window* openBox_ = nullptr;
};

/// A chooser's filter ("Text (*.txt)|*.txt|All|*.*") in FLTK's form
/// ("Text (*.txt)\tAll (*)"); "*.*" is every file, as on Windows; no
/// filter is "*".
std::string chooserFilter(const std::string& filter);

}  // namespace platform::forms_fltk
