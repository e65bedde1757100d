/*
 * Checks, through tables of cases, the two functions that cut one added text back out of a list,
 * cutEnvironmentItem for semicolon lists and cutIniItem for comma lists. Both answer with an
 * optional string, where an empty string (nothing is left) differs from no value (nothing was
 * cut).
 */
#include "setup/engines/native/native_replay.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

constexpr const char* kNoCut = "<none>";

// Turns "no value" into a text that no case expects as a real result, so a single string
// comparison tells it from a cut down to "".
std::string shownCut(const std::optional<std::string>& cut) {
  return cut ? *cut : kNoCut;
}

TEST(CutEnvironmentItem, TheAddedTextGoesOnlyWhereItIsAWholeItem) {
  struct Case {
    const char* current;
    const char* added;
    const char* left;
  };
  // The added text may bring its own semicolon, in front or behind.
  const Case cases[] = {
      {"X;C:\\Apps;Y;C:\\App", ";C:\\App", "X;C:\\Apps;Y"},  // not "Xs;Y;C:\\App"
      {"X;C:\\App", ";C:\\App", "X"},
      {"C:\\App;X", "C:\\App;", "X"},
      {"C:\\App", "C:\\App", ""},
      {"X;C:\\Apps", ";C:\\App", kNoCut},
      {"X;D:\\C:\\App", "C:\\App", kNoCut},
      {"X;c:\\app", ";C:\\App", kNoCut},  // the case counts
      {"X", "", kNoCut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " - " + c.added);
    EXPECT_EQ(c.left, shownCut(cutEnvironmentItem(c.current, c.added)));
  }
}

TEST(CutIniItem, OneWholeItemGoesWithOneCommaBesideIt) {
  struct Case {
    const char* current;
    const char* added;
    const char* left;
  };
  const Case cases[] = {
      {"a, b, c", "b", "a, c"},
      {"a, b, c", "c", "a, b"},
      {"a, b, c", "a", "b, c"},
      {"a,b,c", "B", "a,c"},  // the case does not count
      {"ab, b", "b", "ab"},   // not "a, b"
      {"bb, b, c", "b", "bb, c"},
      {" b ", "b", ""},  // the only item: the key goes
      {"b", "b", ""},
      {"a, bc", "b", kNoCut},
      {"", "b", kNoCut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " - " + c.added);
    EXPECT_EQ(c.left, shownCut(cutIniItem(c.current, c.added)));
  }
}

}  // namespace
}  // namespace setup
