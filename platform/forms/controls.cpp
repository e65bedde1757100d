/*
 * Gives the simple controls their starting values and the rules for changing them. Apart from the
 * menu item, each constructor runs its class's defaults(), and resetToDefaults() runs the same
 * function after the base reset, so a new and a reset control agree on the values set here.
 * Setters that can fail check their argument before storing it, so a throw leaves the old state.
 * Where a change raises an event, the new state is stored first and the handler already reads it.
 */
#include "platform/forms/controls.h"

#include "platform/forms/form.h"
#include "platform/forms/forms_error.h"

namespace platform::forms {

// ---- Label ----

Label::Label(Form& form, std::string name, int index) : Control(form, std::move(name), index) {
  defaults();
}

void Label::resetToDefaults() {
  // The base reset must come first: in the other order it could overwrite the size and back style
  // that defaults() gives a label.
  Control::resetToDefaults();
  defaults();
}

void Label::defaults() {
  setDefaultSize(1215, 255);
  backStyle_ = kOpaque;
}

// ---- CommandButton ----

CommandButton::CommandButton(Form& form, std::string name, int index)
    : Control(form, std::move(name), index) {
  defaults();
}

void CommandButton::resetToDefaults() {
  Control::resetToDefaults();
  defaults();
}

void CommandButton::defaults() {
  default_ = false;
  cancel_ = false;
}

bool CommandButton::keyAction(int keyCode, int shift) {
  // Only a plain Space counts. The result of click() is dropped, so Space is reported as used even
  // when the click was refused.
  if (keyCode != kKeySpace || shift != 0) return false;
  click();
  return true;
}

// ---- MenuItem ----

MenuItem::MenuItem(Form& form, std::string name, int index)
    : Control(form, std::move(name), index) {}

void MenuItem::resetToDefaults() {
  Control::resetToDefaults();
  checked_ = false;
}

// ---- TextBox ----

TextBox::TextBox(Form& form, std::string name, int index) : Control(form, std::move(name), index) {
  defaults();
}

void TextBox::resetToDefaults() {
  Control::resetToDefaults();
  defaults();
}

void TextBox::defaults() {
  setDefaultColors(kWindowText, kWindowBackground);
  setDefaultSize(1215, 285);
  text_.clear();
  maxLength_ = 0;
  passwordChar_ = 0;
  locked_ = false;
  multiLine_ = false;
}

void TextBox::setText(std::string text) {
  // Besides sparing an event, this ends recursion: an onChange handler that assigns a corrected
  // text comes back here once, and a further assignment of that same text stops.
  if (text == text_) return;
  text_ = std::move(text);
  fire(onChange);
}

void TextBox::setMaxLength(int length) {
  if (length < 0) {
    throw FormsError(kInvalidPropertyValue,
                     "Invalid property value (" + displayName() + ".MaxLength)");
  }
  // Text already longer than the new limit stays whole; typeChar() then refuses characters until
  // backspace brings it below the limit.
  maxLength_ = length;
}

void TextBox::typeChar(int keyAscii) {
  // Backspace is handled before the length check, so a full box can still be shortened. On an
  // empty box it changes nothing and raises no Change.
  if (keyAscii == kKeyBack) {
    if (!text_.empty()) {
      text_.pop_back();
      fire(onChange);
    }
    return;
  }
  // With maxLength_ 3 and the text "abc", 3 >= 3 holds and the key is dropped without a Change.
  // The length counted is in char units.
  if (maxLength_ > 0 && static_cast<int>(text_.size()) >= maxLength_) return;
  text_.push_back(static_cast<char>(keyAscii));
  fire(onChange);
}

// ---- CheckBox ----

CheckBox::CheckBox(Form& form, std::string name, int index)
    : Control(form, std::move(name), index) {
  defaults();
}

void CheckBox::resetToDefaults() {
  Control::resetToDefaults();
  defaults();
}

void CheckBox::defaults() {
  value_ = kUnchecked;
}

void CheckBox::setValue(int value) {
  if (value < kUnchecked || value > kGrayed) {
    throw FormsError(kInvalidPropertyValue, "Invalid property value (" + displayName() + ".Value)");
  }
  if (value == value_) return;
  value_ = value;
  fire(onClick);
}

void CheckBox::performClick() {
  // The new value differs from the old one in each case (0 and 2 give 1, 1 gives 0), so setValue()
  // never returns early and Click is raised.
  setValue(value_ == kChecked ? kUnchecked : kChecked);
}

bool CheckBox::keyAction(int keyCode, int shift) {
  if (keyCode != kKeySpace || shift != 0) return false;
  click();
  return true;
}

// ---- OptionButton ----

OptionButton::OptionButton(Form& form, std::string name, int index)
    : Control(form, std::move(name), index) {
  defaults();
}

void OptionButton::resetToDefaults() {
  Control::resetToDefaults();
  defaults();
}

void OptionButton::defaults() {
  value_ = false;
}

void OptionButton::setValue(bool value) {
  // Clearing selects no other option, so a group can end up with none selected.
  if (!value) {
    value_ = false;
    return;
  }
  // The others are cleared through value_ directly, not setValue(), and before this one is set, so
  // its Click handler finds at most one selected option in the group. Options with a different
  // container() are left alone.
  for (Control* other : form().controls()) {
    auto* option = dynamic_cast<OptionButton*>(other);
    if (option && option != this && option->container() == container()) option->value_ = false;
  }
  value_ = true;
  fire(onClick);
}

bool OptionButton::keyAction(int keyCode, int shift) {
  if (keyCode != kKeySpace || shift != 0) return false;
  click();
  return true;
}

// ---- Frame ----

Frame::Frame(Form& form, std::string name, int index) : Control(form, std::move(name), index) {
  defaults();
}

void Frame::resetToDefaults() {
  Control::resetToDefaults();
  defaults();
}

void Frame::defaults() {
  setDefaultSize(1935, 1455);
}

// ---- PictureBox ----

PictureBox::PictureBox(Form& form, std::string name, int index)
    : Control(form, std::move(name), index) {
  defaults();
}

void PictureBox::resetToDefaults() {
  Control::resetToDefaults();
  defaults();
}

void PictureBox::defaults() {
  setDefaultSize(1215, 1215);
  picture_.clear();
}

// ---- Shape ----

Shape::Shape(Form& form, std::string name, int index) : Control(form, std::move(name), index) {
  defaults();
}

void Shape::resetToDefaults() {
  Control::resetToDefaults();
  defaults();
}

void Shape::defaults() {
  setDefaultColors(kWindowText, kWindowBackground);
  kind_ = kRectangle;
  fillColor_ = kBlack;
  fillStyle_ = kTransparent;
  borderColor_ = kWindowText;
}

bool Shape::mouseUp(int x, int y) {
  // The result depends on acceptsInput() alone, not on whether a handler is attached.
  if (!acceptsInput()) return false;
  fire(onMouseUp, 1, 0, x, y);
  return true;
}

// ---- ProgressBar ----

ProgressBar::ProgressBar(Form& form, std::string name, int index)
    : Control(form, std::move(name), index) {
  defaults();
}

void ProgressBar::resetToDefaults() {
  Control::resetToDefaults();
  defaults();
}

void ProgressBar::defaults() {
  setDefaultSize(2415, 255);
  min_ = 0;
  max_ = 100;
  value_ = 0;
  marquee_ = false;
}

void ProgressBar::setRange(int min, int max) {
  // Equal ends are allowed. As setMin() and setMax() also come through here, moving from 0..100 to
  // 200..300 end by end needs the maximum first: setMin(200) would throw against 100.
  if (min > max) {
    throw FormsError(kInvalidPropertyValue, "Invalid property value (" + displayName() + " range)");
  }
  min_ = min;
  max_ = max;
  // Clamps the stored position again: 80 in a range cut to 10..50 becomes 50, and widening the
  // range later does not bring 80 back.
  setValue(value_);
}

void ProgressBar::setValue(int value) {
  value_ = value < min_ ? min_ : value > max_ ? max_ : value;
}

}  // namespace platform::forms
