#pragma once
// One FLTK widget per control of a form, kept in step with the control.
//
// A view reads its control at every sync() and changes its widget only
// where the control changed since the last one, so a user's scrolling or a
// pressed look is not undone by a sync with nothing new. The widgets hold no
// state of their own that the model does not have: a click, a double-click,
// an item picked from a list never change the widget itself; they go to the
// model as its user actions (through ViewHost::post), and the next sync
// shows what the model made of them.
//
// The window owns the widgets (FLTK deletes a group's children); a view only
// points at its widget and must be destroyed before the window.

#include <FL/Fl_Widget.H>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/forms/control.h"
#include "platform/forms_fltk/look.h"

namespace platform::forms_fltk {

/// Sets `shown` to `now` and says whether it changed (always the first
/// time): the views change a widget only where the model changed.
template <class T>
bool changed(std::optional<T>& shown, const T& now) {
  if (shown && *shown == now) return false;
  shown = now;
  return true;
}

/// What a view needs of its window.
class ViewHost {
 public:
  virtual ~ViewHost() = default;
  /// Runs `action` on the loop as a user's action on the model, once the
  /// toolkit's event is over, and only while the form is still loaded.
  virtual void post(std::function<void()> action) = 0;
  /// Pixels above the form's client area (its menu bar).
  virtual int clientTop() const = 0;
  /// The host path of a picture's Windows path; empty when it cannot be
  /// shown.
  virtual std::string pictureFile(const std::string& windowsPath) = 0;
  /// Marks an area of the window for repainting, with every widget over it.
  virtual void repaint(int x, int y, int w, int h) = 0;
};

class ControlView {
 public:
  virtual ~ControlView() = default;
  ControlView(const ControlView&) = delete;
  ControlView& operator=(const ControlView&) = delete;

  forms::Control& control() const { return control_; }
  Fl_Widget& widget() const { return *widget_; }

  /// Brings the widget up to the control: bounds, visibility, enabled state,
  /// colours, font, caption, tool tip, then what the kind adds.
  void sync();
  /// Forgets what was shown, so that the next sync() sets everything again.
  void invalidate();

 protected:
  /// `widget` must have been made by the derived class, not yet in a group.
  ControlView(forms::Control& control, ViewHost& host, Fl_Widget* widget);
  /// What the kind adds to sync(); true when it changed the widget.
  virtual bool syncOwn() { return false; }
  /// Whether the caption is the widget's label.
  virtual bool captionIsLabel() const { return true; }
  /// Whether the fore colour is the label's (else the kind uses it itself).
  virtual bool foreColorIsLabel() const { return true; }
  /// Runs `action` on the model as the user's.
  void post(std::function<void()> action) { host_.post(std::move(action)); }
  ViewHost& host() const { return host_; }

 private:
  struct Shown {
    std::optional<int> x, y, w, h;
    std::optional<bool> visible, active;
    std::optional<forms::Color> fore, back;
    std::optional<Face> face;
    std::optional<std::string> label, tip;
  };

  forms::Control& control_;
  ViewHost& host_;
  Fl_Widget* widget_;
  Shown shown_;
  std::string labelText_;  // the label's storage (FLTK keeps the pointer)
  std::string tipText_;
};

/// The view of a control by its kind (labels, buttons, check boxes, option
/// buttons, frames, pictures, shapes, lists, combo boxes, text boxes,
/// progress bars; any other kind as a framed caption). Null for the kinds
/// that show nothing (timers) or show elsewhere (menu items, the form).
std::unique_ptr<ControlView> makeControlView(forms::Control& control, ViewHost& host);

}  // namespace platform::forms_fltk
