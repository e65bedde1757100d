#pragma once
// The simple controls both programs use: labels, buttons, menus, text boxes,
// check boxes, option buttons, frames, picture boxes, shapes and progress
// bars. Lists and combo boxes are in list_controls.h, the file list box in
// file_list_box.h, the timer in timer_control.h.
//
// Each kind starts with the runtime's defaults for a new control of its kind
// (colours, size) and adds the properties and events the programs use.

#include <string>

#include "platform/forms/control.h"

namespace platform::forms {

/// A label. Its back style says whether it fills its area with its back
/// colour (opaque, the default) or shows what lies under it.
class Label : public Control {
 public:
  enum BackStyle : int { kTransparent = 0, kOpaque = 1 };

  Label(Form& form, std::string name, int index);
  const char* typeName() const override { return "Label"; }

  int backStyle() const { return backStyle_; }
  void setBackStyle(int style) { backStyle_ = style; }

 protected:
  void resetToDefaults() override;

 private:
  void defaults();
  int backStyle_ = kOpaque;
};

/// A command button. Enter on its form clicks the default button (unless
/// another button holds the focus), Esc the cancel button.
class CommandButton : public Control {
 public:
  CommandButton(Form& form, std::string name, int index);
  const char* typeName() const override { return "CommandButton"; }
  bool canTakeFocus() const override { return true; }

  bool isDefault() const { return default_; }
  void setDefault(bool isDefault) { default_ = isDefault; }
  bool isCancel() const { return cancel_; }
  void setCancel(bool isCancel) { cancel_ = isCancel; }

 protected:
  void resetToDefaults() override;
  /// Space clicks it.
  bool keyAction(int keyCode, int shift) override;

 private:
  void defaults();
  bool default_ = false;
  bool cancel_ = false;
};

/// A menu entry; its container is its parent menu (null for a top menu).
/// A user's click reaches it only when it and every parent menu are visible
/// and enabled. A caption of "-" makes a separator.
class MenuItem : public Control {
 public:
  MenuItem(Form& form, std::string name, int index);
  const char* typeName() const override { return "Menu"; }

  bool checked() const { return checked_; }
  void setChecked(bool checked) { checked_ = checked; }
  bool isSeparator() const { return caption() == "-"; }

 protected:
  void resetToDefaults() override;

 private:
  bool checked_ = false;
};

/// A text box. Assigning a different text raises Change; typing goes through
/// KeyPress (0 swallows the key, 8 is backspace), is refused beyond
/// maxLength (0: no limit) and when locked, and raises Change per character.
/// maxLength limits typing only, as in the runtime, not assignments.
class TextBox : public Control {
 public:
  TextBox(Form& form, std::string name, int index);
  const char* typeName() const override { return "TextBox"; }
  bool canTakeFocus() const override { return true; }

  const std::string& text() const { return text_; }
  void setText(std::string text);
  int maxLength() const { return maxLength_; }
  /// A negative length raises FormsError 380.
  void setMaxLength(int length);
  /// The character shown for each typed one (0: the text itself).
  char passwordChar() const { return passwordChar_; }
  void setPasswordChar(char c) { passwordChar_ = c; }
  bool locked() const { return locked_; }
  void setLocked(bool locked) { locked_ = locked; }
  bool multiLine() const { return multiLine_; }
  void setMultiLine(bool multiLine) { multiLine_ = multiLine; }
  bool wantsArrows() const override { return true; }

  std::function<void()> onChange;

 protected:
  void resetToDefaults() override;
  bool takesTyping() const override { return !locked_; }
  void typeChar(int keyAscii) override;

 private:
  void defaults();
  std::string text_;
  int maxLength_ = 0;
  char passwordChar_ = 0;
  bool locked_ = false;
  bool multiLine_ = false;
};

/// A check box: value 0 unchecked, 1 checked, 2 grayed. Assigning a
/// different value raises Click; a user's click checks an unchecked or
/// grayed box and unchecks a checked one.
class CheckBox : public Control {
 public:
  enum Value : int { kUnchecked = 0, kChecked = 1, kGrayed = 2 };

  CheckBox(Form& form, std::string name, int index);
  const char* typeName() const override { return "CheckBox"; }
  bool canTakeFocus() const override { return true; }

