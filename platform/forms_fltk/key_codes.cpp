/*
 * Turns FLTK key numbers into the runtime's key codes, by arithmetic for letters, digits, function
 * keys and keypad digits and by a table for the rest, and picks the shift bits out of FLTK's event
 * state.
 */
#include "platform/forms_fltk/key_codes.h"

#include <FL/Enumerations.H>

#include "platform/forms/control.h"

namespace platform::forms_fltk {

namespace {

struct KeyRow {
  int flKey;
  int keyCode;
};

/// The keys whose code is not their own character.
constexpr KeyRow kKeys[] = {
    {FL_BackSpace, 8},  {FL_Tab, 9},        {FL_Enter, 13},     {FL_KP_Enter, 13},
    {FL_Pause, 19},     {FL_Escape, 27},    {FL_Page_Up, 33},   {FL_Page_Down, 34},
    {FL_End, 35},       {FL_Home, 36},      {FL_Left, 37},      {FL_Up, 38},
    {FL_Right, 39},     {FL_Down, 40},      {FL_Insert, 45},    {FL_Delete, 46},
    {FL_Shift_L, 16},   {FL_Shift_R, 16},   {FL_Control_L, 17}, {FL_Control_R, 17},
    {FL_Alt_L, 18},     {FL_Alt_R, 18},     {FL_Caps_Lock, 20}, {FL_Num_Lock, 144},
    {FL_Menu, 93},      {FL_KP + '*', 106}, {FL_KP + '+', 107}, {FL_KP + '-', 109},
    {FL_KP + '.', 110}, {FL_KP + '/', 111},
};

}  // namespace

int keyCodeOf(int flKey) {
  if (flKey >= 'a' && flKey <= 'z') return flKey - 'a' + 'A';
  if ((flKey >= '0' && flKey <= '9') || flKey == ' ') return flKey;
  // F1 gives 111 + 1 = 112 and F24 gives 135.
  if (flKey >= FL_F + 1 && flKey <= FL_F + 24) return 111 + (flKey - FL_F);
  // Keypad 3 gives 96 + 3 = 99, apart from the main row's 3, which is 51.
  if (flKey >= FL_KP + '0' && flKey <= FL_KP + '9') return 96 + (flKey - FL_KP - '0');
  for (const KeyRow& row : kKeys) {
    if (row.flKey == flKey) return row.keyCode;
  }
  return 0;
}

// State bits other than these three, such as Num Lock, are dropped.
int shiftOf(int flState) {
  return ((flState & FL_SHIFT) ? forms::kShiftKey : 0) |
         ((flState & FL_CTRL) ? forms::kCtrlKey : 0) | ((flState & FL_ALT) ? forms::kAltKey : 0);
}

}  // namespace platform::forms_fltk
