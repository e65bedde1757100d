/*
 * Checks and splits the text of a request, then carries out a value given for a control. The three
 * parsers are pure functions that refuse bad input by returning false or an empty optional, and
 * they share the name rules of nameChar. setControlValue works on live controls instead: it picks
 * a branch by the control's dynamic type and acts through focus, typing and clicks, so that the
 * window's own handlers run. Its answer is an empty string on success or a sentence giving the
 * reason.
 */
#include "kevarun/console/control_request.h"

#include <algorithm>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/list_controls.h"
#include "platform/text/casefold.h"

namespace kevarun {

// Walks the text one UTF-8 sequence at a time, so `i` rests on a lead byte at the top of each
// turn. An empty line passes.
bool isRequestLine(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    // The lead byte gives the length: 0xC3 starts two bytes, 0xE8 three. Length 0 marks a byte
    // that cannot start a sequence: a stray continuation byte, 0xC0 and 0xC1 (overlong forms
    // only), or 0xF5 and up (beyond Unicode's range).
    const std::size_t length = byte < 0x80 ? 1 : byte >= 0xC2 && byte < 0xE0 ? 2
                               : byte >= 0xE0 && byte < 0xF0              ? 3
                               : byte >= 0xF0 && byte < 0xF5              ? 4
                                                                          : 0;
    // Testing the end here keeps the loop below from reading past a sequence cut short.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

namespace {

bool nameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool isName(std::string_view name) {
  return !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), nameChar);
}

}  // namespace

std::optional<ControlTarget> parseControlTarget(std::string_view text) {
  ControlTarget target;
  // Only the first dot separates, so in "a.b.c" the control name becomes "b.c" and fails isName on
  // its dot.
  const std::size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    target.window = std::string(text.substr(0, dot));
    if (!isName(target.window)) return std::nullopt;
    text.remove_prefix(dot + 1);
  }
  const std::size_t open = text.find('(');
  // Without a "(" `open` is npos, and substr then takes the whole rest as the name.
  target.name = std::string(text.substr(0, open));
  if (!isName(target.name)) return std::nullopt;
  if (open == std::string_view::npos) return target;
  const std::string_view digits = text.substr(open + 1);
  // The count includes the closing parenthesis, so 2 to 6 characters mean 1 to 5 digits. The
  // largest index, 99999, cannot overflow an int.
  if (digits.size() < 2 || digits.size() > 6 || digits.back() != ')') return std::nullopt;
  // Replaces the -1 that stands for no index before the digits are added up: "12)" gives 1, then 1
  // * 10 + 2 = 12.
  target.index = 0;
  for (char c : digits.substr(0, digits.size() - 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    target.index = target.index * 10 + (c - '0');
  }
  return target;
}

std::optional<KeyPress> parseKeys(std::string_view text) {
  int shift = 0;
  for (;;) {
    const std::size_t plus = text.find('+');
    // A plus at the very end is left in the text as part of the key, where no case below matches
    // it. "Ctrl++" thus loses its modifier, leaves "+" and is refused.
    if (plus == std::string_view::npos || plus + 1 == text.size()) break;
    const std::string_view modifier = text.substr(0, plus);
    if (platform::text::equalsNoCaseAscii(modifier, "Ctrl")) {
      // Bits are or-ed in, so a modifier given twice counts once.
      shift |= 2;
    } else if (platform::text::equalsNoCaseAscii(modifier, "Alt")) {
      shift |= 4;
    } else if (platform::text::equalsNoCaseAscii(modifier, "Shift")) {
      shift |= 1;
    } else {
      return std::nullopt;
    }
    text.remove_prefix(plus + 1);
  }
  // nameChar also lets "_" through, which is no key here.
  if (text.size() == 1 && nameChar(text[0]) && text[0] != '_') {
    const char c = text[0];
    // Letters give the code of their capital whether or not Shift is named: 'd' is 100 - 97 + 65 =
    // 68.
    return KeyPress{c >= 'a' && c <= 'z' ? c - 'a' + 'A' : static_cast<int>(c), shift};
  }
  if (platform::text::equalsNoCaseAscii(text, "Enter")) return KeyPress{13, shift};
  if (platform::text::equalsNoCaseAscii(text, "Esc")) return KeyPress{27, shift};
  return std::nullopt;
}

