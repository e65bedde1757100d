#pragma once
// The base of every control and of the form itself: the properties they all
// share (name and index, caption, colours, visibility, bounds, tag...), their
// events, and the user actions with which tests drive them.
//
// Property setters act as the runtime's do when code assigns them; events are
// std::function slots, one handler each, assigned by the program (an empty
// slot is an event nobody handles). The user actions (click(), and the typing
// and key presses of Form) do what the user's action would: they reach only a
// control the user could reach, move the focus, and raise the events in the
// runtime's order. Everything here runs on the loop's thread.

#include <functional>
#include <string>
#include <utility>

#include "platform/forms/colors.h"

namespace platform::forms {

class Form;

struct Font {
  std::string name = "MS Sans Serif";
  double size = 8.25;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  bool operator==(const Font&) const = default;
};

/// Bits of the shift state passed to key events.
enum ShiftBits : int { kShiftKey = 1, kCtrlKey = 2, kAltKey = 4 };

/// Key codes the forms model itself acts on.
enum KeyCode : int {
  kKeyBack = 8,
  kKeyTab = 9,
  kKeyReturn = 13,
  kKeyEscape = 27,
  kKeySpace = 32,
  kKeyPageUp = 33,
  kKeyPageDown = 34,
  kKeyEnd = 35,
  kKeyHome = 36,
  kKeyLeft = 37,
  kKeyUp = 38,
  kKeyRight = 39,
  kKeyDown = 40,
  kKeyApps = 93,  // the context-menu key
  kKeyF10 = 121,
};

/// Mouse pointers (MousePointer): the two the programs use.
enum MousePointer : int { kDefaultPointer = 0, kHourglass = 11 };

class Control {
 public:
  /// Made by Form::add(). `index` is the element's index in its control
  /// array, -1 for a control that is not an array element.
  Control(Form& form, std::string name, int index);
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  /// The runtime's class name ("CommandButton", "Form"...).
  virtual const char* typeName() const = 0;

  Form& form() const { return form_; }
  const std::string& name() const { return name_; }
  int index() const { return index_; }
  bool isArrayElement() const { return index_ >= 0; }
  /// "Name" or "Name(3)", for messages.
  std::string displayName() const;

  /// The frame, picture box or parent menu that holds it; null when it sits
  /// on the form itself. Option buttons group by container, and a hidden or
  /// disabled container hides or disables what it holds.
  Control* container() const { return container_; }
  void setContainer(Control* container) { container_ = container; }

  const std::string& caption() const { return state_.caption; }
  virtual void setCaption(std::string caption) { state_.caption = std::move(caption); }
  Color foreColor() const { return state_.foreColor; }
  void setForeColor(Color color) { state_.foreColor = color; }
  Color backColor() const { return state_.backColor; }
  void setBackColor(Color color) { state_.backColor = color; }
  bool visible() const { return state_.visible; }
  virtual void setVisible(bool visible) { state_.visible = visible; }
  bool enabled() const { return state_.enabled; }
  virtual void setEnabled(bool enabled) { state_.enabled = enabled; }

  /// Bounds in twips, relative to the container (forms: to the screen).
  /// A negative width or height raises FormsError 380.
  int left() const { return state_.left; }
  int top() const { return state_.top; }
  int width() const { return state_.width; }
  int height() const { return state_.height; }
  void setLeft(int left) { move(left, state_.top, state_.width, state_.height); }
  void setTop(int top) { move(state_.left, top, state_.width, state_.height); }
  void setWidth(int width) { move(state_.left, state_.top, width, state_.height); }
  void setHeight(int height) { move(state_.left, state_.top, state_.width, height); }
  void move(int left, int top) { move(left, top, state_.width, state_.height); }
  void move(int left, int top, int width, int height);

  /// Free text the program keeps on the control (Tag).
  const std::string& tag() const { return state_.tag; }
  void setTag(std::string tag) { state_.tag = std::move(tag); }
  /// Tool-tip text (ToolTipText; Hint in setup's pages, where it also names
  /// the variable the control is bound to).
  const std::string& hint() const { return state_.hint; }
  void setHint(std::string hint) { state_.hint = std::move(hint); }
  Font& font() { return state_.font; }
  const Font& font() const { return state_.font; }
  int mousePointer() const { return state_.mousePointer; }
  void setMousePointer(int pointer) { state_.mousePointer = pointer; }

