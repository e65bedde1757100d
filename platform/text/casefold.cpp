/*
 * Changes case and compares without case, byte for byte in the system code page, so a result is as
 * long as its input. The public functions ask for the code page on each call and take its pair of
 * 256-entry tables from foldFor, which has them built through Unicode on first use and shares them
 * between threads. The Ascii variants need no table and leave bytes from 0x80 up unchanged.
 * Comparisons fold both sides to upper case.
 */
#include "platform/text/casefold.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "platform/text/codepage.h"

namespace platform::text {
namespace {

struct FoldTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
};

// Folds through Unicode: a byte's character is upper- or lower-cased and kept
// only when the result is a character of the same code page.
FoldTables buildFold(int codePage) {
  // Made once and kept for the life of the process, so the result does not hang on the locale the
  // program runs in. When it is null, only ASCII letters are folded.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  std::map<char32_t, unsigned char> back;
  // The way back from character to byte. emplace keeps the first entry, so if two bytes stand for
  // one character the lower byte wins.
  for (int b = 0; b < 256; ++b)
    back.emplace(toCodePoint(static_cast<unsigned char>(b), codePage), b);
  FoldTables t;
  for (int b = 0; b < 256; ++b) {
    // Each byte starts as its own counterpart and stays so when nothing better is found.
    t.upper[b] = t.lower[b] = static_cast<unsigned char>(b);
    char32_t cp = toCodePoint(static_cast<unsigned char>(b), codePage);
    if (b < 0x80 || utf8 == nullptr) {
      if (b >= 'a' && b <= 'z') t.upper[b] = static_cast<unsigned char>(b - 32);
      if (b >= 'A' && b <= 'Z') t.lower[b] = static_cast<unsigned char>(b + 32);
      continue;
    }
    // In Windows-1252, 0xFF (y with diaeresis) has its capital at 0x9F and is mapped there. The
    // capital of the micro sign 0xB5 is a Greek letter that the page lacks, so 0xB5 stays.
    auto up = back.find(static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8)));
    auto lo = back.find(static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8)));
    if (up != back.end()) t.upper[b] = up->second;
    if (lo != back.end()) t.lower[b] = lo->second;
  }
  return t;
}

const FoldTables& foldFor(int codePage) {
  // Each thread keeps the table it used last (a map's entries never move),
  // so a fold byte by byte takes no lock.
  thread_local int lastCodePage = 0;
  thread_local const FoldTables* last = nullptr;
  if (last && lastCodePage == codePage) return *last;
  static std::mutex m;
  static std::map<int, FoldTables> cache;
  std::lock_guard lock(m);
  auto it = cache.find(codePage);
  // Built while the lock is held, so threads that ask for a new code page together build its
  // tables once.
  if (it == cache.end()) it = cache.emplace(codePage, buildFold(codePage)).first;
  lastCodePage = codePage;
  last = &it->second;
  return *last;
}

unsigned char asciiUpper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}
unsigned char asciiLower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

template <class Fold>
std::string mapBytes(std::string_view s, Fold fold) {
  std::string out(s);
  // Without the cast to unsigned char, a byte from 0x80 up could be negative and index before the
  // table.
  for (char& c : out) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  return out;
}

template <class Fold>
int compareFolded(std::string_view a, std::string_view b, Fold fold) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int x = fold(static_cast<unsigned char>(a[i]));
    int y = fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // With a common start the shorter string comes first: "ab" against "ABC" is equal over two
  // bytes, then gives -1.
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

unsigned char upperByte(unsigned char c) {
  return foldFor(systemCodePage()).upper[c];
}
unsigned char lowerByte(unsigned char c) {
  return foldFor(systemCodePage()).lower[c];
}

std::string upper(std::string_view s) {
  const auto& t = foldFor(systemCodePage()).upper;
  return mapBytes(s, [&](unsigned char c) { return t[c]; });
}
std::string lower(std::string_view s) {
  const auto& t = foldFor(systemCodePage()).lower;
  return mapBytes(s, [&](unsigned char c) { return t[c]; });
}
std::string upperAscii(std::string_view s) {
  return mapBytes(s, asciiUpper);
}
std::string lowerAscii(std::string_view s) {
  return mapBytes(s, asciiLower);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  // Folding never changes a length, so strings of different size are told apart without looking at
  // a byte.
  return a.size() == b.size() && compareNoCase(a, b) == 0;
}
int compareNoCase(std::string_view a, std::string_view b) {
  // Folding to upper case also settles where the signs between the two alphabets sort: '_' (0x5F)
  // comes after 'B' (0x42), though it is below 'b' (0x62).
  const auto& t = foldFor(systemCodePage()).upper;
  return compareFolded(a, b, [&](unsigned char c) { return t[c]; });
}
bool equalsNoCaseAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && compareNoCaseAscii(a, b) == 0;
}
int compareNoCaseAscii(std::string_view a, std::string_view b) {
  return compareFolded(a, b, asciiUpper);
}

std::size_t findNoCase(std::string_view hay, std::string_view needle, std::size_t from) {
  if (needle.size() > hay.size()) return std::string_view::npos;
  // Stops at the last start where the needle still fits: "BC" in "xAbc" is tried at 0, 1 and 2 and
  // found at 2. An empty needle is found at from itself, provided from is not past the end.
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    if (equalsNoCase(hay.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

}  // namespace platform::text
