/*
 * Converts script values between their text form and booleans, integers, line breaks, escaped log
 * text, reference names and version fields. The functions keep no state between calls; only the
 * two version field readers change their argument, consuming it from the front so that repeated
 * calls walk through a version. Integer parsing is layered: the 32-bit parser narrows the result
 * of the 64-bit one, and both version readers build on the 32-bit parser.
 */
#include "setup/variables/value_text.h"

#include <cctype>
#include <iterator>
#include <limits>

#include "platform/text/casefold.h"

namespace setup {

std::string BoolToText(bool flag) {
  return std::string(flag ? kTrueText : kFalseText);
}

bool TextToBool(std::string_view text) {
  // Only the word is compared without regard to case, and nothing is trimmed, so "-1 " and " TRUE"
  // are both false.
  return text == "-1" || platform::text::equalsNoCase(text, kTrueText);
}

std::string NewlineTokensToCrLf(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = platform::text::findNoCase(text, kNewlineToken, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append("\r\n");
    // The search resumes in the source behind the token, so inserted text is never searched and
    // tokens cannot overlap: "$NEWLINE$NEWLINE$" gives CR LF followed by "NEWLINE$".
    pos = hit + kNewlineToken.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string joinWithNewlineTokens(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += kNewlineToken;
    out += items[i];
  }
  return out;
}

std::string CrLfToNewlineTokens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound is tested before the next character is read, so a CR at the very end is copied as
    // it is. In CR CR LF the first CR stays and the other two become one token.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.append(kNewlineToken);
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string escapeControlCharacters(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, a byte such as 0xE8 is negative; without the cast it would pass for a
    // control character and give a negative index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string StripVariableMarks(std::string_view text) {
  if (text.size() < 2 || text.front() != '$') return {};
  std::size_t close = text.find('$', 1);
  // This also covers a missing second "$", since npos never equals size() - 1 here. For "$A$B$"
  // the second mark is found at 2, not at 4, so the result is empty.
  if (close != text.size() - 1) return {};
  return std::string(text.substr(1, close - 1));
}

namespace {

std::string conversionMessage(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value";
}

}  // namespace

ConversionError::ConversionError(std::string_view text)
    : std::invalid_argument(conversionMessage(text)) {}

std::optional<std::int64_t> parseInteger64(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  // The magnitude, up to that of the lowest 64-bit number.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    // Tests before multiplying, so the magnitude can reach 2^63 but never wrap. At
    // 922337203685477580 a next digit 8 gives the bound (2^63 - 8) / 10, the same number, and
    // passes; a 9 lowers the bound by one and is refused.
    if (magnitude > (kLimit - static_cast<std::uint64_t>(c - '0')) / 10) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // A magnitude of 2^63 exists only as a negative number.
  if (!negative && magnitude == kLimit) return std::nullopt;
  // Two's complement: the negated magnitude is the number, also at the limit.
  return static_cast<std::int64_t>(negative ? ~magnitude + 1 : magnitude);
}

std::optional<std::int32_t> parseInteger(std::string_view text) {
  std::optional<std::int64_t> value = parseInteger64(text);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

bool isGuidText(std::string_view text) {
  constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
  // The length is 2 braces, 32 digits and 4 hyphens. Checking it first keeps every index in the
  // loops below inside the text.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  std::size_t at = 1;
  for (std::size_t i = 0; i < std::size(kGroups); ++i) {
    for (std::size_t end = at + kGroups[i]; at < end; ++at) {
      if (!std::isxdigit(static_cast<unsigned char>(text[at]))) return false;
    }
    if (i + 1 < std::size(kGroups) && text[at++] != '-') return false;
  }
  return true;
}

std::int32_t NextVersionField(std::string& version) {
  if (version.empty()) return 0;
  std::size_t dot = version.find('.');
  if (dot == std::string::npos) {
    std::int32_t value = parseInteger(version).value_or(0);
    version.clear();
    return value;
  }
  // The field is a view into version, so it must be parsed, and copied into any error message,
  // before the erase below. Throwing ahead of the erase is also what leaves the text unchanged.
  std::string_view field = std::string_view(version).substr(0, dot);
  std::optional<std::int32_t> value = parseInteger(field);
  if (!value) throw ConversionError(field);
  version.erase(0, dot + 1);
  return *value;
}

bool CompareDottedVersions(std::string_view a, std::string_view b) {
  std::string left(a), right(b);
  for (int field = 0; field < 4; ++field) {
    std::int32_t x = NextVersionField(left);
    std::int32_t y = NextVersionField(right);
    // The first difference decides and later fields are not read: "2.x.1" against "1.0" is true
    // without the "x" ever being parsed.
    if (x != y) return x > y;
  }
  return false;
}

std::int32_t nextVersionFieldOrZero(std::string& version) {
  std::size_t dot = version.find('.');
  std::string field = dot == std::string::npos ? version : version.substr(0, dot);
  // The field was copied above, so it can be removed before it is parsed. Removal does not depend
  // on the parse, so a reader always moves on: "8.0b.1" gives 8, 0, 1.
  version.erase(0, dot == std::string::npos ? version.size() : dot + 1);
  return parseInteger(field).value_or(0);
}

}  // namespace setup
