/*
 * Runs the same edits on a Plain and a Hashed list, which may differ only in the duplicate that
 * indexOf picks, then checks reads and erasure outside the list.
 */
#include "setup/script/text_list.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

TEST(TextList, LookupRules) {
  for (Lookup lookup : {Lookup::Plain, Lookup::Hashed}) {
    SCOPED_TRACE(lookup == Lookup::Plain ? "plain" : "hashed");
    TextList list(lookup, {"Alpha", "beta", "ALPHA", "Gamma \xe8"});
    const std::size_t expected = lookup == Lookup::Plain ? 0 : 2;
    EXPECT_EQ(expected, list.indexOf("alpha"));
    EXPECT_EQ(0u, list.firstIndexOf("ALPHA"));
    EXPECT_EQ(2u, list.lastIndexOf("Alpha"));
    EXPECT_EQ(3u, list.indexOf("GAMMA \xc8"));  // folded by the code page
    EXPECT_FALSE(list.indexOf("alph"));
    // Changes keep the lookups right.
    list.add("alpha");
    EXPECT_EQ(4u, list.lastIndexOf("alpha"));
    // Leaves beta, ALPHA, Gamma and alpha, so the remaining matches move from 2 and 4 to 1 and 3.
    list.erase(0);
    EXPECT_EQ(1u, list.firstIndexOf("alpha"));
    EXPECT_EQ(3u, list.lastIndexOf("alpha"));
    // Overwrites the last match, so a Hashed list has to fall back to position 1, which its map no
    // longer held.
    list.set(3, "delta");
    EXPECT_EQ(1u, list.lastIndexOf("alpha"));
    EXPECT_EQ(3u, list.indexOf("DELTA"));
    list.clear();
    EXPECT_FALSE(list.indexOf("delta"));
  }
}

TEST(TextList, LineOrGivesEmptyOutsideTheList) {
  TextList list(Lookup::Plain, {"a", "b"});
  EXPECT_EQ("b", list.lineOr(1));
  EXPECT_EQ("", list.lineOr(2));
  EXPECT_EQ("", list.lineOr(-1));
  EXPECT_THROW(list.erase(2), std::out_of_range);
}

}  // namespace
}  // namespace setup
