#pragma once
// 8-bit code-page text. Every text of the programs is a std::string of bytes
// in the system code page; UTF-8 exists only at the host's edges (file names
// handed to the kernel, the terminal). Only single-byte code pages are
// supported, which is what both programs were written for.

#include <string>
#include <string_view>

namespace platform::text {

/// The system code page: 1252 unless set otherwise.
int systemCodePage();

/// Changes the system code page. Throws std::invalid_argument for a code page
/// the host's iconv does not know or that is not single-byte.
void setSystemCodePage(int codePage);

/// Bytes in `codePage` to UTF-8. Never fails: bytes the code page leaves
/// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D in 1252) become the C1 control of
/// the same value (U+0081 ...), as the Windows conversion does, so every byte
/// survives a round trip.
std::string toUtf8(std::string_view bytes, int codePage = systemCodePage());

/// UTF-8 to bytes in `codePage`. Characters the code page cannot hold, and
/// each byte of an invalid UTF-8 sequence, become '?' (the Windows default
/// character).
std::string fromUtf8(std::string_view utf8, int codePage = systemCodePage());

/// The Unicode code point of one byte in `codePage`.
char32_t toCodePoint(unsigned char byte, int codePage = systemCodePage());

}  // namespace platform::text
