#include "setup/statements/mathematics_statement.h"

#include <gtest/gtest.h>

#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

/// The results of "Mathematics" statements (a, b, code) run one after
/// another in one run, each into R; the generator state carries over.
std::vector<std::string> mathResults(const std::vector<std::vector<std::string>>& operations) {
  StatementBench b;
  std::vector<std::string> script = {"Set|A|7"};
  for (const std::vector<std::string>& op : operations) {
    script.push_back("Mathematics|" + op[0] + "|" + op[1] + "|" + op[2] + "|R");
    script.push_back("Say|$R$");
  }
  std::vector<std::string> out;
  b.interpreter.handlers().set("MessageBox", [&](Statement& s) { out.push_back(s.expanded(1)); });
  b.said_after(script);
  return out;
}

struct MathCase {
  const char* a;
  const char* b;
  const char* code;
  const char* result;
};

void expectMathResults(const std::vector<MathCase>& cases) {
  std::vector<std::vector<std::string>> operations;
  for (const MathCase& c : cases) operations.push_back({c.a, c.b, c.code});
  std::vector<std::string> got = mathResults(operations);
  ASSERT_EQ(cases.size(), got.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].a) + " " + cases[i].code + " " + cases[i].b);
    EXPECT_EQ(cases[i].result, got[i]);
  }
}

TEST(MathematicsTest, Operations) {
  expectMathResults({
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
  });
}

TEST(MathematicsTest, NeverTrapsAndFailsWithAnEmptyResult) {
  expectMathResults({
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
      {"1", "1", "$A$", ""},  // the code is not expanded
  });
}

TEST(MathematicsTest, TheGeneratorKeepsItsStateForTheRun) {
  // m := 5, c := 3 (gives a + b); x := 2; then x := 5 x + 3 drawn modulo 10.
  expectMathResults(
      {{"5", "3", "13", "8"}, {"2", "", "14", "2"}, {"10", "", "15", "3"}, {"10", "", "15", "8"}});
  // Untouched, it yields 0; a draw modulo 0 fails, but the state moves on
  // (5, then 10: without the move the last draw would be 5).
  expectMathResults(
      {{"10", "", "15", "0"}, {"1", "5", "13", "6"}, {"0", "", "15", ""}, {"10", "", "15", "0"}});
  // 32-bit wrapping, the value kept modulo 32767 with the sign of t.
  expectMathResults({{"2147483647", "-4294967295", "13", "-2147483648"},
                     {"1", "", "14", "1"},
                     {"10", "", "15", "-8"},
                     {"10", "", "15", "3"}});
}

TEST(MathematicsTest, TheResultVariableIsDefinedEvenWhenTheOperationFails) {
  StatementBench b;
  b.said_after({"Mathematics|1|0|3|fresh", "Mathematics|5|3|13|", "Say|[$FRESH$]"});
  EXPECT_EQ("[] ", b.said);
  EXPECT_TRUE(b.globals.variables.VariableDefined("FRESH"));
}

}  // namespace
}  // namespace setup
