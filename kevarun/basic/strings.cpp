/*
 * Byte-string routines that take positions counted from 1 and turn them into zero-based offsets.
 * Where a number can be out of range, require() runs before the cast to std::size_t, because a
 * negative long would become a huge offset. Results are new strings, so they do not depend on the
 * lifetime of the viewed buffer.
 */
#include "kevarun/basic/strings.h"

#include "kevarun/basic/vb_error.h"
#include "platform/text/casefold.h"

namespace kevarun {

namespace {

void require(bool ok) {
  if (!ok) throw VbError(kErrInvalidArgument);
}

}  // namespace

std::string ltrim(std::string_view s) {
  std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(s.substr(first));
}

std::string rtrim(std::string_view s) {
  std::size_t last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(s.substr(0, last + 1));
}

// The temporary from rtrim() lives until the whole expression ends, so the view that ltrim() reads
// stays valid.
std::string trim(std::string_view s) {
  return ltrim(rtrim(s));
}

std::string mid(std::string_view s, long start) {
  require(start >= 1);
  std::size_t from = static_cast<std::size_t>(start - 1);
  return from >= s.size() ? std::string() : std::string(s.substr(from));
}

std::string mid(std::string_view s, long start, long length) {
  require(start >= 1 && length >= 0);
  std::size_t from = static_cast<std::size_t>(start - 1);
  // substr() throws std::out_of_range for an offset past the end, hence the early return. A length
  // that is too large is simply clipped: mid("abc", 3, 10) is "c".
  if (from >= s.size()) return std::string();
  return std::string(s.substr(from, static_cast<std::size_t>(length)));
}

std::string left(std::string_view s, long n) {
  require(n >= 0);
  return std::string(s.substr(0, static_cast<std::size_t>(n)));
}

std::string right(std::string_view s, long n) {
  require(n >= 0);
  std::size_t count = static_cast<std::size_t>(n);
  // Comparing first keeps s.size() - count from wrapping below zero.
  return count >= s.size() ? std::string(s) : std::string(s.substr(s.size() - count));
}

long instr(long start, std::string_view hay, std::string_view needle) {
  require(start >= 1);
  std::size_t from = static_cast<std::size_t>(start - 1);
  // An offset equal to the size is let through, so an empty needle is found at 4 in "abc".
  if (hay.empty() || from > hay.size()) return 0;
  std::size_t at = hay.find(needle, from);
  return at == std::string_view::npos ? 0 : static_cast<long>(at) + 1;
}

long instr(std::string_view hay, std::string_view needle) {
  return instr(1, hay, needle);
}

std::string ucase(std::string_view s) {
  return platform::text::upper(s);
}

std::string lcase(std::string_view s) {
  return platform::text::lower(s);
}

long len(std::string_view s) {
  return static_cast<long>(s.size());
}

std::string space(long n) {
  return stringOf(n, ' ');
}

std::string stringOf(long n, char ch) {
  require(n >= 0);
  return std::string(static_cast<std::size_t>(n), ch);
}

std::string stringOf(long n, std::string_view chars) {
  require(!chars.empty());
  return stringOf(n, chars.front());
}

std::string replace(std::string_view expression, std::string_view find, std::string_view with,
                    long start, long count) {
  require(start >= 1 && count >= -1);
  std::size_t from = static_cast<std::size_t>(start - 1);
  if (from >= expression.size()) return std::string();
  std::string_view rest = expression.substr(from);
  // An empty text would match at every position without moving pos on, and with count -1 the loop
  // would not end.
  if (find.empty()) return std::string(rest);

  std::string result;
  std::size_t pos = 0;
  for (long done = 0; count < 0 || done < count; ++done) {
    std::size_t at = rest.find(find, pos);
    if (at == std::string_view::npos) break;
    result.append(rest.substr(pos, at - pos));
    result.append(with);
    // The search resumes behind the match in the source, so inserted text is not searched again:
    // "b" to "bb" turns "abc" into "abbc".
    pos = at + find.size();
  }
  result.append(rest.substr(pos));
  return result;
}

int asc(std::string_view s) {
  require(!s.empty());
  // Without the cast a byte such as 0xE8 would be negative where char is signed; with it the code
  // is 232.
  return static_cast<unsigned char>(s.front());
}

std::string chr(long code) {
  require(code >= 0 && code <= 255);
  return std::string(1, static_cast<char>(code));
}

}  // namespace kevarun
