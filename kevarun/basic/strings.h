#pragma once
// The runtime's string functions over code-page bytes.
//
// Positions count from 1 and lengths in bytes, as in the runtime. Arguments
// the runtime refuses (a start below 1, a negative length or count) raise
// VbError 5 (invalid procedure call or argument).

#include <string>
#include <string_view>

namespace kevarun {

/// LTrim, RTrim, Trim: remove blanks (0x20) only; tabs and other white space stay.
std::string ltrim(std::string_view s);
std::string rtrim(std::string_view s);
std::string trim(std::string_view s);

/// Mid: from 1-based `start` to the end, or at most `length` bytes. A start
/// past the end gives "". VbError 5 when start < 1 or length < 0.
std::string mid(std::string_view s, long start);
std::string mid(std::string_view s, long start, long length);

/// Left, Right: at most n bytes from the start or the end; VbError 5 when n < 0.
std::string left(std::string_view s, long n);
std::string right(std::string_view s, long n);

/// InStr (binary compare): the 1-based position of `needle` in `hay` at or
/// after `start`, 0 when absent. An empty needle is found at `start` as long as
/// start <= Len(hay) + 1; nothing is found in an empty hay. VbError 5 when start < 1.
long instr(long start, std::string_view hay, std::string_view needle);
long instr(std::string_view hay, std::string_view needle);

/// UCase, LCase by the system code page's table (accented letters too).
std::string ucase(std::string_view s);
std::string lcase(std::string_view s);

/// Len: the number of bytes.
long len(std::string_view s);

/// Space(n): n blanks. String(n, ch): n copies of ch, or of the first byte of
/// `chars`. VbError 5 when n < 0 or `chars` is empty.
std::string space(long n);
std::string stringOf(long n, char ch);
std::string stringOf(long n, std::string_view chars);

/// Replace (binary compare): the text from `start` on, with at most `count`
/// (-1: all) non-overlapping occurrences of `find` replaced, left to right.
/// The part before `start` is dropped, as the runtime does. An empty `find`
/// replaces nothing; a start past the end gives "".
/// VbError 5 when start < 1 or count < -1.
std::string replace(std::string_view expression, std::string_view find, std::string_view with,
                    long start = 1, long count = -1);

/// Asc: the code of the first byte (0..255); VbError 5 on an empty text.
int asc(std::string_view s);
/// Chr: the one-byte text of a code 0..255; VbError 5 otherwise.
std::string chr(long code);

}  // namespace kevarun
