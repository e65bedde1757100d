#pragma once
// 8-bit code-page text. Every text of the programs is a std::string of bytes
// in the system code page; UTF-8 exists only at the host's edges (file names
// handed to the kernel, the terminal). Only single-byte code pages are
// supported, which is what both programs were written for.

#include <string>
#include <string_view>

namespace platform::text {

/// The system code page: 1252 unless set otherwise. A program sets it from
/// its machine's OS facts (`ANSICodePage`) at start.
int systemCodePage();

/// Changes the system code page. Throws std::invalid_argument for a code page
/// the host's iconv does not know or that is not single-byte.
void setSystemCodePage(int codePage);

/// The code page of the texts shown to the user (window captions, labels,
/// lists, message boxes, the lines a program prints for its operator): the
/// system code page, unless a program shows texts of a language that needs
/// another (a message table of Central European text on a Western machine).
/// Paths and file contents stay in the system code page whatever this says.
int displayCodePage();

/// Shows texts in `codePage` from now on; 0 follows the system code page
/// again. Throws std::invalid_argument as setSystemCodePage does.
void setDisplayCodePage(int codePage);

/// Puts the display code page back as it was set (0 included) when it goes:
/// what one run of a program chose does not outlive it (tests run many).
class DisplayCodePageScope {
 public:
  DisplayCodePageScope();
  ~DisplayCodePageScope();
  DisplayCodePageScope(const DisplayCodePageScope&) = delete;
  DisplayCodePageScope& operator=(const DisplayCodePageScope&) = delete;

 private:
  int saved_;
};

/// Shown text to UTF-8: toUtf8(bytes, displayCodePage()).
std::string shownUtf8(std::string_view bytes);
/// UTF-8 the user typed to shown text: fromUtf8(utf8, displayCodePage()).
std::string fromShownUtf8(std::string_view utf8);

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

/// Bytes in `codePage` as UTF-16 little-endian: each byte of a single-byte
/// code page is one unit of the basic plane.
std::string toUtf16Le(std::string_view bytes, int codePage = systemCodePage());

}  // namespace platform::text
