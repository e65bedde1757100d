/*
 * Runs the matcher over a table of pattern and name pairs with the expected answer, then over a
 * long name that forces heavy backtracking.
 */
#include "platform/winpath/wildcard.h"

#include <gtest/gtest.h>

namespace platform::winpath {
namespace {

struct Case {
  const char* pattern;
  const char* name;
  bool match;
};
const Case cases[] = {
    {"*", "anything.x.y", true},
    {"*.*", "LEGGIMI", true},  // no dot needed
    {"*.*", "a.b.c", true},
    {"*.*", ".git", true},
    {"*.*", ".", true},
    {"*.*", "..", true},
    {"*.TXT", "a.txt", true},
    {"*.TXT", "a.b.txt", true},
    {"*.TXT", "a.txt.bak", false},
    {"*.TXT", "trace.log", false},
    {"*.XML", "x.xmlx", false},
    {"*.XML", ".", false},
    {"*.", "README", true},  // names without a dot
    {"*.", "a.txt", false},
    {"KR?.INI", "kr1.ini", true},
    {"KR?.INI", "KR.INI", true},  // "?" takes nothing before a dot
    {"KR?.INI", "KR12.INI", false},
    {"???", "ab", true},
    {"???", "abcd", false},
    {"?", "", true},
    {"a?b", "a.b", false},
    {"*.t?t", "a.txt", true},
    {"a*b", "aXXb", true},
    {"a*b", "aXXc", false},
    {"*a", "ba", true},
    {".*", ".profile", true},
    {".*", "profile", false},
    {"Risp.txt", "RISP.TXT", true},
    {"Risp.txt", "Risp.txt2", false},
    {"\xE8*", "\xC8X", true},  // accented letters fold by the code page
    {"", "a", false},
};

TEST(WildcardMatch, Cases) {
  for (const Case& c : cases) {
    // Names the pair in a failure, since all the cases share one expectation.
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(c.match, wildcardMatch(c.pattern, c.name));
  }
}

TEST(WildcardMatch, LongNamesStayFast) {
  std::string name(250, 'a');
  // Nine stars and no "b" in the name: every split of the 250 letters fails, and without
  // remembered answers the search would retry the same positions an enormous number of times. With
  // them it has at most 19 x 251 states.
  EXPECT_FALSE(wildcardMatch("*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(hasWildcards("C:\\KR\\*.txt"));
  EXPECT_FALSE(hasWildcards("C:\\KR\\a.txt"));
}

}  // namespace
}  // namespace platform::winpath