  int value() const { return value_; }
  /// Values outside 0..2 raise FormsError 380.
  void setValue(int value);
  bool isChecked() const { return value_ == kChecked; }

 protected:
  void resetToDefaults() override;
  void performClick() override;
  /// Space ticks or unticks it, as a click does.
  bool keyAction(int keyCode, int shift) override;

 private:
  void defaults();
  int value_ = kUnchecked;
};

/// An option button; the options of one container (or of the form) form a
/// group where at most one is selected. Selecting one (by code or by the
/// user) clears the others of its group and raises its Click, also when it
/// was selected already, as the runtime does; clearing raises nothing.
class OptionButton : public Control {
 public:
  OptionButton(Form& form, std::string name, int index);
  const char* typeName() const override { return "OptionButton"; }
  bool canTakeFocus() const override { return true; }

  bool value() const { return value_; }
  void setValue(bool value);

 protected:
  void resetToDefaults() override;
  void performClick() override { setValue(true); }
  /// Space selects it, as a click does.
  bool keyAction(int keyCode, int shift) override;

 private:
  void defaults();
  bool value_ = false;
};

/// A frame: a captioned container.
class Frame : public Control {
 public:
  Frame(Form& form, std::string name, int index);
  const char* typeName() const override { return "Frame"; }

 protected:
  void resetToDefaults() override;

 private:
  void defaults();
};

/// A picture box: a container that shows a picture. The picture is the
/// Windows path it was loaded from (empty: none); decoding and checking the
/// file is the caller's business.
class PictureBox : public Control {
 public:
  PictureBox(Form& form, std::string name, int index);
  const char* typeName() const override { return "PictureBox"; }
  bool canTakeFocus() const override { return true; }

  const std::string& picture() const { return picture_; }
  void setPicture(std::string path) { picture_ = std::move(path); }

 protected:
  void resetToDefaults() override;

 private:
  void defaults();
  std::string picture_;
};

/// A shape (the programs' lamps): its look is kind, fill and border.
class Shape : public Control {
 public:
  enum Kind : int {
    kRectangle = 0,
    kSquare = 1,
    kOval = 2,
    kCircle = 3,
    kRoundedRectangle = 4,
    kRoundedSquare = 5
  };
  enum FillStyle : int { kSolid = 0, kTransparent = 1 };

  Shape(Form& form, std::string name, int index);
  const char* typeName() const override { return "Shape"; }

  int shape() const { return kind_; }
  void setShape(int kind) { kind_ = kind; }
  Color fillColor() const { return fillColor_; }
  void setFillColor(Color color) { fillColor_ = color; }
  int fillStyle() const { return fillStyle_; }
  void setFillStyle(int style) { fillStyle_ = style; }
  Color borderColor() const { return borderColor_; }
  void setBorderColor(Color color) { borderColor_ = color; }

  /// The mouse is released over the shape (setup's pages act on it).
  std::function<void(int button, int shift, int x, int y)> onMouseUp;
  /// The user releases the mouse over it: MouseUp with the left button.
  bool mouseUp(int x = 0, int y = 0);

 protected:
  void resetToDefaults() override;

 private:
  void defaults();
  int kind_ = kRectangle;
  Color fillColor_ = kBlack;
  int fillStyle_ = kTransparent;
  Color borderColor_ = kWindowText;
};

/// A progress bar. Positions outside the range are clamped, and changing
/// the range clamps the position. `marquee` shows progress of unknown end.
class ProgressBar : public Control {
 public:
  ProgressBar(Form& form, std::string name, int index);
  const char* typeName() const override { return "ProgressBar"; }

  int min() const { return min_; }
  int max() const { return max_; }
  int value() const { return value_; }
  /// A minimum above the maximum raises FormsError 380.
  void setRange(int min, int max);
  void setMin(int min) { setRange(min, max_); }
  void setMax(int max) { setRange(min_, max); }
  void setValue(int value);
  bool marquee() const { return marquee_; }
  void setMarquee(bool marquee) { marquee_ = marquee; }

 protected:
  void resetToDefaults() override;

 private:
  void defaults();
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
  bool marquee_ = false;
};

}  // namespace platform::forms
