#pragma once
// The register's LAN address between the setting `LanAdd` and the four
// address boxes `Text15(0..3)` of the settings window (index 0 the first
// group). Each box holds at most three characters.

#include <string_view>

#include "kevarun/basic/error_trap.h"
#include "platform/forms/control_array.h"
#include "platform/forms/controls.h"

namespace kevarun {

using AddressBoxes = platform::forms::ControlArray<platform::forms::TextBox>;

/// `DIVIDILANADD`: splits `LanAdd` (as stored, blanks kept) at its dots into
/// the boxes from the left, each cut to three characters: no dot puts the
/// whole text into box 0; a fifth group is dropped; boxes the split does not
/// reach keep their text. A run-time error (a missing box) is traced as
/// " -----> Errore in DIVIDILANADD : " and the number; the boxes filled
/// before it keep their text.
void DIVIDILANADD(std::string_view LanAdd, const AddressBoxes& Text15,
                  const TraceSink& traceFileOnly);

/// `CHECKLANADD`: visits the boxes 0 to 3, giving each the normal colours
/// (black on white); the first whose text without surrounding blanks is
/// empty or holds anything but the digits 0 to 9 turns red (white on red)
/// and the check returns True (a box failed) at once. False when all four
/// pass; no range test. A run-time error is traced as
/// " -----> Errore in CHECKLANADD : " and the number, and gives False.
bool CHECKLANADD(const AddressBoxes& Text15, const TraceSink& traceFileOnly);

}  // namespace kevarun
