// The text form: strings, numbers and the faults it reports by line.

#include "tools/pagebuild/page_text.h"

#include <gtest/gtest.h>

namespace tools::pagebuild {
namespace {

using setup::wizard::StreamValue;
using setup::wizard::ValueType;

StreamValue valueOf(const std::string& text) {
  return parsePageText("object A: TForm\n  P = " + text + "\nend").properties.at(0).value;
}

TEST(PageText, ValuesAndTheirDefaultTypes) {
  struct Case {
    const char* text;
    ValueType type;
    const char* bytes;  // text of strings and identifiers
    // Zero for the kinds that hold no integer. Currency is in ten-thousandths, so 1.25 is expected
    // as 12500.
    long long integer;
  };
  const Case cases[] = {
      {"'it''s'", ValueType::String, "it's", 0},
      {"'a'#13#10'b'", ValueType::String, "a\r\nb", 0},
      {"'a' +\n  'b'#$41", ValueType::String, "abA", 0},
      {"#39", ValueType::String, "'", 0},
      {"-128", ValueType::Int8, "", -128},
      {"128", ValueType::Int16, "", 128},
      {"$10000", ValueType::Int32, "", 65536},
      {"-9223372036854775808", ValueType::Int64, "", INT64_MIN},
      {"clBtnFace", ValueType::Ident, "clBtnFace", 0},
      {"TRUE", ValueType::True, "", 0},
      {"nil", ValueType::Nil, "", 0},
      {"%null", ValueType::Null, "", 0},
      {"%int32 1", ValueType::Int32, "", 1},
      {"%currency 1.25", ValueType::Currency, "", 12500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StreamValue v = valueOf(c.text);
    EXPECT_EQ(c.type, v.type);
    EXPECT_EQ(c.bytes, v.text);
    EXPECT_EQ(c.integer, v.integer);
  }
  // 256 bytes is one more than a one-byte length can count.
  EXPECT_EQ(ValueType::LString, valueOf("'" + std::string(256, 'x') + "'").type);
}

TEST(PageText, FaultsNameTheirLine) {
  struct Case {
    const char* text;
    int line;
  };
  const Case cases[] = {
      {"object A: TForm\n  P = 'open\nend", 2},
      {"object A: TForm\n  P =\nend", 3},
      {"object A: TForm\n  P = #300\nend", 2},
      {"object A: TForm\n  P = {0A 1}\nend", 2},
      {"object A: TForm\n  P = [a b]\nend", 2},
      {"object A: TForm\n  P = %int9 1\nend", 2},
      {"object A: TForm\n  P = 99999999999999999999\nend", 2},
      {"object A: TForm\n  object B: TButton\nend", 3},
      {"object A: TForm\nend\nend", 3},
      {"thing A: TForm\nend", 1},
      {"object A: TForm\n  P = ((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parsePageText(c.text);
      // Reached only when the parse succeeds, which is a failure for these rows.
      ADD_FAILURE() << "no error";
    } catch (const PageTextError& e) {
      EXPECT_EQ(c.line, e.line()) << e.what();
    }
  }
}

}  // namespace
}  // namespace tools::pagebuild
