#pragma once
// The keys the user presses, from FLTK's key numbers to the runtime's key
// codes (KeyDown's KeyCode) and shift bits.

namespace platform::forms_fltk {

/// The runtime's key code of an FLTK key (Fl::event_key()): letters as
/// their capitals, digits, the function, arrow, editing and keypad keys;
/// 0 for a key the runtime has no code for.
int keyCodeOf(int flKey);

/// The runtime's shift bits (1 Shift, 2 Ctrl, 4 Alt) of an FLTK event state.
int shiftOf(int flState);

}  // namespace platform::forms_fltk
