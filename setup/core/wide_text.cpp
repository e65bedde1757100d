/*
 * Converts text between single-byte code pages and wide strings. Towards wide text, each byte
 * becomes one wchar_t; the way back first builds UTF-8 and hands that to fromUtf8.
 */
#include "setup/core/wide_text.h"

#include "platform/text/codepage.h"

namespace setup {
namespace {

/// UTF-8 of one code point; one that is no character gives "?".
void appendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    out += '?';
  } else if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC gives E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::wstring AnsiToWideCP(std::string_view text, int codePage) {
  std::wstring out;
  out.reserve(text.size());
  // Read as unsigned, so that bytes from 0x80 up do not turn negative where char is signed.
  for (unsigned char c : text)
    out += static_cast<wchar_t>(platform::text::toCodePoint(c, codePage));
  return out;
}

std::wstring toWide(std::string_view text) {
  return AnsiToWideCP(text, platform::text::systemCodePage());
}

std::string WideToOem(std::wstring_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  // Each wchar_t is taken as a whole code point, so a surrogate value gives "?".
  for (wchar_t c : text) appendUtf8(utf8, static_cast<char32_t>(c));
  return platform::text::fromUtf8(utf8);
}

}  // namespace setup
