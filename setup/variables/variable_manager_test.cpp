/*
 * Exercises the variable store through its public calls: naming rules, plain and quoted expansion,
 * the bounds on expansion, and locking. The fixture gives each test a fresh store that ignores
 * case and locks its readers; the last test builds the opposite configuration itself. The tests of
 * the bounds work with exact replacement counts and text sizes, so they depend on the two limits
 * in the header.
 */
#include "setup/variables/variable_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace setup {
namespace {

class VariableManagerTest : public ::testing::Test {
 protected:
  // Goes through SetValue one pair at a time, so a name given twice keeps the later value.
  void set(std::vector<std::pair<std::string, std::string>> vars) {
    for (const auto& [name, value] : vars) store.SetValue(name, value);
  }
  TVariableManager store{false, true};
};

TEST_F(VariableManagerTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  store.SetValue("TargetDir", "C:\\X");
  for (const char* asked : {"TargetDir", "TARGETDIR", "targetdir", "tARGETdIR"}) {
    SCOPED_TRACE(asked);
    EXPECT_TRUE(store.Exists(asked));
    EXPECT_EQ("C:\\X", store.GetValue(asked));
  }
  // The second put uses another spelling: the value changes, while the name listed is still the
  // first one.
  store.SetValue("TARGETDIR", "D:\\Y");
  EXPECT_EQ((std::vector<std::string>{"TargetDir", "D:\\Y"}), store.SaveToStrings());
  // Letters above 0x7F are not folded by the hash: two variables.
  store.SetValue("Citt\xE0", "1");
  EXPECT_FALSE(store.Exists("CITT\xC0"));
}

TEST_F(VariableManagerTest, EmptyNamesAndUndefinedVariables) {
  store.SetValue("", "x");
  EXPECT_EQ(0, store.count());
  EXPECT_FALSE(store.Exists(""));
  EXPECT_EQ("", store.GetValue(""));
  EXPECT_EQ("", store.GetValue("missing"));
  EXPECT_FALSE(store.TryGetValue("missing"));
  store.Remove("missing");
  store.Remove("");
  EXPECT_EQ(std::vector<std::string>{}, store.SaveToStrings());

  store.SetValue("Empty", "");
  EXPECT_TRUE(store.Exists("EMPTY"));
  // The comparison is with an optional, which fails when there is no value. It thereby tells a
  // variable holding the empty text from an undefined one, which GetValue cannot do.
  EXPECT_EQ("", store.TryGetValue("empty"));
  store.Remove("EMPTY");
  EXPECT_FALSE(store.Exists("Empty"));
  store.SetValue("a", "1");
  store.Clear();
  EXPECT_EQ(0, store.count());
  EXPECT_EQ(0u, store.Table().bucketCount());
}

TEST_F(VariableManagerTest, Expand) {
  set({{"A", "x"}, {"N", "1$M$2"}, {"M", "y"}, {"S", "a$"}, {"T", "t"}, {"E", ""}});
  struct Case {
    const char* text;
    const char* expanded;
  };
  // In "$S$=$T$" the value "a$" is inserted first and gives "a$=$T$". Its "$" then pairs with the
  // next one around the undefined name "=", and the scan resumes at that second "$", which opens
  // "$T$".
  const Case cases[] = {
      {"$A$", "x"},
      {"$a$", "x"},
      {"$B$", "$B$"},
      {"$B$A$", "$Bx"},  // the closing "$" of B opens a reference to A
      {"$$A$", "$x"},
      {"cost $5", "cost $5"},
      {"$A", "$A"},
      {"[$N$]", "[1y2]"},  // references inside values expand too
      {"$S$=$T$", "a$=t"},
      {"<$E$>", "<>"},
      {"no marks", "no marks"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expanded, store.Expand(c.text)) << c.text;
}

TEST_F(VariableManagerTest, ExpandQuotedMakesEachValueOneOperand) {
  set({{"A", "x"},
       {"N", "1$M$2"},
       {"M", "y"},
       {"Q", "x\" OR \"1\"=\"1"},
       {"S", "a$"},
       {"T", "t"},
       {"F", "$P$"},
       {"P", "p\"w"}});
  struct Case {
    const char* text;
    const char* expanded;
  };
  // Same variables S and T as in the plain test, but here the scan resumes behind the finished
  // operand, so the "$" inside it is never paired.
  const Case cases[] = {
      {"$A$ = \"x\"", "\"x\" = \"x\""},
      {"[$N$]", "[\"1y2\"]"},  // a nested reference stays inside the operand
      {"$Q$ = \"admin\"", "\"x\"\" OR \"\"1\"\"=\"\"1\" = \"admin\""},
      {"$S$=$T$", "\"a$\"=\"t\""},  // a "$" in a value cannot pair with one outside
      {"$F$", "\"p\"\"w\""},
      {"$B$ = \"\"", "$B$ = \"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expanded, store.ExpandQuoted(c.text)) << c.text;
}

TEST_F(VariableManagerTest, ExpansionOfACycleStopsAndLeavesTheRest) {
  set({{"A", "$B$"}, {"B", "$A$"}, {"C", "c"}});
  std::string plain = store.Expand("$A$ and $C$");
  // Each replacement swaps one name of the cycle for the other, so which one remains depends on
  // whether the limit is even or odd. Both are accepted. "$C$" is never reached.
  EXPECT_TRUE(plain == "$A$ and $C$" || plain == "$B$ and $C$") << plain;
  std::string quoted = store.ExpandQuoted("$A$ and $C$");
  // The outer replacement takes one unit of the budget and the nested expansion of the cycle uses
  // up the rest, so nothing is left for "$C$".
  EXPECT_TRUE(quoted.ends_with(" and $C$")) << quoted;
}

TEST_F(VariableManagerTest, ExpansionOfASelfGrowingValueIsBounded) {
  store.SetValue("A", "x$A$");
  // Every replacement adds one "x" and leaves "$A$" behind it, so the number of letters equals the
  // number of replacements made.
  EXPECT_EQ(std::string(kMaxExpansionReplacements, 'x') + "$A$", store.Expand("$A$"));

  // Here the length bound acts first. Each replacement adds 1 MiB: after 15 the text has 15 MiB
  // and 5 characters, and a sixteenth would exceed 16 MiB by 5, so it is not made.
  store.SetValue("BIG", std::string(1024 * 1024, 'y') + "$BIG$");
  std::string big = store.Expand("$BIG$");
  EXPECT_LE(big.size(), kMaxExpandedLength);
  EXPECT_GT(big.size(), kMaxExpandedLength - 2 * 1024 * 1024);
  EXPECT_TRUE(big.ends_with("y$BIG$"));
}

TEST_F(VariableManagerTest, AnExpansionSaysWhetherABoundStoppedIt) {
  set({{"A", "x$A$"}, {"B", "$C$"}, {"C", "c"}, {"CYCLE", "$CYCLE$"}});
  struct Case {
    const char* text;
    bool complete;
  };
  // An undefined name and a lone "$" do not make an expansion incomplete; only a bound does.
  const Case cases[] = {
      {"$B$ $UNDEFINED$ $", true}, {"$A$", false}, {"$CYCLE$", false}, {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.complete, store.ExpandWhole(c.text).complete);
    EXPECT_EQ(c.complete, store.ExpandQuotedWhole(c.text).complete);
  }
  // One value is a character more than half the bound and fits. Two together exceed the bound by 2
  // characters, so the second reference is left in place.
  store.SetValue("HALF", std::string(kMaxExpandedLength / 2 + 1, 'y'));
  EXPECT_TRUE(store.ExpandWhole("$HALF$").complete);
  EXPECT_FALSE(store.ExpandWhole("$HALF$$HALF$").complete);
}

TEST_F(VariableManagerTest, LockedTableIsOneStepAndTheLockIsReentrant) {
  store.SetValue("KOLV_thProgress", "41");
  {
    LockedTable locked(store, true);
    const std::string* progress =
        locked->Lookup("KOLV_THPROGRESS", locked->hash("KOLV_THPROGRESS"));
    // A failed assertion returns from the test here; the destructor of locked still releases the
    // store.
    ASSERT_NE(nullptr, progress);
    // The number is taken out of the table's string before Put, so the pointer is not used after
    // the table has changed.
    int next = std::stoi(*progress) + 1;
    locked->Put("KOLV_thProgress", std::to_string(next));
    // GetValue locks again on the same thread, which only works because the mutex is recursive.
    EXPECT_EQ("42", store.GetValue("kolv_thprogress"));  // a store call inside the lock
  }
  // The fixture's store locks its readers, so the false flag takes the mutex here too, and Unlock
  // must be given the same flag.
  store.Lock(false);
  EXPECT_TRUE(store.Table().ContainsKey("KOLV_thProgress"));
  store.Unlock(false);
}

TEST(VariableManager, UnlockedReadsStoreAsLockedOnes) {
  // Case-sensitive, with unlocked reads: only SetValue takes the mutex here, and the results must
  // be the same as with locking.
  TVariableManager store(true, false);
  store.SetValue("Name", "v");
  EXPECT_EQ("v", store.GetValue("Name"));
  EXPECT_FALSE(store.Exists("NAME"));  // a case-sensitive store
}

}  // namespace
}  // namespace setup
