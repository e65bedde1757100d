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

#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/forms/control.h"
#include "platform/forms_fltk/look.h"

namespace platform::forms {
class Form;
}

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

/// Events a control's widget leaves to its window: keys and the focus,
/// which belong to the model's form.
bool leftToTheWindow(int event);

/// A new widget made outside any group (the form view puts it into its
/// window), for a view's constructor.
template <class Widget, class... Args>
Widget* detachedWidget(Args&&... args) {
  Fl_Group* current = Fl_Group::current();
  Fl_Group::current(nullptr);
  auto* widget = new Widget(std::forward<Args>(args)...);
  Fl_Group::current(current);
  return widget;
}

/// How a form's layout units and fonts come out in pixels. The forms of
/// the model are laid out in twips at 96 dots per inch; a program whose
/// forms are laid out otherwise (in pixels, or for another screen) says so
/// with registerFormScale().
struct FormScale {
  double pixelsPerUnit = 1.0 / kTwipsPerPixel;
  /// Font sizes are multiplied by this.
  double fontScale = 1.0;
};
/// The scale of a form, or none to leave it to the next function (and at
/// the end to the twips).
using FormScaleFunction = std::function<std::optional<FormScale>(const forms::Form&)>;
void registerFormScale(FormScaleFunction scale);
FormScale scaleOf(const forms::Form& form);
/// Layout units of a form to pixels, rounded to the nearest pixel.
int scaledPixels(const FormScale& scale, int units);

/// A program's own view of a control (of a kind this library does not
/// know, or drawn its own way): null to leave the control to the next
/// factory, and at the end to the kinds below.
using ControlViewFactory =
    std::function<std::unique_ptr<ControlView>(forms::Control& control, ViewHost& host)>;
/// Adds a factory, tried after the ones added earlier and before the
/// kinds below. Loop thread only, before the display shows forms.
void registerControlViewFactory(ControlViewFactory factory);
/// Forgets every factory and scale registered (tests).
void clearRegisteredViews();

/// The view of a control: the registered factories first, then by kind
/// (labels, buttons, check boxes, option buttons, frames, pictures, shapes,
/// lists, combo boxes, text boxes, progress bars; any other kind as a
/// framed caption). Null for the kinds
/// that show nothing (timers) or show elsewhere (menu items, the form).
std::unique_ptr<ControlView> makeControlView(forms::Control& control, ViewHost& host);

}  // namespace platform::forms_fltk
