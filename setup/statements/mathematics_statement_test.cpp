#include "setup/statements/mathematics_statement.h"

#include <gtest/gtest.h>

#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

/// The results of "Mathematics" statements run one after another, each
/// into R and noted; the run's generator state carries over.
std::string results(const std::vector<std::vector<std::string>>& operations) {
  StatementBench b;
  std::vector<std::string> script = {"Set|A|7"};
  for (const std::vector<std::string>& op : operations) {
    script.push_back("Mathematics|" + op[0] + "|" + op[1] + "|" + op[2] + "|R");
    script.push_back("Say|[$R$]");
  }
  return b.said_after(script);
}

TEST(MathematicsTest, Operations) {
  struct Case {
    const char* a;
    const char* b;
    const char* code;
    const char* result;
  };
  const Case cases[] = {
      {"7", "2", "0", "9"},
      {"$A$", "-9", "0", "-2"},  // operands are expanded
      {"7", "9", "1", "-2"},
      {"-3", "4", "2", "-12"},
      {"7", "2", "3", "3"},
      {"-7", "2", "3", "-3"},
      {"-7", "2", "4", "-1"},
      {"7", "-2", "4", "1"},
      {"12", "10", "5", "8"},
      {"12", "10", "6", "14"},
      {"12", "10", "7", "6"},
      {"1", "62", "8", "4611686018427387904"},
      {"1", "63", "8", "-9223372036854775808"},
      {"-1", "60", "9", "15"},  // zeros shifted in
      {"5", "0", "9", "5"},
      {"0", "x", "10", "-1"},  // b is not read
      {"A", "x", "11", "65"},
      {"\xE9t\xE9", "", "11", "233"},
      {"65", "", "12", "A"},
      {"321", "", "12", "A"},                                     // the low byte
      {"9223372036854775807", "1", "0", "-9223372036854775808"},  // wraps
      {"-9223372036854775808", "1", "1", "9223372036854775807"},
      {"4294967296", "4294967296", "2", "0"},
      {" 42", "0", "0", "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.code + " " + c.b);
    EXPECT_EQ(std::string("[") + c.result + "] ", results({{c.a, c.b, c.code}}));
  }
}

TEST(MathematicsTest, NeverTrapsAndFailsWithAnEmptyResult) {
  struct Case {
    const char* a;
    const char* b;
    const char* code;
    const char* result;
  };
  const Case cases[] = {
      // The lowest number divided by -1 is itself; its remainder is 0.
      {"-9223372036854775808", "-1", "3", "-9223372036854775808"},
      {"-9223372036854775808", "-1", "4", "0"},
      {"7", "0", "3", ""},
      {"7", "0", "4", ""},
      {"1", "64", "8", ""},
      {"1", "-1", "8", ""},
      {"1", "64", "9", ""},
      {"", "", "11", ""},
      {"x", "1", "0", ""},
      {"1", "x", "0", ""},
      {"9223372036854775808", "1", "0", ""},  // no 64-bit number
      {"1", "1", "16", ""},                   // no such operation
      {"1", "1", "-1", ""},
      {"1", "1", "add", ""},
      {"1", "1", "$CODE$", ""},  // the code is not expanded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.code + " " + c.b);
    EXPECT_EQ(std::string("[") + c.result + "] ", results({{c.a, c.b, c.code}}));
  }
}

TEST(MathematicsTest, TheGeneratorKeepsItsStateForTheRun) {
  // m := 5, c := 3 (gives a + b); x := 2; then x := 5 x + 3 drawn modulo 10.
  EXPECT_EQ("[8] [2] [3] [8] ",
            results({{"5", "3", "13"}, {"2", "", "14"}, {"10", "", "15"}, {"10", "", "15"}}));
  // Untouched, it yields 0; a draw modulo 0 fails, but the state moves on
  // (5, then 10: without the move the last draw would be 5).
  EXPECT_EQ("[0] [6] [] [0] ",
            results({{"10", "", "15"}, {"1", "5", "13"}, {"0", "", "15"}, {"10", "", "15"}}));
  // 32-bit wrapping, the value kept modulo 32767 with the sign of t.
  EXPECT_EQ("[-2147483648] [1] [-8] [3] ", results({{"2147483647", "-4294967295", "13"},
                                                    {"1", "", "14"},
                                                    {"10", "", "15"},
                                                    {"10", "", "15"}}));
}

TEST(MathematicsTest, TheResultVariableIsDefinedEvenWhenTheOperationFails) {
  StatementBench b;
  b.said_after({"Mathematics|1|0|3|fresh", "Mathematics|5|3|13|", "Say|[$FRESH$]"});
  EXPECT_EQ("[] ", b.said);
  EXPECT_TRUE(b.globals.variables.VariableDefined("FRESH"));
}

}  // namespace
}  // namespace setup
