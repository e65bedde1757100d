#include "platform/forms_fltk/form_view.h"

#include <FL/Fl.H>

#include <algorithm>
#include <exception>

#include "platform/forms/desktop.h"
#include "platform/forms_fltk/key_codes.h"
#include "platform/forms_fltk/look.h"
#include "platform/text/codepage.h"

namespace platform::forms_fltk {

namespace {

/// Where a control is drawn: after its container and before the container's
/// later siblings, so that a frame laid over others (a settings page) hides
/// what they hold; siblings in the order they were added. The places of the
/// control and its containers on the form, outermost first.
std::vector<std::size_t> drawingPlace(const forms::Control& control,
                                      const std::vector<forms::Control*>& order) {
  std::vector<std::size_t> place;
  for (const forms::Control* c = &control; c; c = c->container()) {
    place.insert(place.begin(), static_cast<std::size_t>(std::find(order.begin(), order.end(), c) -
                                                         order.begin()));
  }
  return place;
}

/// The characters a key typed, in the code page: printable ones and
/// backspace; none for keys that only command (Enter, Esc, Ctrl+letters).
std::string typedText() {
  if (Fl::event_length() <= 0) return {};
  const std::string text(Fl::event_text(), static_cast<std::size_t>(Fl::event_length()));
  const auto first = static_cast<unsigned char>(text[0]);
  if (first != forms::kKeyBack && (first < 0x20 || first == 0x7F)) return {};
  try {
    return text::fromShownUtf8(text);
  } catch (const std::exception&) {
    return {};  // a character the code page cannot hold is not typed
  }
}

}  // namespace

class FormView::Window : public Fl_Double_Window {
 public:
  explicit Window(FormView& view) : Fl_Double_Window(1, 1), view_(&view) {
    end();
    callback([](Fl_Widget*, void* data) { static_cast<Window*>(data)->closeBox(); }, this);
  }

  /// The view is going: the window no longer speaks for its form, which
  /// may be gone already.
  void forget() { view_ = nullptr; }

  int handle(int event) override {
    if (!view_) return Fl_Double_Window::handle(event);
    forms::Form& form = view_->form_;
    switch (event) {
      case FL_KEYBOARD: {
        const int key = keyCodeOf(Fl::event_key());
        const int shift = shiftOf(Fl::event_state());
        std::string typed = shift & (forms::kCtrlKey | forms::kAltKey) ? "" : typedText();
        if (key == 0 && typed.empty()) break;
        view_->post([&form, key, shift, typed = std::move(typed)] {
          if (key != 0) form.pressKey(key, shift);
          if (!typed.empty()) form.typeText(typed);
        });
        // Alt with a letter also goes on to the menu bar, which opens the
        // menu it underlines.
        return shift == forms::kAltKey ? 0 : 1;
      }
      case FL_HIDE: {
        const int done = Fl_Double_Window::handle(event);
        // Hidden while the model shows it: the window manager minimised it.
        if (form.loaded() && form.visible() && form.windowState() == forms::WindowState::Normal) {
          view_->post([&form] {
            if (form.windowState() == forms::WindowState::Normal) {
              form.setWindowState(forms::WindowState::Minimized);
            }
          });
        }
        return done;
      }
      case FL_SHOW: {
        const int done = Fl_Double_Window::handle(event);
        if (form.loaded() && form.windowState() == forms::WindowState::Minimized) {
          view_->post([&form] {
            if (form.windowState() == forms::WindowState::Minimized) {
              form.setWindowState(forms::WindowState::Normal);
            }
          });
        }
        return done;
      }
      default:
        break;
    }
    return Fl_Double_Window::handle(event);
  }

 private:
  void closeBox() {
    // FLTK also calls a window's callback for Esc; Esc belongs to the form.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    if (!view_) return;
    forms::Form& form = view_->form_;
    view_->post([&form] { form.close(); });
  }

