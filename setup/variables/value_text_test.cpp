/*
 * Checks the value conversions, mostly through tables of inputs and expected results that one loop
 * per table runs through. Each failed check in those loops prints the row's text, which identifies
 * the row. The version readers are tested for their effect on the passed string as well as for the
 * number they return, because later calls depend on what is left in it.
 */
#include "setup/variables/value_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace setup {
namespace {

TEST(ValueText, Booleans) {
  EXPECT_EQ("TRUE", BoolToText(true));
  EXPECT_EQ("FALSE", BoolToText(false));
  struct Case {
    const char* text;
    bool value;
  };
  // The false rows lie close to the accepted forms: a blank before or after, a longer word, and
  // "1" without its sign.
  const Case cases[] = {{"TRUE", true},   {"true", true}, {"True", true},   {"-1", true},
                        {"1", false},     {"yes", false}, {" TRUE", false}, {"", false},
                        {"FALSE", false}, {"-1 ", false}, {"TRUEX", false}};
  for (const Case& c : cases) EXPECT_EQ(c.value, TextToBool(c.text)) << c.text;
}

TEST(ValueText, NewlineTokens) {
  struct Case {
    const char* tokens;
    const char* crlf;
  };
  const Case toCrLf[] = {
      {"a$NEWLINE$b$newline$c$NewLine$", "a\r\nb\r\nc\r\n"},
      {"$NEWLINE$NEWLINE$", "\r\nNEWLINE$"},  // no overlaps, no rescanning
      {"$NEWLINE", "$NEWLINE"},
      {"", ""},
  };
  for (const Case& c : toCrLf) EXPECT_EQ(c.crlf, NewlineTokensToCrLf(c.tokens)) << c.tokens;
  // The columns keep the order of the table above, tokens first, so here the second column is the
  // input and the first the expected result.
  const Case fromCrLf[] = {
      {"a$NEWLINE$b", "a\r\nb"},
      {"\r$NEWLINE$\n", "\r\r\n\n"},  // a lone CR or LF stays
      {"a\rb\nc", "a\rb\nc"},
  };
  for (const Case& c : fromCrLf) EXPECT_EQ(c.tokens, CrLfToNewlineTokens(c.crlf)) << c.tokens;
}

TEST(ValueText, EscapeControlCharacters) {
  struct Case {
    std::string_view text;
    const char* escaped;
  };
  // The row with a NUL byte needs an explicit length of 3; built from the bare literal, the view
  // would end after "a". The row with 0xE8 and 0xFF shows that bytes above 127 pass through
  // unescaped.
  const Case cases[] = {
      {"C:\\App\r\n[X]\r\nY=1", "C:\\App\\r\\n[X]\\r\\nY=1"},
      {std::string_view("a\0b", 3), "a\\x00b"},
      {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},
      {"tab\tstays \xE8\xFF", "tab\tstays \xE8\xFF"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.escaped, escapeControlCharacters(c.text)) << c.escaped;
}

TEST(ValueText, StripVariableMarks) {
  struct Case {
    const char* text;
    const char* name;
  };
  // "$ x $" keeps its blanks: the text between the marks is returned untrimmed.
  const Case cases[] = {{"$NAME$", "NAME"}, {"$A$B$", ""}, {"$A", ""}, {"$$", ""},
                        {"A", ""},          {"A$", ""},    {"", ""},   {"$ x $", " x "}};
  for (const Case& c : cases) EXPECT_EQ(c.name, StripVariableMarks(c.text)) << c.text;
}

TEST(ValueText, ParseInteger) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  // Both ends of the 32-bit range are here, with the first value above it. The lowest one is
  // written as a subtraction because 2147483648 does not fit a 32-bit int before the minus is
  // applied. The twenty-digit row already fails in the 64-bit parser.
  const Case cases[] = {
      {"42", 42},
      {"-7", -7},
      {"+3", 3},
      {"  12", 12},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", {}},
      {"12 ", {}},
      {"", {}},
      {"-", {}},
      {"x", {}},
      {"1.5", {}},
      {"99999999999999999999", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, parseInteger(c.text)) << c.text;
}

TEST(ValueText, Integer64) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // 18446744073709551626 is 2^64 + 10, so arithmetic that wrapped round would return 10 instead of
  // nothing. The rows around it stand at the two 64-bit limits and one step beyond each.
  const Case cases[] = {
      {"3010", 3010},
      {" -7", -7},
      {"2147483648", 2147483648},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", {}},
      {"-9223372036854775809", {}},
      {"18446744073709551626", {}},
      {"", {}},
      {"+", {}},
      {"7x", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, parseInteger64(c.text)) << c.text;
}

TEST(ValueText, GuidText) {
  struct Case {
    const char* text;
    bool guid;
  };
  // The row starting "{A1B2C3D4E-5F6" has the right length and the right number of hyphens, but
  // its first hyphen is one place late, so only the position check rejects it.
  const Case cases[] = {
      {"{A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9}", true},
      {"{a1b2c3d4-e5f6-4071-8293-a4b5c6d7e8f9}", true},
      {"", false},
      {"A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9", false},
      {"{A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F}", false},
      {"{A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8FG}", false},
      {"{A1B2C3D4E-5F6-4071-8293-A4B5C6D7E8F9}", false},
      {"{..\\..\\..\\..\\..\\..\\..\\..\\..\\.}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.guid, isGuidText(c.text)) << c.text;
}

// Reads four fields with the given reader. The version is taken by value, so the reader consumes a
// copy, and a short version shows which value its missing fields get.
std::vector<std::int32_t> fields(std::string version, std::int32_t (*next)(std::string&)) {
  std::vector<std::int32_t> out;
  for (int i = 0; i < 4; ++i) out.push_back(next(version));
  return out;
}

TEST(ValueText, NextVersionField) {
  std::string v = "5.1.2600";
  EXPECT_EQ(5, NextVersionField(v));
  EXPECT_EQ("1.2600", v);
  EXPECT_EQ(1, NextVersionField(v));
  EXPECT_EQ(2600, NextVersionField(v));
  EXPECT_EQ("", v);
  // A version that has been used up goes on giving 0, which is how CompareDottedVersions fills in
  // missing fields.
  EXPECT_EQ(0, NextVersionField(v));

  // Without a "." a word counts as 0 and is removed; the same word before a "." throws, as the
  // loop below checks.
  std::string word = "x";
  EXPECT_EQ(0, NextVersionField(word));
  EXPECT_EQ("", word);

  // Three ways for a field to be no integer: a letter, nothing at all, and a number beyond 32
  // bits.
  for (const char* bad : {"x.1", ".5", "99999999999.1"}) {
    std::string text = bad;
    try {
      NextVersionField(text);
      // Reached only when the call above did not throw.
      ADD_FAILURE() << bad;
    } catch (const ConversionError& e) {
      EXPECT_EQ(bad, text) << "the text is left as it was";
      EXPECT_NE(std::string::npos, std::string(e.what()).find("is not a valid integer value"));
    }
  }
}

TEST(ValueText, VersionFieldOrZeroNeverThrows) {
  struct Case {
    const char* version;
    std::vector<std::int32_t> fields;
  };
  // The bad fields stand at the start, in the middle and before a leading "."; in each row the
  // field after the bad one is still read correctly.
  const Case cases[] = {
      {"7.0.5730.11", {7, 0, 5730, 11}},
      {"9.10", {9, 10, 0, 0}},
      {"x.1", {0, 1, 0, 0}},
      {"7..3", {7, 0, 3, 0}},
      {".5", {0, 5, 0, 0}},
      {"", {0, 0, 0, 0}},
      {"8.0b.1", {8, 0, 1, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.fields, fields(c.version, nextVersionFieldOrZero)) << c.version;
  // The extra parentheses keep the preprocessor from taking the commas between the braces as macro
  // argument separators. For a well-formed version both readers must agree.
  EXPECT_EQ((std::vector<std::int32_t>{7, 0, 5730, 11}), fields("7.0.5730.11", NextVersionField));
}

}  // namespace
}  // namespace setup
