/*
 * Checks the rules through decide(), which changes what it is asked about: each call may use up a
 * count, so the order of the calls in a test matters. The tests cover matching by value,
 * precedence, counts running out and kinds that suppress others.
 */
#include "tools/ecrsim/script_rules.h"

#include <gtest/gtest.h>

namespace ecrsim {
namespace {

Rule rule(RuleKind kind, std::string code, int count = -1, int delayMs = 0,
          std::string result = "") {
  Rule r;
  r.kind = kind;
  r.code = std::move(code);
  r.remaining = count;
  r.delayMs = delayMs;
  r.result = std::move(result);
  return r;
}

TEST(ScriptRules, CodesMatchByValue) {
  EXPECT_EQ("2", normalizeCode("002"));
  EXPECT_EQ("0", normalizeCode("000"));
  EXPECT_EQ("", normalizeCode("all"));
  RuleSet rules;
  rules.add(rule(RuleKind::kSilent, "002"));
  EXPECT_TRUE(rules.decide("2").silent);
  // "1002" ends in "002" but is another value; only leading zeros are ignored.
  EXPECT_FALSE(rules.decide("1002").silent);
}

TEST(ScriptRules, OwnCodeBeatsAllAndLatestBeatsEarlier) {
  RuleSet rules;
  rules.add(rule(RuleKind::kDelay, "", -1, 100));
  rules.add(rule(RuleKind::kDelay, "1033", -1, 200));
  rules.add(rule(RuleKind::kDelay, "1033", -1, 300));
  EXPECT_EQ(300, rules.decide("1033").delayMs);
  EXPECT_EQ(100, rules.decide("713").delayMs);
  rules.clear("1033");
  EXPECT_EQ(100, rules.decide("1033").delayMs);
  rules.clear();
  EXPECT_EQ(0, rules.decide("1033").delayMs);
}

TEST(ScriptRules, CountedRulesWearOut) {
  RuleSet rules;
  rules.add(rule(RuleKind::kResult, "1033", 2, 0, "996"));
  rules.add(rule(RuleKind::kTwice, "", 1));
  // The first call takes one of the two results and the only doubling. The second takes the last
  // result, with copies back at 1, and the third finds nothing.
  Decision first = rules.decide("1033");
  EXPECT_EQ(Fields{"996"}, first.forcedTail);
  EXPECT_EQ(2, first.copies);
  EXPECT_EQ(1, rules.decide("1033").copies);
  EXPECT_TRUE(rules.decide("1033").forcedTail == std::nullopt);
  EXPECT_TRUE(rules.rules().empty());
}

TEST(ScriptRules, DropAndSilenceWinOverTheRest) {
  RuleSet rules;
  rules.add(rule(RuleKind::kTwice, "1033"));
  rules.add(rule(RuleKind::kSilent, "1033", 1));
  rules.add(rule(RuleKind::kDrop, "1033", 1));
  // The drop leaves the silence's single count untouched, so the second call is silent and the
  // third finally doubles.
  EXPECT_TRUE(rules.decide("1033").drop);
  Decision d = rules.decide("1033");
  EXPECT_TRUE(d.silent);
  EXPECT_EQ(2, rules.decide("1033").copies);
}

}  // namespace
}  // namespace ecrsim
