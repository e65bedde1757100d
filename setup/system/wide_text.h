#pragma once
// Wide text for the path layer: std::wstring holds Unicode code points, as
// the wide Windows calls take them. Conversions to and from 8-bit text use
// the project's one system code page, never an OEM code page, so that an
// accented name converted both ways names the same file.

#include <string>
#include <string_view>

namespace setup {

/// `AnsiToWideCP`: every byte of `text` as its character in `codePage`.
std::wstring AnsiToWideCP(std::string_view text, int codePage);

/// 8-bit text in the system code page as wide text.
std::wstring toWide(std::string_view text);

/// `WideToOem`: wide text to the system code page (the one code page of the
/// project, in place of the OEM code page), a character the code page lacks
/// becoming "?"; "" stays "".
std::string WideToOem(std::wstring_view text);

/// True when the 8-bit text holds "?", the mark of a character lost on the
/// way from wide text.
inline bool hasLostCharacter(std::string_view text) {
  return text.find('?') != std::string_view::npos;
}

}  // namespace setup
