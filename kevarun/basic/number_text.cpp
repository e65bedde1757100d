#include "kevarun/basic/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "kevarun/basic/vb_error.h"

namespace kevarun {

namespace {

// An exponent this large already leaves the range of a double on either end;
// capping it keeps the arithmetic below in range whatever the text says.
constexpr long kExponentCap = 100000;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// What Val steps over anywhere inside a number.
bool isValBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What the strict conversion allows around a number.
bool isStrictBlank(char c) {
  return c == ' ' || c == '\t';
}

int digitValue(char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') {
    d = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    d = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    d = c - 'A' + 10;
  }
  return d >= 0 && d < base ? d : -1;
}

// A decimal number as scanned from a text.
struct Decimal {
  bool negative = false;
  std::string intDigits;
  std::string fracDigits;
  long exponent = 0;

  bool hasDigits() const { return !intDigits.empty() || !fracDigits.empty(); }
};

void addExponentDigit(long& exponent, char c) {
  exponent = exponent * 10 + (c - '0');
  if (exponent > kExponentCap) exponent = kExponentCap;
}

// Decimal order of magnitude of the leading significant digit (1 for 1..9,
// 0 for .1 to .9): positive means too large when the conversion is out of range.
long magnitude(const Decimal& d) {
  std::size_t lead = d.intDigits.find_first_not_of('0');
  if (lead != std::string::npos) {
    return static_cast<long>(d.intDigits.size() - lead) + d.exponent;
  }
  std::size_t zeros = d.fracDigits.find_first_not_of('0');
  if (zeros == std::string::npos) zeros = d.fracDigits.size();
  return d.exponent - static_cast<long>(zeros);
}

double toDouble(const Decimal& d) {
  std::string text = d.intDigits.empty() ? "0" : d.intDigits;
  if (!d.fracDigits.empty()) text += "." + d.fracDigits;
  text += "e" + std::to_string(d.exponent);
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars reports both ends of the range alike; only the large end is
    // an overflow, the small end reads as 0.
    if (magnitude(d) > 0) throw VbError(kErrOverflow);
    value = 0;
  }
  if (value == 0) return 0;  // no negative zero
  return d.negative ? -value : value;
}

// &H/&O digits read as the runtime reads such a literal.
double radixValue(std::uint64_t value, bool tooLong) {
  if (tooLong || value > 0xFFFFFFFFu) throw VbError(kErrOverflow);
  if (value <= 0xFFFFu) return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Reads radix digits from text[i], skipping blanks when `skipBlanks`.
// Returns the number of digits read.
int scanRadixDigits(std::string_view text, std::size_t& i, int base, bool skipBlanks,
                    std::uint64_t& value, bool& tooLong) {
  int count = 0;
  for (; i < text.size(); ++i) {
    if (skipBlanks && isValBlank(text[i])) continue;
    int d = digitValue(text[i], base);
    if (d < 0) break;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (value > 0xFFFFFFFFu) {
      tooLong = true;
      value = 0xFFFFFFFFu + 1ull;  // stays out of range, cannot wrap
    }
    ++count;
  }
  return count;
}

int radixBase(char c) {
  if (c == 'H' || c == 'h') return 16;
  if (c == 'O' || c == 'o') return 8;
  return 0;
}

std::string formatGeneral(double number, int precision) {
  if (!std::isfinite(number)) throw VbError(kErrOverflow);
  if (number == 0) number = 0;  // no negative zero
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, precision);
  std::string text(buffer, result.ptr);
  for (char& c : text) {
    if (c == 'e') c = 'E';
  }
  return text;
}

// The Str form of a CStr form.
std::string strForm(std::string text) {
  bool negative = !text.empty() && text[0] == '-';
  std::size_t digits = negative ? 1 : 0;
  if (text.compare(digits, 2, "0.") == 0) text.erase(digits, 1);
  return negative ? text : " " + text;
}

}  // namespace

double val(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && isValBlank(text[i])) ++i;

  if (i < n && text[i] == '&') {
    ++i;
    if (i >= n) return 0;
    int base = radixBase(text[i]);
    if (base == 0) return 0;
    ++i;
    std::uint64_t value = 0;
    bool tooLong = false;
    if (scanRadixDigits(text, i, base, true, value, tooLong) == 0) return 0;
    return radixValue(value, tooLong);
  }

  Decimal d;
  if (i < n && (text[i] == '-' || text[i] == '+')) {
    d.negative = text[i] == '-';
    ++i;
  }
  bool seenPoint = false;
  for (; i < n; ++i) {
    char c = text[i];
    if (isValBlank(c)) continue;
    if (isDigit(c)) {
      (seenPoint ? d.fracDigits : d.intDigits) += c;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++i;
      while (i < n && isValBlank(text[i])) ++i;
      bool negativeExponent = false;
      if (i < n && (text[i] == '-' || text[i] == '+')) {
        negativeExponent = text[i] == '-';
        ++i;
      }
      for (; i < n; ++i) {
        if (isValBlank(text[i])) continue;
        if (!isDigit(text[i])) break;
        addExponentDigit(d.exponent, text[i]);
      }
      if (negativeExponent) d.exponent = -d.exponent;
      break;
    } else {
      break;
    }
  }
  return toDouble(d);
}

double cdbl(std::string_view text) {
  while (!text.empty() && isStrictBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isStrictBlank(text.back())) text.remove_suffix(1);

  std::size_t i = 0;
  const std::size_t n = text.size();
  Decimal d;
  if (i < n && (text[i] == '-' || text[i] == '+')) {
    d.negative = text[i] == '-';
    ++i;
    while (i < n && isStrictBlank(text[i])) ++i;
  }

  if (i + 1 < n && text[i] == '&' && radixBase(text[i + 1]) != 0) {
    int base = radixBase(text[i + 1]);
    i += 2;
    std::uint64_t value = 0;
    bool tooLong = false;
    if (scanRadixDigits(text, i, base, false, value, tooLong) == 0 || i != n) {
      throw VbError(kErrTypeMismatch);
    }
    double result = radixValue(value, tooLong);
    return d.negative && result != 0 ? -result : result;
  }

  while (i < n && isDigit(text[i])) d.intDigits += text[i++];
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && isDigit(text[i])) d.fracDigits += text[i++];
  }
  if (!d.hasDigits()) throw VbError(kErrTypeMismatch);
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
      negativeExponent = text[i] == '-';
      ++i;
    }
    if (i >= n || !isDigit(text[i])) throw VbError(kErrTypeMismatch);
    while (i < n && isDigit(text[i])) addExponentDigit(d.exponent, text[i++]);
    if (negativeExponent) d.exponent = -d.exponent;
  }
  if (i != n) throw VbError(kErrTypeMismatch);
  return toDouble(d);
}

std::string cstr(double number) {
  return formatGeneral(number, 15);
}

std::string str(double number) {
  return strForm(cstr(number));
}

std::string cstrSingle(float number) {
  return formatGeneral(number, 7);
}

std::string strSingle(float number) {
  return strForm(cstrSingle(number));
}

}  // namespace kevarun
