/*
 * Checks folding, comparison and searching on literal bytes, with a table of input, upper and
 * lower forms for the code-page flavour and single cases for the ASCII one. The accented bytes are
 * those of code page 1252 and nothing here sets a page, so the tests rely on 1252 being the system
 * default.
 */
#include "platform/text/casefold.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

struct FoldCase {
  const char* in;
  const char* upper;
  const char* lower;
};
const FoldCase folds[] = {
    {"abcXYZ09", "ABCXYZ09", "abcxyz09"},
    {"\xE8\xE0\xF9\xE9", "\xC8\xC0\xD9\xC9", "\xE8\xE0\xF9\xE9"},  // accented vowels
    {"\xD1\xF1", "\xD1\xD1", "\xF1\xF1"},                          // N tilde
    {"\x9A\x8A", "\x8A\x8A", "\x9A\x9A"},                          // s caron
    {"\xFF", "\x9F", "\xFF"},                                      // y diaeresis
    {"\xDF\xB5", "\xDF\xB5", "\xDF\xB5"},  // sharp s and micro have no 1252 counterpart
};

TEST(CaseFold, ByCodePageTable) {
  for (const FoldCase& c : folds) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.upper, upper(c.in));
    EXPECT_EQ(c.lower, lower(c.in));
  }
}

TEST(CaseFold, AsciiOnlyLeavesAccentsAlone) {
  EXPECT_EQ("ABC\xE8", upperAscii("abc\xE8"));
  EXPECT_EQ("abc\xC8", lowerAscii("ABC\xC8"));
  EXPECT_FALSE(equalsNoCaseAscii("\xE8", "\xC8"));
  EXPECT_TRUE(equalsNoCase("\xE8", "\xC8"));
}

TEST(CaseFold, Comparisons) {
  EXPECT_TRUE(equalsNoCase("ConfigKR.ini", "CONFIGkr.INI"));
  EXPECT_FALSE(equalsNoCase("abc", "abcd"));
  // Raw bytes would order these the other way, since 'a' (0x61) is above 'A' (0x41); folded, C
  // against D decides.
  EXPECT_LT(compareNoCase("abc", "ABD"), 0);
  EXPECT_GT(compareNoCase("b", "A"), 0);
  EXPECT_LT(compareNoCase("ab", "ABC"), 0);
  EXPECT_EQ(0, compareNoCaseAscii("Trace.TXT", "trace.txt"));
  EXPECT_EQ(4u, findNoCase("xxx KR_in", "kr_IN"));
  // A needle longer than the text gives npos.
  EXPECT_EQ(std::string_view::npos, findNoCase("abc", "abcd"));
}

}  // namespace
}  // namespace platform::text
