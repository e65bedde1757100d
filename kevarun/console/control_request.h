#pragma once
// The words of the control channel's requests (control_channel.h), apart
// from its socket: a request line, a control named in it, a key, and what
// a value given for a control does to it, as the user's input would.
//
//   "RapportiGest.Check1"  -> window "RapportiGest", control "Check1"
//   "Command18(1)"         -> the main window's "Command18", index 1
//   "Ctrl+Alt+D"           -> key 68 with Ctrl and Alt (shift state 6)

#include <optional>
#include <string>
#include <string_view>

#include "platform/forms/control.h"

namespace kevarun {

/// A line a client may send: UTF-8 without control characters.
bool isRequestLine(std::string_view line);

/// A control as a request names it.
struct ControlTarget {
  /// The window's name; empty for the main window.
  std::string window;
  std::string name;
  /// The index in its control array; -1 for none.
  int index = -1;
};

/// "[WINDOW.]NAME[(INDEX)]", names of letters, digits and "_" (at most 40),
/// an index of at most 5 digits; nothing for anything else.
std::optional<ControlTarget> parseControlTarget(std::string_view text);

/// A key with its shift state (1 Shift, 2 Ctrl, 4 Alt).
struct KeyPress {
  int keyCode = 0;
  int shift = 0;
};

/// "Ctrl+Alt+D", "Shift+F", "Enter", "Esc", "7": modifiers Ctrl, Alt and
/// Shift (any case) before a letter, a digit, Enter or Esc; nothing for
/// anything else.
std::optional<KeyPress> parseKeys(std::string_view text);

/// Gives `control` the value `value` as the user would, through the forms
/// model: a text box or an editable combo box has its text rubbed out and
/// `value` typed (refused when longer than its maximum length); a check box
/// is clicked when "1" or "0" asks for the other state; an option button
/// is clicked by "1"; a list or drop-down list has the item equal to
/// `value` (or else equal ignoring case) clicked, which in a list with
/// check boxes ticks it ("[x] ITEM", or just "ITEM") or clears its tick
/// ("[ ] ITEM"). "" when done, otherwise why not (the control takes no
/// input, no such item, a value of the wrong kind...).
std::string setControlValue(platform::forms::Control& control, const std::string& value);

}  // namespace kevarun