  FormView* view_;
};

FormView::FormView(forms::Form& form, FormHost& host)
    : form_(form), host_(host), handle_(form.hwnd()) {
  Fl_Group* current = Fl_Group::current();
  window_ = std::make_unique<Window>(*this);
  Fl_Group::current(current);
  menu_ = std::make_unique<MenuBarView>(form_, *this);
  window_->add(menu_->widget());
}

FormView::~FormView() {
  window_->forget();
  views_.clear();
  menu_.reset();
  window_->hide();
  window_.reset();  // deletes the widgets
}

Fl_Double_Window& FormView::window() const {
  return *window_;
}

ControlView* FormView::viewOf(const forms::Control& control) const {
  for (const auto& view : views_) {
    if (&view->control() == &control) return view.get();
  }
  return nullptr;
}

void FormView::post(std::function<void()> action) {
  host_.postToForm(handle_, std::move(action));
}

std::string FormView::pictureFile(const std::string& windowsPath) {
  return host_.pictureFile(windowsPath);
}

void FormView::repaint(int x, int y, int w, int h) {
  if (w > 0 && h > 0) window_->damage(FL_DAMAGE_ALL, x, y, w, h);
}

void FormView::addNewControls() {
  const std::vector<forms::Control*>& controls = form_.controls();
  if (controls.size() == controlsSeen_) return;
  for (std::size_t i = controlsSeen_; i < controls.size(); ++i) {
    if (auto view = makeControlView(*controls[i], *this)) views_.push_back(std::move(view));
  }
  controlsSeen_ = controls.size();
  std::stable_sort(views_.begin(), views_.end(), [&controls](const auto& a, const auto& b) {
    return drawingPlace(a->control(), controls) < drawingPlace(b->control(), controls);
  });
  // Adding a child again moves it to the end: the window draws in this order.
  for (const auto& view : views_) window_->add(view->widget());
  window_->add(menu_->widget());
}

void FormView::sync() {
  if (!form_.loaded()) return;
  addNewControls();
  syncWindow();
  for (const auto& view : views_) view->sync();
  syncFocus();
}

void FormView::syncWindow() {
  Window& w = *window_;
  const FormScale scale = scaleOf(form_);
  const int width = scaledPixels(scale, form_.width());
  menu_->sync(width);
  const int height = scaledPixels(scale, form_.height()) + menu_->height();
  if (changed(shown_.w, width) | changed(shown_.h, height)) {
    w.size_range(width, height, width, height);  // a fixed border
    w.size(width, height);
  }
  if (changed(shown_.x, scaledPixels(scale, form_.left())) |
      changed(shown_.y, scaledPixels(scale, form_.top()))) {
    w.position(*shown_.x, *shown_.y);
  }
  if (changed(shown_.caption, form_.caption())) {
    caption_ = utf8(form_.caption());
    w.label(caption_.c_str());
  }
  if (changed(shown_.back, form_.backColor())) {
    w.color(flColor(form_.backColor()));
    w.redraw();
  }

  const bool visible = form_.visible();
  const bool minimized = form_.windowState() == forms::WindowState::Minimized;
  if (changed(shown_.visible, visible) | changed(shown_.minimized, minimized)) {
    if (visible) {
      if (!w.shown()) {
        form_.isModal() ? w.set_modal() : w.clear_modal_states();
        shown_.topmost.reset();
        shown_.active.reset();
      }
      w.show();
      if (minimized) w.iconize();
    } else {
      w.hide();
    }
  }
  if (!w.shown()) return;
  if (changed(shown_.topmost, form_.topmost())) host_.keepAbove(w, form_.topmost());
  // The model's active form comes to the front.
  const bool active = form_.desktop().activeForm() == &form_;
  if (changed(shown_.active, active) && active && !minimized) w.show();
}

void FormView::syncFocus() {
  const std::optional<const forms::Control*> before = shown_.focus;
  const forms::Control* focus = form_.activeControl();
  if (!changed(shown_.focus, focus) || !window_->shown()) return;
  // Both widgets draw again: the one that lost the focus without its mark,
  // the one that has it with it.
  if (before && *before) {
    if (ControlView* old = viewOf(**before)) old->widget().redraw();
  }
  if (!focus) return;
  if (ControlView* view = viewOf(*focus); view && view->widget().visible_r()) {
    Fl::focus(&view->widget());
    view->widget().redraw();
  }
}

}  // namespace platform::forms_fltk
