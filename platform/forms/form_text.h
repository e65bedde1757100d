#pragma once
// A form as text, for a user without a window: what it shows within its
// size, control by control in the order they were added, then its menus.
//
//   Label2: "FIS 41"
//   Shape1: green
//   Command18(0): [ITA]
//   List1:
//     12:00:01  S:$1033
//   menu M6 "Strumenti" (disabled)
//     M61 "Verifica stato ECR"
//
// Captions stay in the code page; control characters in a text show as
// "<0D>" and so on, so that no value can add a line. A list with check
// boxes shows each item's tick: "[x] ECR_NU.TXT". Colours are named when they are one of
// the lamps' and the labels' (grey, green, red, yellow, black, white, dark
// blue), else #RRGGBB; system colours, which are the defaults, are left out,
// and so are empty captions and shapes drawn in default colours.

#include <functional>
#include <optional>
#include <string>

#include "platform/forms/form.h"

namespace platform::forms {

/// Names of the lamp colours, "#RRGGBB" for the others.
std::string colorName(Color color);

/// The visible controls that lie within the form's width and height (a
/// control placed beyond them is never seen), and the visible menus.
/// Lists show their last `listLines` items.
std::string describeForm(const Form& form, int listLines = 10);

/// A program's own text for a kind of control it knows better: its lines,
/// or none to leave the control to describeControl().
using ControlDescriber = std::function<std::optional<std::string>(const Control&)>;
/// describeForm() with `own` asked first for each control.
std::string describeForm(const Form& form, int listLines, const ControlDescriber& own);

/// The line of one control as describeForm() writes it (lists take more
/// lines); "" for a control that shows nothing worth a line.
std::string describeControl(const Control& control, int listLines = 10);

}  // namespace platform::forms
