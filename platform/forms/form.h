#pragma once
// A form: a top-level window with its controls, its life cycle (load, show,
// modal show, hide, unload) and its window properties.
//
// A program's window is a class derived from Form that adds its controls in
// its constructor and keeps references to them:
//
//   class PwdForm : public Form {
//    public:
//     explicit PwdForm(Desktop& desktop) : Form(desktop, "Pwd") {
//       Command1.onClick = [this] { password = Text1.text(); unload(); };
//     }
//     TextBox& Text1 = add<TextBox>("Text1");
//     CommandButton& Command1 = add<CommandButton>("Command1");
//     std::string password;
//    protected:
//     void design() override {
//       setCaption("  Password");
//       Text1.setMaxLength(6);
//       Command1.setCaption("OK");
//     }
//   };
//
// Each load runs design(), and each unload puts the form and its controls
// back to their defaults, so every load starts from the design values as the
// runtime's does (a list does not keep last time's items, a password box not
// last time's text). The runtime loads a form when code first touches it;
// here load() is explicit (show() and showModal() load): a value that code
// sets on a form before its load stays, unless design() sets it too.
// Controls live as long as the form object; their event handlers are set
// once and survive unloads.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/control.h"
#include "platform/forms/control_array.h"
#include "platform/forms/forms_error.h"
#include "platform/forms/window_directory.h"

namespace platform::forms {

class CommandButton;
class Desktop;

enum class WindowState : int { Normal = 0, Minimized = 1, Maximized = 2 };

/// Why a form is being unloaded, as QueryUnload's UnloadMode tells it.
enum class UnloadMode : int {
  FormControlMenu = 0,  // the user's close box or window menu
  FormCode = 1,         // Unload from code
  AppWindows = 2,       // Windows ends the session (log-off, shutdown)
  AppTaskManager = 3,   // the task manager closes the program
  FormMdiForm = 4,
  FormOwner = 5,
};

class Form : public Control {
 public:
  /// The desktop must outlive the form. The form starts unloaded.
  Form(Desktop& desktop, std::string name);
  ~Form() override;
  const char* typeName() const override { return "Form"; }
  Desktop& desktop() const { return desktop_; }

  // ---- Controls ----

  /// Adds a control (normally in the constructor). Names ignore case and
  /// are unique on the form, except that the elements of a control array
  /// share one name with distinct indexes (>= 0). A clash throws
  /// std::invalid_argument.
  template <class T>
  T& add(std::string name, int index = -1) {
    auto control = std::make_unique<T>(*this, std::move(name), index);
    T& added = *control;
    adopt(std::move(control));
    return added;
  }
  /// Every control in the order added.
  const std::vector<Control*>& controls() const { return order_; }
  /// The control of that name (ignoring case), or null; a name of a control
  /// array finds nothing here.
  Control* find(std::string_view name) const;
  /// The element of the control array of that name, or null.
  Control* find(std::string_view name, int index) const;
  template <class T>
  T* findAs(std::string_view name) const {
    return dynamic_cast<T*>(find(name));
  }
  /// As find(), but FormsError 730 when there is no such control and
  /// std::logic_error when it is of another kind.
  template <class T>
  T& get(std::string_view name) const {
    return cast<T>(require(name));
  }
  /// An element of a control array: FormsError 730 when no array has that
  /// name, 340 when the index is missing.
  template <class T>
  T& get(std::string_view name, int index) const {
    return array<T>(name).at(index);
  }
  bool hasArray(std::string_view name) const;
  /// The control array of that name; FormsError 730 when there is none.
  template <class T>
  ControlArray<T> array(std::string_view name) const {
    const auto& found = requireArray(name);
    return ControlArray<T>(found.name, found.elements);
  }

  // ---- Life cycle ----

  bool loaded() const { return loaded_; }
  /// Non-zero while loaded.
  WindowHandle hwnd() const { return hwnd_; }
  /// Loads the form when it is not loaded: design(), then Load.
  void load();
  /// Loads when needed, makes the form visible (Resize on its first showing
  /// after a load), activates it, and on that first showing gives the focus
  /// to its first control that takes it. Nothing more when Load unloaded the
  /// form again.
  void show();
  /// Shows the form modally: a nested loop on the desktop's event loop
  /// (timers, posted calls and other forms' code go on running) until the
  /// form is hidden, unloaded or given a modal result. Returns the modal
  /// result, 0 when the form was hidden or unloaded without one; a form
  /// closed by its result is hidden. FormsError 400 when the form is shown
  /// already. When the desktop's modal ceiling passes first, throws
  /// UnansweredPrompt naming the form (tests: a modal nobody closes).
  int showModal();
  void hide();
  /// Unload: QueryUnload(cancel, mode), then Unload(cancel); either handler
  /// may cancel by setting cancel non-zero, and then nothing changes and
  /// false is returned. Otherwise the form is hidden, its timers stop, it
  /// leaves the desktop's loaded forms, its handle becomes 0, and it and its
  /// controls go back to their defaults.
  bool unload(UnloadMode mode = UnloadMode::FormCode);
  /// The user closes the window (close box): unload with FormControlMenu.
  /// False when the form takes no input or the close was cancelled.
  bool close();
  /// True: show(); false: hide().
  void setVisible(bool visible) override;
  /// Inside showModal().
  bool isModal() const { return modal_; }
  int modalResult() const { return modalResult_; }
  /// A non-zero result ends a modal show.
  void setModalResult(int result) { modalResult_ = result; }

