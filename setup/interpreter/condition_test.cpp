#include "setup/interpreter/condition.h"

#include <gtest/gtest.h>

#include "setup/variables/value_text.h"

namespace setup {
namespace {

TEST(EvaluateCondition, Cases) {
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      // Every operator, on integers and on texts.
      {R"("10" > "9")", "TRUE"},  // integers
      {R"("10" < "9")", "FALSE"},
      {R"("b" > "ab")", "TRUE"},  // texts, byte by byte
      {R"("a" < "ab")", "TRUE"},  // a prefix sorts first
      {R"("-3" < "+2")", "TRUE"},
      {R"("007" = "7")", "TRUE"},
      {R"("7" <> "8")", "TRUE"},
      {R"("7" <= "7")", "TRUE"},
      {R"("7" >= "8")", "FALSE"},
      {R"("abc" = "ABC")", "FALSE"},  // texts keep their case
      {R"("x" <> "x")", "FALSE"},
      {"\"\xE9\" > \"z\"", "TRUE"},  // bytes above 127 sort last
      {R"("" = "")", "TRUE"},
      {R"("+" = "+")", "TRUE"},    // a lone sign is a text
      {R"("1 " = "1")", "FALSE"},  // a blank makes it a text
      // Quoting: a doubled quote is one quote; blanks are free.
      {R"("say ""hi""" = "say ""hi""")", "TRUE"},
      {R"(   "a"="a"   )", "TRUE"},
      // Joining: left to right, no precedence; parentheses group.
      {R"("1" = "1" or "1" = "2" and "1" = "2")", "FALSE"},
      {R"("1" = "1" or ("1" = "2" and "1" = "2"))", "TRUE"},
      {R"((("a" = "a")))", "TRUE"},
      {R"("a" = "b" or "c" = "c")", "TRUE"},
      // An invalid comparison counts as false once joined; alone it is none.
      {R"("a" == "a" or "b" = "b")", "TRUE"},
      {R"("a" == "a" and "b" = "b")", "FALSE"},
      {R"("a" = or "b" = "b")", "TRUE"},
      {R"("a" == "a")", "ERROR"},
      {R"("a" =)", "ERROR"},
      // Texts that are no condition.
      {"", "ERROR"},
      {R"("a" = "a" and)", "ERROR"},
      {R"("a" = "a" xor "b" = "b")", "ERROR"},
      {R"("a" = "a" AND "b" = "b")", "ERROR"},  // the words are lower case
      {R"("a" = "a" "b")", "ERROR"},
      {R"(("a" = "a")", "ERROR"},
      {R"("a" = "a"))", "ERROR"},
      {R"(a = "a")", "ERROR"},
      {R"("a = "a")", "ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.result, EvaluateCondition(c.text));
  }
}

TEST(EvaluateCondition, DeepNestingIsNoCondition) {
  auto nested = [](int depth) {
    return std::string(depth, '(') + "\"a\" = \"a\"" + std::string(depth, ')');
  };
  EXPECT_EQ("TRUE", EvaluateCondition(nested(200)));
  EXPECT_EQ("ERROR", EvaluateCondition(nested(100000)));
}

TEST(EvaluateCondition, IntegersBeyond32BitsAreAnErrorAtRunTimeOnly) {
  EXPECT_THROW(EvaluateCondition(R"("99999999999" > "1")"), ConversionError);
  EXPECT_EQ("TRUE", EvaluateCondition(R"("99999999999x" > "1")"));  // a text
  EXPECT_EQ("TRUE", EvaluateCondition(R"("2147483647" > "-2147483648")"));
  // The checker's test never raises: the syntax is fine.
  EXPECT_TRUE(IsValidCondition(R"("99999999999" > $COUNT$)"));
}

TEST(IsValidCondition, ReferencesBecomeOperands) {
  EXPECT_TRUE(IsValidCondition("$A$ = $B$ and ($C$ <> \"x\")"));
  EXPECT_TRUE(IsValidCondition("$A$ = $B$"));
  EXPECT_FALSE(IsValidCondition("$A$ = $B$ and"));
  EXPECT_FALSE(IsValidCondition("$A$ = "));
  EXPECT_FALSE(IsValidCondition("A = B"));
}

TEST(CompareByOperator, Cases) {
  struct Case {
    const char* op;
    const char* left;
    const char* right;
    bool result;
  };
  const Case cases[] = {
      {"0", "abc", "abc", true},      {"0", "abc", "ABC", false},     {"0", "5", "05", true},
      {"1", "15", "5", false},        {"1", "x15", "5", true},        {"1", "abc", "B", false},
      {"2", "10", "9", true},         {"2", "b", "ab", true},         {"2", "ab", "b", false},
      {"3", "15", "5", false},        {"3", "xAbC", "abc", true},     {"3", "x\xC8", "\xE8", true},
      {"4", "Abc", "aBC", true},      {"4", "\xC8", "\xE8", false},   {"4", "1", "01", true},
      {"6", "1.2.10", "1.2.9", true}, {"6", "1.2", "1.2.0.0", false}, {"6", "2", "10", false},
      {"7", "a", "a", false},         {"", "a", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.left + " " + c.right);
    EXPECT_EQ(c.result, compareByOperator(c.op, c.left, c.right));
  }
  EXPECT_THROW(compareByOperator("6", "x.1", "1"), ConversionError);
}

}  // namespace
}  // namespace setup
