/*
 * Pins down how one string, and a list of strings, are cut to fit a caller's buffer. Each case
 * compares the bytes together with the number reported for them.
 */
#include "platform/profile/profile_buffer.h"

#include <gtest/gtest.h>

namespace platform::profile {
namespace {

using namespace std::string_literals;

struct StringCase {
  std::size_t size;
  ProfileBuffer expected;
};

TEST(ProfileBuffer, StringIsCutToSizeLessOne) {
  const StringCase cases[] = {
      {0, {""s, 0}}, {1, {"\0"s, 0}}, {3, {"ab\0"s, 2}}, {4, {"abc\0"s, 3}}, {100, {"abc\0"s, 3}},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(c.expected, stringBuffer("abc", c.size));
  }
}

TEST(ProfileBuffer, ListEndsWithTwoNulsWhenCut) {
  const std::vector<std::string> items = {"ab", "cde"};
  // Uncut, the number counts the NUL after the last item but not the closing one: 2+1+3+1 = 7.
  // When cut, from size 2 up, it is the size less two, so size 7 gives 5.
  const StringCase cases[] = {
      {100, {"ab\0cde\0\0"s, 7}},
      {8, {"ab\0cde\0\0"s, 7}},  // exactly fits
      {7, {"ab\0cd\0\0"s, 5}},
      {6, {"ab\0c\0\0"s, 4}},
      {5, {"ab\0\0\0"s, 3}},  // the cut falls between two items
      {2, {"\0\0"s, 0}},
      {1, {"\0"s, 0}},
      {0, {""s, 0}},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(c.expected, listBuffer(items, c.size));
  }
}

TEST(ProfileBuffer, ListOfThreeKeysCutInTheLast) {
  EXPECT_EQ((ProfileBuffer{"name1\0name2\0na\0\0"s, 14}),
            listBuffer({"name1", "name2", "name4"}, 16));
}

TEST(ProfileBuffer, EmptyListAndEmptyItems) {
  EXPECT_EQ((ProfileBuffer{"\0"s, 0}), listBuffer({}, 10));
  // The empty item is left out, because its lone NUL would follow the one before it and read as
  // the end of the list.
  EXPECT_EQ((ProfileBuffer{"a\0b\0\0"s, 4}), listBuffer({"a", "", "b"}, 10));
}

}  // namespace
}  // namespace platform::profile
