/*
 * Turns a list of strings into one delimited line and back. Writing quotes the items that the
 * reader would otherwise split, trim or cut short; reading walks the text once with a single
 * index, taking one item and then its separator on each pass. Both directions rest on the same
 * quoting rule, so a change to one needs the matching change in the other.
 */
#include "setup/variables/comma_text.h"

namespace setup {

namespace {

constexpr char kQuote = '"';
constexpr char kDelimiter = ',';

bool isBlank(char c) {  // 0x01..0x20: skipped around items
  auto b = static_cast<unsigned char>(c);
  return b >= 0x01 && b <= 0x20;
}

bool needsQuotes(std::string_view item, char delimiter) {
  for (char c : item) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == kQuote || c == delimiter) return true;
  }
  return false;
}

}  // namespace

std::string toCommaText(const std::vector<std::string>& items) {
  return toDelimitedText(items, kDelimiter);
}

std::string toDelimitedText(const std::vector<std::string>& items, char delimiter) {
  if (items.size() == 1 && items[0].empty()) return {kQuote, kQuote};
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(delimiter);
    const std::string& item = items[i];
    if (!needsQuotes(item, delimiter)) {
      out += item;
      continue;
    }
    out.push_back(kQuote);
    for (char c : item) {
      if (c == kQuote) out.push_back(kQuote);
      out.push_back(c);
    }
    out.push_back(kQuote);
  }
  return out;
}

std::vector<std::string> fromCommaText(std::string_view text) {
  // An unquoted NUL ends the text, as the end of a C string would.
  std::vector<std::string> items;
  std::size_t p = 0;
  const std::size_t n = text.size();
  // Reads past the end yield NUL, which stops the blank-skipping and unquoted loops without a
  // bounds test of their own.
  auto at = [&](std::size_t i) { return i < n ? text[i] : '\0'; };
  while (isBlank(at(p))) ++p;
  while (at(p) != '\0') {
    std::string item;
    if (at(p) == kQuote) {
      ++p;
      // Tests the length and not for NUL, so a NUL between quotes is kept as data.
      while (p < n) {
        if (text[p] == kQuote) {
          if (at(p + 1) != kQuote) {
            ++p;
            break;
          }
          ++p;  // a doubled quote stands for one
        }
        item.push_back(text[p++]);
      }
    } else {
      std::size_t begin = p;
      while (static_cast<unsigned char>(at(p)) > 0x20 && at(p) != kDelimiter) ++p;
      item.assign(text.substr(begin, p - begin));
    }
    items.push_back(std::move(item));
    while (isBlank(at(p))) ++p;
    if (at(p) == kDelimiter) {
      // Looks at the very next character: "a," gives a and an empty item, "a, " gives just a.
      if (at(p + 1) == '\0') items.emplace_back();
      do {
        ++p;
      } while (isBlank(at(p)));
    }
  }
  return items;
}

}  // namespace setup
