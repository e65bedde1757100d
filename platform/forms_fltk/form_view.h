#pragma once
// A loaded form as a top-level FLTK window: its caption, size, position,
// colour, visibility, enabled, minimised and topmost states, its menu bar
// and one view per control. A form's width and height are drawn as its
// client area; the menu bar lies above it.
//
// What the user does at the window goes to the model: keys to the form
// (KeyDown and KeyUp with the runtime's key codes, then the typed
// characters in the code page), the close box to Form::close(), a minimise
// or restore by the window manager to the form's window state.

#include <FL/Fl_Double_Window.H>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/form.h"
#include "platform/forms_fltk/control_views.h"
#include "platform/forms_fltk/menu_bar_view.h"

namespace platform::forms_fltk {

/// What a form view needs of the display.
class FormHost {
 public:
  virtual ~FormHost() = default;
  /// Runs `action` on the loop once the toolkit's event is over, if the
  /// form with `window` as its handle is still loaded then.
  virtual void postToForm(forms::WindowHandle window, std::function<void()> action) = 0;
  /// The host path of a picture's Windows path; empty when none.
  virtual std::string pictureFile(const std::string& windowsPath) = 0;
  /// Asks the window manager to keep `window` above the others, or not.
  virtual void keepAbove(Fl_Window& window, bool above) = 0;
  /// Whether the form's and its controls' bounds are pixels, not twips.
  virtual bool boundsInPixels(const forms::Form& /*form*/) { return false; }
};

class FormView final : public ViewHost {
 public:
  /// The form must be loaded; it and `host` must outlive the view, except
  /// that a form destroyed first is never touched by the destructor.
  FormView(forms::Form& form, FormHost& host);
  ~FormView() override;
  FormView(const FormView&) = delete;
  FormView& operator=(const FormView&) = delete;

  forms::Form& form() const { return form_; }
  /// The form's handle when the view was made: a new load is a new view.
  forms::WindowHandle handle() const { return handle_; }
  Fl_Double_Window& window() const;
  /// The view of a control of the form (null for menus, timers).
  ControlView* viewOf(const forms::Control& control) const;
  const MenuBarView& menuBar() const { return *menu_; }

  /// Brings the window and every view up to the model.
  void sync();

  // ---- ViewHost ----
  void post(std::function<void()> action) override;
  int clientTop() const override { return menu_->height(); }
  std::string pictureFile(const std::string& windowsPath) override;
  void repaint(int x, int y, int w, int h) override;

 private:
  class Window;
  void addNewControls();
  void syncWindow();
  void syncFocus();

  forms::Form& form_;
  FormHost& host_;
  const forms::WindowHandle handle_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<MenuBarView> menu_;
  std::vector<std::unique_ptr<ControlView>> views_;  // drawing order
  std::size_t controlsSeen_ = 0;

  struct Shown {
    std::optional<int> x, y, w, h;
    std::optional<std::string> caption;
    std::optional<forms::Color> back;
    std::optional<bool> visible, minimized, active, topmost, enabled;
    std::optional<const forms::Control*> focus;
  };
  Shown shown_;
  std::string caption_;
};

}  // namespace platform::forms_fltk