  /// Visible itself, in every container and on a loaded, visible form.
  bool isShown() const;
  /// The user could reach it now: shown, enabled with every container, and
  /// its form takes input (enabled, not minimised, no modal form above it).
  virtual bool acceptsInput() const;

  /// Whether the control can hold the focus at all (buttons, boxes, lists).
  virtual bool canTakeFocus() const { return false; }
  /// Its place in the form's tab order among the controls of its container
  /// (TabIndex); -1 for none, which goes after the numbered ones in the
  /// order added.
  virtual int tabIndex() const { return state_.tabIndex; }
  void setTabIndex(int index) { state_.tabIndex = index; }
  /// Tab stops at it (TabStop), when it can take the focus.
  virtual bool tabStop() const { return state_.tabStop; }
  void setTabStop(bool stop) { state_.tabStop = stop; }
  /// The letter the user presses with Alt to reach it: the character after
  /// a single "&" of its caption, as a key code (letters upper-cased); 0
  /// for none. "&&" shows one "&".
  virtual int accelerator() const;
  bool hasFocus() const;
  /// SetFocus: moves the focus here (LostFocus of the old holder, then
  /// GotFocus). FormsError 5 when the control cannot take it now (hidden,
  /// disabled, a kind that takes no focus, its form not shown).
  virtual void setFocus();

  /// The user clicks the control: nothing when it cannot take input
  /// (returns false); otherwise the focus moves to it when it can hold it,
  /// the click's own effect happens (a check box toggles, an option button
  /// is selected) and Click is raised.
  bool click();
  /// The user double-clicks: Click, then DblClick.
  bool doubleClick();

  std::function<void()> onClick;
  std::function<void()> onDblClick;
  std::function<void()> onGotFocus;
  std::function<void()> onLostFocus;
  /// Key events go to the focused control (and first to its form when the
  /// form previews keys); setting the code to 0 swallows the key.
  std::function<void(int& keyCode, int shift)> onKeyDown;
  std::function<void(int& keyCode, int shift)> onKeyUp;
  std::function<void(int& keyAscii)> onKeyPress;

 protected:
  /// Puts every property back to what a new control of its kind has; runs
  /// when the form unloads. Overrides call the base first.
  virtual void resetToDefaults();
  /// The effect of a user's click, including the Click event.
  virtual void performClick() { fire(onClick); }
  /// A key the focused control acts on itself once its KeyDown events let
  /// it through (Space on a button, the arrows in a list); true when it
  /// took the key, which then goes no further.
  virtual bool keyAction(int keyCode, int shift);
  /// Alt with its accelerator: a button, check box or option button is
  /// clicked; a label or frame gives the focus to the next control of the
  /// tab order. False when nothing happened.
  virtual bool acceleratorAction();
  /// The control uses the arrow keys itself (a text box, a list, a tree);
  /// for the others they move the focus among the controls of its
  /// container.
  virtual bool wantsArrows() const { return false; }
  /// Whether the control takes typed characters now, and taking one (after
  /// the KeyPress events let it through).
  virtual bool takesTyping() const { return false; }
  virtual void typeChar(int keyAscii) {}
  /// Its form is being unloaded (a timer stops).
  virtual void formUnloaded() {}
  /// After move(): the width or height changed.
  virtual void sizeChanged() {}

  template <class Slot, class... Args>
  static void fire(const Slot& slot, Args&&... args) {
    if (slot) slot(std::forward<Args>(args)...);
  }

  /// Defaults a kind sets on top of the common ones (in its constructor and
  /// its resetToDefaults()).
  void setDefaultColors(Color fore, Color back) {
    state_.foreColor = fore;
    state_.backColor = back;
  }
  void setDefaultSize(int width, int height) {
    state_.width = width;
    state_.height = height;
  }

 private:
  friend class Form;

  struct State {
    std::string caption;
    Color foreColor = kButtonText;
    Color backColor = kButtonFace;
    bool visible = true;
    bool enabled = true;
    int left = 0;
    int top = 0;
    int width = 1215;
    int height = 495;
    std::string tag;
    std::string hint;
    Font font;
    int mousePointer = kDefaultPointer;
    int tabIndex = -1;
    bool tabStop = true;
  };

  Form& form_;
  std::string name_;
  int index_;
  Control* container_ = nullptr;
  State state_;
};

}  // namespace platform::forms
