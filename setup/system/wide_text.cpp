#include "setup/system/wide_text.h"

#include <unordered_map>

#include "platform/text/codepage.h"

namespace setup {
namespace {

/// Code point to byte in `codePage`; where two bytes give one character the
/// lower byte wins. One table per thread, for the code page last asked.
const std::unordered_map<char32_t, char>& bytesOf(int codePage) {
  thread_local int cached = 0;
  thread_local std::unordered_map<char32_t, char> table;
  if (cached != codePage) {
    table.clear();
    for (int b = 255; b >= 0; --b)
      table[platform::text::toCodePoint(static_cast<unsigned char>(b), codePage)] =
          static_cast<char>(b);
    cached = codePage;
  }
  return table;
}

}  // namespace

std::wstring AnsiToWideCP(std::string_view text, int codePage) {
  std::wstring out;
  out.reserve(text.size());
  for (unsigned char c : text)
    out += static_cast<wchar_t>(platform::text::toCodePoint(c, codePage));
  return out;
}

std::wstring toWide(std::string_view text) {
  return AnsiToWideCP(text, platform::text::systemCodePage());
}

std::string WideToOem(std::wstring_view text) {
  const auto& table = bytesOf(platform::text::systemCodePage());
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    auto it = table.find(static_cast<char32_t>(c));
    out += it == table.end() ? '?' : it->second;
  }
  return out;
}

}  // namespace setup
