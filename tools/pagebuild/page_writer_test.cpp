// The writer against a page file made byte by byte by hand, and the values
// it refuses.

#include "tools/pagebuild/page_writer.h"

#include <gtest/gtest.h>

#include "tools/pagebuild/hand_made_page.h"
#include "tools/pagebuild/page_text.h"

namespace tools::pagebuild {
namespace {

using setup::wizard::StreamComponent;
using setup::wizard::StreamValue;
using setup::wizard::ValueType;

// The length goes in as sizeof, so zero bytes in the array do not end the expected string early;
// this needs kHandMade to be an array, not a pointer.
TEST(PageWriter, WritesTheHandMadeFileByteForByte) {
  std::string expected(reinterpret_cast<const char*>(kHandMade), sizeof kHandMade);
  EXPECT_EQ(expected, buildPageFile(kHandMadeText, "Welcome"));
}

// Each case breaks one rule only: clearing the properties in between keeps an earlier refusal from
// hiding a later one.
TEST(PageWriter, RefusesWhatTheFormatCannotHold) {
  StreamComponent root;
  root.className = "TForm";
  StreamValue tooWide;
  tooWide.type = ValueType::Int8;
  // One above 127, the largest value a signed 8-bit integer holds.
  tooWide.integer = 128;
  root.properties.push_back({"Tag", tooWide});
  EXPECT_THROW(writeComponentStream(root), std::invalid_argument);

  root.properties.clear();
  StreamValue longShort;
  longShort.type = ValueType::String;
  // 256 characters, one more than a one-byte length can count.
  longShort.text.assign(256, 'x');
  root.properties.push_back({"Caption", longShort});
  EXPECT_THROW(writeComponentStream(root), std::invalid_argument);

  root.properties.clear();
  root.className.clear();
  EXPECT_THROW(writeComponentStream(root), std::invalid_argument);
}

}  // namespace
}  // namespace tools::pagebuild
