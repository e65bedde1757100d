/*
 * Checks the writer and the reader against tables of their own, then chains them to show that
 * quoting loses nothing. The reading table also holds inputs that the writer does not produce,
 * such as unquoted blanks and an open quote, so the reader's tolerance is covered apart from the
 * round trip.
 */
#include "setup/variables/comma_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace setup {
namespace {

using namespace std::string_literals;
using Items = std::vector<std::string>;

TEST(CommaText, Writing) {
  struct Case {
    Items items;
    std::string text;
  };
  // Texts with a NUL inside need the s suffix; a plain literal would be converted as a C string
  // and end at the NUL.
  const Case cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"", ""}, ","},
      {{"a", "b"}, "a,b"},
      {{"a b"}, "\"a b\""},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"a\0b"s}, "\"a\0b\""s},
      {{"a", "", "c"}, "a,,c"},
      {{"Citt\xE0", "$X$"}, "Citt\xE0,$X$"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, toCommaText(c.items)) << c.text;
}

TEST(CommaText, Reading) {
  struct Case {
    std::string text;
    Items items;
  };
  const Case cases[] = {
      {"", {}},
      {"  \t", {}},
      {"a b", {"a", "b"}},  // an unquoted blank separates
      {" a , b ", {"a", "b"}},
      {"a,", {"a", ""}},
      {",", {"", ""}},
      {"a,,b", {"a", "", "b"}},
      {"\"\"", {""}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"\"open", {"open"}},  // a missing closing quote takes the rest
      {"a\0b,c"s, {"a"}},    // an unquoted NUL ends the text
      {"a,\0b"s, {"a", ""}},
      {"a\r\nb", {"a", "b"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.items, fromCommaText(c.text)) << ::testing::PrintToString(c.text);
}

TEST(CommaText, RoundTrip) {
  // The list of one empty item would come back as no items if it were written as empty text.
  const Items lists[] = {
      {"C:\\Program Files\\X", "a,b", "say \"hi\"", "  leading", "", "trailing "},
      {"", "x", ""},
      {""},
      {"one\r\ntwo", "\x01\x1F", "a\0b"s, "\xFF\xE9"},
      {",", "\"", "\"\"", " "},
  };
  for (const Items& items : lists) {
    std::string text = toCommaText(items);
    EXPECT_EQ(items, fromCommaText(text)) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace setup