namespace {

/// The item of a list equal to `text`, else the one equal ignoring case.
int itemOf(const platform::forms::ListControl& list, const std::string& text) {
  // The exact pass runs over the whole list first, so with items "a" and "A" the text "A" finds
  // index 1, not 0.
  for (int i = 0; i < list.listCount(); ++i) {
    if (list.list(i) == text) return i;
  }
  for (int i = 0; i < list.listCount(); ++i) {
    if (platform::text::equalsNoCase(list.list(i), text)) return i;
  }
  return -1;
}

/// Types `value` over the text of a text box or an editable combo box.
std::string typeInto(platform::forms::Control& control, const std::string& value, int maxLength) {
  // Checked before the focus moves, so a refused value leaves the old text as it was. A maximum of
  // 0 sets no limit.
  if (maxLength > 0 && static_cast<int>(value.size()) > maxLength) {
    return control.displayName() + " takes at most " + std::to_string(maxLength) + " characters";
  }
  platform::forms::Form& form = control.form();
  control.setFocus();
  // The form types into its active control, so going on without the focus would send the keys to
  // another one.
  if (form.activeControl() != &control) return control.displayName() + " takes no focus now";
  // As the user does: the old text rubbed out, the new one typed.
  const std::size_t old = [&] {
    if (const auto* box = dynamic_cast<const platform::forms::TextBox*>(&control)) {
      return box->text().size();
    }
    return dynamic_cast<const platform::forms::ComboBox&>(control).text().size();
  }();
  if (!form.typeText(std::string(old, '\b')) || !form.typeText(value)) {
    return control.displayName() + " takes no typing now";
  }
  return {};
}

}  // namespace

std::string setControlValue(platform::forms::Control& control, const std::string& value) {
  using namespace platform::forms;
  const std::string name = control.displayName();
  if (!control.acceptsInput()) {
    return name +
           " takes no input now (it, or its frame, is disabled or hidden, or a window is above it)";
  }
  if (auto* box = dynamic_cast<TextBox*>(&control)) {
    if (box->locked()) return name + " is read-only";
    return typeInto(control, value, box->maxLength());
  }
  if (auto* check = dynamic_cast<CheckBox*>(&control)) {
    if (value != "0" && value != "1") return name + " is a check box: give 1 or 0";
    // A click flips the box, so it is made only when the state asked for differs from the present
    // one.
    if ((value == "1") != check->isChecked() && !check->click()) return name + " takes no click now";
    return {};
  }
  if (auto* option = dynamic_cast<OptionButton*>(&control)) {
    if (value != "1") return name + " is an option button: give 1 (another option clears it)";
    return option->click() ? std::string() : name + " takes no click now";
  }
  if (auto* combo = dynamic_cast<ComboBox*>(&control)) {
    const int item = itemOf(*combo, value);
    // A drop-down list accepts a match in any letter case. An editable combo box picks the item
    // only on an exact match; with item "A.TXT" the value "a.txt" is typed instead and keeps its
    // case.
    if (item >= 0 && (combo->style() == ComboBox::kDropdownList || combo->list(item) == value)) {
      return combo->selectItem(item) ? std::string() : name + " takes no choice now";
    }
    if (combo->style() == ComboBox::kDropdownList) {
      return name + " has no item \"" + value + "\"";
    }
    return typeInto(control, value, combo->maxLength());
  }
  if (auto* list = dynamic_cast<ListBox*>(&control)) {
    const bool ticks = list->style() == ListBox::kCheckBoxes;
    std::string text = value;
    bool tick = true;
    // The prefix is read only in a list with check boxes; a plain list looks for the whole value
    // as an item.
    if (ticks && (text.starts_with("[x] ") || text.starts_with("[ ] "))) {
      tick = text[1] == 'x';
      text = text.substr(4);
    }
    const int item = itemOf(*list, text);
    if (item < 0) return name + " has no item \"" + text + "\"";
    // A click on a ticked item would clear it, so an item already in the wanted state is left
    // alone.
    if (ticks && list->selected(item) == tick) return {};
    if (!ticks && list->listIndex() == item) return {};
    return list->clickItem(item) ? std::string() : name + " takes no choice now";
  }
  return name + " is no text box, check box, option button or list";
}

}  // namespace kevarun
