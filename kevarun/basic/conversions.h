#pragma once
// The runtime's strict conversions to whole numbers and Booleans.
//
// Rounding is half to even (banker's rounding), as the runtime rounds when a
// value is stored into an Integer or Long: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2,
// -2.5 -> -2. A text argument is first read strictly by cdbl() (number_text.h).

#include <cstdint>
#include <string>
#include <string_view>

namespace kevarun {

/// The nearest whole number, halves to the even neighbour. NaN and infinities
/// come back unchanged.
double roundHalfEven(double value);

/// CInt: rounded into 16 bits. Raises VbError 6 outside -32768..32767 after
/// rounding (32767.5 overflows, -32768.5 gives -32768); the text form raises
/// VbError 13 on a text that is not a number.
std::int16_t cint(double value);
std::int16_t cint(std::string_view text);

/// CLng: rounded into 32 bits; VbError 6 outside the range after rounding
/// (2147483647.5 overflows); VbError 13 on a non-numeric text.
std::int32_t clng(double value);
std::int32_t clng(std::string_view text);

/// CByte: rounded into 0..255; VbError 6 outside; VbError 13 on a non-numeric text.
std::uint8_t cbyte(double value);
std::uint8_t cbyte(std::string_view text);

/// The runtime's Booleans as stored in an Integer: True has all bits set.
/// Tests of a Boolean argument compare with vbTrue exactly.
constexpr std::int16_t vbTrue = -1;
constexpr std::int16_t vbFalse = 0;
constexpr std::int16_t vbBool(bool b) {
  return b ? vbTrue : vbFalse;
}

/// CBool: any number other than 0 is True.
bool cbool(double value);
/// CBool of a text: "True" or "False" in any case, blanks around allowed, or a
/// number as cdbl() reads it (VbError 13 on any other text, 6 on a number
/// beyond the range of a double).
bool cbool(std::string_view text);

/// The text form of a Boolean: "True" or "False".
std::string boolText(bool b);

}  // namespace kevarun
