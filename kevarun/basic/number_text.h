#pragma once
// Numbers to text and back, the way the bridge's runtime does it.
//
// The original runs under a locale whose decimal point is "."; these
// functions always use "." and never look at the host locale, so that a
// setlocale() elsewhere in the program cannot change a trace line or a frame.

#include <string>
#include <string_view>

namespace kevarun {

/// Val: the leading number of a text; never fails on text.
/// Blanks, tabs, CR and LF are skipped anywhere inside the number ("1 2" is 12,
/// " - 3" is -3); then an optional sign, digits with at most one decimal
/// point, an optional exponent (E or D, optional sign). Reading stops at the
/// first byte that cannot continue the number. "&H" and "&O" read hexadecimal
/// and octal digits; a value up to &HFFFF is a signed 16-bit one (&HFFFF is
/// -1), up to &HFFFFFFFF a signed 32-bit one. An empty or non-numeric text is 0.
/// Raises VbError 6 when the value is beyond the range of a double (or of 32
/// bits for &H/&O).
double val(std::string_view text);

/// CDbl of a text: the whole text must be one number. Accepted: blanks and
/// tabs around it and after the sign, a leading "+" or "-", digits with one
/// "." (".5" and "5." too), an exponent "E" with optional sign and digits,
/// "&H"/"&O" numbers read as val() reads them. No group separators ("1,5" is
/// refused: the original's "." locale would treat "," as one, and no text the
/// bridge converts carries one). Raises VbError 13 on any other text
/// (including the empty one) and VbError 6 beyond the range of a double.
double cdbl(std::string_view text);

/// Str: the number with one leading blank when not negative ("-5", " 5",
/// " 1.5"), at most 15 significant digits, no trailing zeros, no zero before
/// the decimal point (" .5", "-.25"), and the exponent form beyond 15 integer
/// digits or below 0.0001 (" 1E+16", " 1E-05"). Integers of any width go
/// through here exactly (up to 2^53). Raises VbError 6 for an infinite or NaN value.
std::string str(double number);

/// CStr: as str() without the leading blank and with the zero before the
/// decimal point ("0.5", "-5", "1E+16").
std::string cstr(double number);

/// Str and CStr of a Single (7 significant digits): " .1" for 0.1f.
std::string strSingle(float number);
std::string cstrSingle(float number);

}  // namespace kevarun