  // ---- Window ----

  void setCaption(std::string caption) override;
  WindowState windowState() const { return windowState_; }
  /// Raises Resize when it changes on a loaded form.
  void setWindowState(WindowState state);
  /// Always on top (SetWindowPos with HWND_TOPMOST / HWND_NOTOPMOST).
  bool topmost() const { return topmost_; }
  void setTopmost(bool topmost) { topmost_ = topmost; }
  /// Key events reach the form's handlers before the focused control's.
  bool keyPreview() const { return keyPreview_; }
  void setKeyPreview(bool preview) { keyPreview_ = preview; }
  /// The control holding the focus (ActiveControl), or null.
  Control* activeControl() const { return activeControl_; }
  bool isActive() const;
  bool acceptsInput() const override;
  /// Activates the form (FormsError 5 when it is not shown).
  void setFocus() override;

  // ---- Keyboard ----

  /// The controls Tab visits, in its order: those that can take the focus
  /// and are tab stops, by tab index within their container and the
  /// containers' own order (each container before the controls it holds,
  /// ties in the order added). The option buttons of one container are one
  /// stop: at the selected one, else at the first.
  std::vector<Control*> tabOrder() const;
  /// Tab: the focus to the next stop of the tab order that takes input
  /// (backwards: the previous one), around the end. False when none does.
  bool focusNextControl(bool backwards);
  /// The focus to the first control after `control` (in the order added)
  /// that can take it and takes input: what a label's accelerator does.
  bool focusControlAfter(const Control& control);

  // ---- User input ----

  /// The user presses a key: KeyDown to the form (when it previews keys) and
  /// to the focused control; then, unless a handler set the code to 0, the
  /// dialog's own keys: Enter clicks the focused button or else the default
  /// button, Esc the cancel button, Tab and Shift+Tab move the focus, Alt
  /// with a letter or digit reaches the control whose caption underlines it
  /// (unless a menu of the form's menu bar does), the focused control takes
  /// the keys it acts on (Space clicks a button, the arrows move in a
  /// list), and the arrows move the focus among the controls of a
  /// container that does not use them; then KeyUp. Shift+F10 is the
  /// context-menu key (kKeyApps). False when the form takes no input.
  bool pressKey(int keyCode, int shift = 0);
  /// The user types text into the focused control, one KeyPress per byte
  /// (to the form first when it previews keys). False when the form takes no
  /// input or the focused control takes no typing.
  bool typeText(std::string_view text);

  std::function<void()> onLoad;
  std::function<void()> onActivate;
  std::function<void()> onDeactivate;
  std::function<void()> onResize;
  std::function<void(int& cancel, UnloadMode mode)> onQueryUnload;
  std::function<void(int& cancel)> onUnload;

  /// For forms that are not a derived class: the function design() runs.
  void setDesign(std::function<void(Form&)> design) { design_ = std::move(design); }

 protected:
  /// Sets the design values; runs at every load.
  virtual void design();
  void resetToDefaults() override;
  void sizeChanged() override;

 private:
  friend class Control;
  friend class Desktop;

  struct ArrayEntry {
    std::string name;
    std::map<int, Control*> elements;
  };

  void adopt(std::unique_ptr<Control> control);
  void setCaptionQuietly(std::string caption);
  Control& require(std::string_view name) const;
  const ArrayEntry& requireArray(std::string_view name) const;
  template <class T>
  static T& cast(Control& control) {
    T* typed = dynamic_cast<T*>(&control);
    if (!typed) throw std::logic_error(control.displayName() + " is a " + control.typeName());
    return *typed;
  }
  void moveFocus(Control* to);
  void focusFirstControl();
  void dialogKey(int keyCode, int shift);
  bool acceleratorKey(int keyCode);
  /// The arrows on a control that does not use them: the focus to the next
  /// (previous) control of its container, selecting an option button.
  void arrowAmongSiblings(bool backwards);
  CommandButton* buttonFor(int keyCode) const;
  void formForgotten();

  Desktop& desktop_;
  std::vector<std::unique_ptr<Control>> owned_;
  std::vector<Control*> order_;
  std::map<std::string, Control*> byName_;    // folded name -> control
  std::map<std::string, ArrayEntry> arrays_;  // folded name -> elements
  std::function<void(Form&)> design_;

  bool loaded_ = false;
  bool shownSinceLoad_ = false;
  bool modal_ = false;
  int modalResult_ = 0;
  WindowHandle hwnd_ = 0;
  WindowState windowState_ = WindowState::Normal;
  bool topmost_ = false;
  bool keyPreview_ = false;
  Control* activeControl_ = nullptr;
};

}  // namespace platform::forms
