#pragma once
// Case folding and case-insensitive comparison, in two flavours:
// - by the code page's table (what Windows does for file and INI names): an
//   accented letter folds to its accented counterpart, e.g. 0xE8 'è' <-> 0xC8 'È'
//   in Windows-1252;
// - by ASCII only, for routines that compare only the letters A to Z.

#include <string>
#include <string_view>

namespace platform::text {

/// Upper/lower case of one byte by the system code page's table. A letter
/// whose counterpart is not in the code page (ß, µ) stays as it is.
unsigned char upperByte(unsigned char c);
unsigned char lowerByte(unsigned char c);

std::string upper(std::string_view s);
std::string lower(std::string_view s);
std::string upperAscii(std::string_view s);
std::string lowerAscii(std::string_view s);

/// Case-insensitive equality and three-way comparison (<0, 0, >0), by the
/// code page's table; the order compares folded (upper-case) bytes.
bool equalsNoCase(std::string_view a, std::string_view b);
int compareNoCase(std::string_view a, std::string_view b);
bool equalsNoCaseAscii(std::string_view a, std::string_view b);
int compareNoCaseAscii(std::string_view a, std::string_view b);

/// Position of `needle` in `hay` ignoring case (code page), or npos.
std::size_t findNoCase(std::string_view hay, std::string_view needle, std::size_t from = 0);

/// A less-than for ordered containers keyed by names that ignore case.
struct LessNoCase {
  bool operator()(std::string_view a, std::string_view b) const { return compareNoCase(a, b) < 0; }
};

}  // namespace platform::text
