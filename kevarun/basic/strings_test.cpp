/*
 * Checks the byte-string routines mostly through tables of calls and expected texts, with the
 * edges of each range next to ordinary cases. Refused arguments are run through errorOf(), which
 * returns the number of the VbError raised, or 0 when there is none. Expected texts are plain
 * literals except where a NUL byte needs an explicit length.
 */
#include "kevarun/basic/strings.h"

#include <gtest/gtest.h>

#include "kevarun/basic/vb_error_test_util.h"

#include "kevarun/basic/vb_error.h"

namespace kevarun {
namespace {

TEST(Strings, TrimRemovesBlanksOnly) {
  EXPECT_EQ("a b\t ", ltrim("  a b\t "));
  EXPECT_EQ("  a b\t", rtrim("  a b\t "));
  EXPECT_EQ("a b\t", trim("  a b\t "));
  // The tab shields the blank-free middle: trimming stops at the first byte that is not 0x20.
  EXPECT_EQ("\ta\t", trim(" \ta\t "));
  EXPECT_EQ("", trim("    "));
  EXPECT_EQ("", ltrim(""));
}

TEST(Strings, MidLeftRight) {
  struct Case {
    std::string got;
    const char* want;
  };
  // The calls run while the table is built, so an unexpected error ends the test before the first
  // comparison.
  const Case cases[] = {
      {mid("abcdef", 2, 3), "bcd"}, {mid("abcdef", 2), "bcdef"}, {mid("abc", 3, 10), "c"},
      {mid("abc", 4), ""},          {mid("abc", 99, 1), ""},     {mid("abc", 1, 0), ""},
      {left("abc", 2), "ab"},       {left("abc", 5), "abc"},     {left("abc", 0), ""},
      {right("abc", 2), "bc"},      {right("abc", 9), "abc"},    {right("abc", 0), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got);

  EXPECT_EQ(5, errorOf([] { mid("abc", 0); }));
  EXPECT_EQ(5, errorOf([] { mid("abc", 1, -1); }));
  EXPECT_EQ(5, errorOf([] { left("abc", -1); }));
  EXPECT_EQ(5, errorOf([] { right("abc", -1); }));
}

TEST(Strings, BytesIncludingNulAndHighCodes) {
  // The explicit length keeps the bytes after the NUL; built from the literal alone, the string
  // would be just "a".
  const std::string s("a\0\xE8z", 4);
  EXPECT_EQ(4, len(s));
  EXPECT_EQ(std::string("\0\xE8", 2), mid(s, 2, 2));
  EXPECT_EQ(232, asc(mid(s, 3)));
  EXPECT_EQ(0, asc(mid(s, 2)));
}

TEST(Strings, Instr) {
  struct Case {
    long start;
    const char* hay;
    const char* needle;
    long at;
  };
  // For an empty needle, start 4 is the last valid place in "abc" (length + 1) and 5 is past it.
  // The last case shows that the result counts from the beginning of hay, not from start.
  const Case cases[] = {
      {1, "abcabc", "c", 3}, {4, "abcabc", "c", 6}, {7, "abcabc", "c", 0}, {1, "abc", "x", 0},
      {1, "abc", "", 1},     {4, "abc", "", 4},     {5, "abc", "", 0},     {1, "", "", 0},
      {1, "abc", "abcd", 0}, {2, "aXbX", "X", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hay) + "/" + c.needle + "/" + std::to_string(c.start));
    EXPECT_EQ(c.at, instr(c.start, c.hay, c.needle));
  }
  EXPECT_EQ(2, instr("R:1033", ":"));
  EXPECT_EQ(5, errorOf([] { instr(0, "abc", "a"); }));
}

// 0xE8 and 0xC8 are one letter's lower and upper case in the code page, so bytes above 127 must be
// mapped as well.
TEST(Strings, CaseByCodePage) {
  EXPECT_EQ("ABC1\xC8", ucase("aBc1\xE8"));
  EXPECT_EQ("abc1\xE8", lcase("aBc1\xC8"));
}

TEST(Strings, SpaceStringChr) {
  EXPECT_EQ("   ", space(3));
  EXPECT_EQ("", space(0));
  EXPECT_EQ("---", stringOf(3, '-'));
  // Only the first byte of "yz" is repeated.
  EXPECT_EQ("yy", stringOf(2, "yz"));
  EXPECT_EQ("A", chr(65));
  EXPECT_EQ(std::string(1, '\0'), chr(0));
  EXPECT_EQ(5, errorOf([] { space(-1); }));
  EXPECT_EQ(5, errorOf([] { stringOf(2, ""); }));
  EXPECT_EQ(5, errorOf([] { chr(256); }));
  EXPECT_EQ(5, errorOf([] { chr(-1); }));
  EXPECT_EQ(5, errorOf([] { asc(""); }));
}

TEST(Strings, Replace) {
  struct Case {
    std::string got;
    const char* want;
  };
  // Matches are taken left to right without overlap, so "aaa" gives "ba" and not "ab". Start 3
  // drops "a." and works on "b.c" alone, which gives "b-c".
  const Case cases[] = {
      {replace("a.b.c", ".", ","), "a,b,c"},
      {replace("aaa", "aa", "b"), "ba"},
      {replace("a.b.c", ".", "", 1, 1), "ab.c"},
      {replace("a.b.c", ".", "-", 3), "b-c"},
      {replace("a.b.c", ".", "-", 1, 0), "a.b.c"},
      {replace("abc", "", "x"), "abc"},
      {replace("abc", "b", "bb"), "abbc"},
      {replace("abc", "b", "x", 9), ""},
      {replace("", "a", "b"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got);
  EXPECT_EQ(5, errorOf([] { replace("abc", "b", "x", 0); }));
  EXPECT_EQ(5, errorOf([] { replace("abc", "b", "x", 1, -2); }));
}

}  // namespace
}  // namespace kevarun
