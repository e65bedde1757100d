/*
 * Table-driven checks of the conversions between text and doubles. The lenient reader and the
 * strict one get many of the same texts, which shows where they part: "12abc" is 12 to val() but
 * error 13 to cdbl(). The formatters are compared as exact strings, and a last test sends numbers
 * through str() and back through both readers.
 */
#include "kevarun/basic/number_text.h"

#include <gtest/gtest.h>

#include "kevarun/basic/vb_error_test_util.h"

#include "kevarun/basic/vb_error.h"

namespace kevarun {
namespace {

// An exponent counts only once it has digits, so "1e+" stays 1, while "2e - 1" is 0.2 because
// blanks are skipped there too. Underflow is no error: "1e-400" gives 0.
TEST(Val, LeadingNumber) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0},
      {"  12abc", 12},
      {"1.5e2", 150},
      {"1.5D2", 150},
      {"&H1F", 31},
      {"&h 1f", 31},
      {"&O17", 15},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H10000", 65536},
      {"&HFFFFFFFF", -1},
      {"&H", 0},
      {"&X1", 0},
      {"-", 0},
      {" - 3", -3},
      {"+4", 4},
      {"\t7\r\n", 7},
      {"1 2 3", 123},
      {"1.2.3", 1.2},
      {".5", 0.5},
      {"12,5", 12},
      {"1e", 1},
      {"1e+", 1},
      {"2e - 1", 0.2},
      {"996", 996},
      {"-0", 0},
      {"1e-400", 0},
      {"0.000000000000000000001", 1e-21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(c.value, val(c.text));
  }
}

TEST(Val, OverflowRaisesSix) {
  EXPECT_EQ(6, errorOf([] { val("1e400"); }));
  EXPECT_EQ(6, errorOf([] { val(std::string(400, '9')); }));
  // Nine hexadecimal digits starting with 1 need 33 bits, one more than &H numbers may have.
  EXPECT_EQ(6, errorOf([] { val("&H100000000"); }));
}

TEST(Cdbl, AcceptsWholeNumberTexts) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"12", 12},   {" 12 ", 12}, {"\t4\t", 4}, {"-1.5", -1.5}, {"+3", 3},
      {"- 3", -3},  {".5", 0.5},  {"5.", 5},    {"1.5E2", 150}, {"1e-2", 0.01},
      {"&H1F", 31}, {"0032", 32}, {"-0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(c.value, cdbl(c.text));
  }
}

TEST(Cdbl, RefusesOtherTextsWithThirteen) {
  // Several of these are numbers to val(): "1 2" would be 12 and "1.5D2" 150.
  const char* texts[] = {"",    "  ",  "abc",   "12abc", "1 2", ".",     "-",   "1e",
                         "1e+", "1,5", "1.2.3", "&H",    "&HG", "1.5D2", "True"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    try {
      cdbl(text);
      ADD_FAILURE() << "no error";
    } catch (const VbError& e) {
      EXPECT_EQ(13, e.number());
    }
  }
  // A well-formed number that is too large is an overflow, not a type mismatch.
  EXPECT_EQ(6, errorOf([] { cdbl("1e400"); }));
}

TEST(Str, NumberForms) {
  struct Case {
    double number;
    const char* str;
    const char* cstr;
  };
  // The sum 0.1 + 0.2 is 0.30000000000000004 as a double; 15 digits round it to .3. The switch to
  // exponent form lies between 123456789012345 (15 digits) and 1E+15 (16 digits).
  const Case cases[] = {
      {0, " 0", "0"},
      {-0.0, " 0", "0"},
      {5, " 5", "5"},
      {-5, "-5", "-5"},
      {1.5, " 1.5", "1.5"},
      {0.5, " .5", "0.5"},
      {-0.25, "-.25", "-0.25"},
      {0.1 + 0.2, " .3", "0.3"},
      {2147483647, " 2147483647", "2147483647"},
      {123456789012345, " 123456789012345", "123456789012345"},
      {1e15, " 1E+15", "1E+15"},
      {1e16, " 1E+16", "1E+16"},
      {-1234567890123456789.0, "-1.23456789012346E+18", "-1.23456789012346E+18"},
      {0.0001, " .0001", "0.0001"},
      {0.00001, " 1E-05", "1E-05"},
      {1.25e-7, " 1.25E-07", "1.25E-07"},
      {1e100, " 1E+100", "1E+100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cstr);
    EXPECT_EQ(c.str, str(c.number));
    EXPECT_EQ(c.cstr, cstr(c.number));
  }
}

// At 15 digits 0.1f would show its binary error, 0.100000001490116; seven digits hide it.
TEST(Str, SingleHasSevenDigits) {
  EXPECT_EQ(" .1", strSingle(0.1f));
  EXPECT_EQ("1234568", cstrSingle(1234567.8f));
  EXPECT_EQ("-2.5", strSingle(-2.5f));
}

// str() puts a blank before the positive values, so this also relies on cdbl() accepting leading
// blanks.
TEST(Str, RoundTripsThroughVal) {
  for (double x : {0.5, -3.25, 996.0, 1e-7, 123456.789}) {
    SCOPED_TRACE(x);
    EXPECT_DOUBLE_EQ(x, val(str(x)));
    EXPECT_DOUBLE_EQ(x, cdbl(str(x)));
  }
}

}  // namespace
}  // namespace kevarun
