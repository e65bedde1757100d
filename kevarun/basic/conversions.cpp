/*
 * Turns doubles and texts into the runtime's whole numbers and Booleans. The whole-number forms
 * round first, then check the range and cast last, so the cast never meets a value its type cannot
 * hold. Their text forms read a double with cdbl() and hand it to the numeric form, so both share
 * one rounding and one check.
 */
#include "kevarun/basic/conversions.h"

#include <cmath>

#include "kevarun/basic/number_text.h"
#include "kevarun/basic/vb_error.h"
#include "platform/text/casefold.h"

namespace kevarun {

namespace {

// Rounds and checks the range; NaN fails every comparison, so it overflows too.
double roundedInRange(double value, double lowest, double highest) {
  double r = roundHalfEven(value);
  if (!(r >= lowest && r <= highest)) throw VbError(kErrOverflow);
  return r;
}

}  // namespace

double roundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  double floor = std::floor(value);
  // Exact: a double and its floor are close enough for the difference to be
  // representable.
  double fraction = value - floor;
  if (fraction > 0.5) return floor + 1;
  if (fraction < 0.5) return floor;
  // Exactly half: 2.5 has the even floor 2 and stays there, while -2.5 has the odd floor -3 and
  // moves up to -2.
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

std::int16_t cint(double value) {
  return static_cast<std::int16_t>(roundedInRange(value, -32768.0, 32767.0));
}

std::int16_t cint(std::string_view text) {
  return cint(cdbl(text));
}

std::int32_t clng(double value) {
  return static_cast<std::int32_t>(roundedInRange(value, -2147483648.0, 2147483647.0));
}

std::int32_t clng(std::string_view text) {
  return clng(cdbl(text));
}

std::uint8_t cbyte(double value) {
  return static_cast<std::uint8_t>(roundedInRange(value, 0.0, 255.0));
}

std::uint8_t cbyte(std::string_view text) {
  return cbyte(cdbl(text));
}

bool cbool(double value) {
  return value != 0;
}

bool cbool(std::string_view text) {
  std::string_view word = text;
  while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
  while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
  if (platform::text::equalsNoCaseAscii(word, "True")) return true;
  if (platform::text::equalsNoCaseAscii(word, "False")) return false;
  // The untrimmed text is passed on because cdbl() strips blanks itself; an empty text raises
  // VbError 13 there.
  return cbool(cdbl(text));
}

std::string boolText(bool b) {
  return b ? "True" : "False";
}

}  // namespace kevarun
