// The writer against a page file made byte by byte by hand, and the values
// it refuses.

#include "tools/pagebuild/page_writer.h"

#include <gtest/gtest.h>

#include "tools/pagebuild/page_text.h"

namespace tools::pagebuild {
namespace {

using setup::wizard::StreamComponent;
using setup::wizard::StreamValue;
using setup::wizard::ValueType;

// A welcome page with a caption, a 16-bit tag and an inherited button at
// child position 2 whose Enabled is False, written out by hand.
const unsigned char kHandMade[] = {
    0xFF, 0x0A, 0x00,                                // form resource of raw data
    'W', 'E', 'L', 'C', 'O', 'M', 'E', 0x00,        // its name
    0x30, 0x10,                                      // flags
    0x49, 0x00, 0x00, 0x00,                          // size of the stream: 73
    'T', 'P', 'F', '0',                              //
    12, 'T', 'W', 'e', 'l', 'c', 'o', 'm', 'e', 'F', 'o', 'r', 'm',  // class
    7, 'W', 'e', 'l', 'c', 'o', 'm', 'e',            // name
    7, 'C', 'a', 'p', 't', 'i', 'o', 'n', 6, 2, 'H', 'i',  // Caption = 'Hi'
    3, 'T', 'a', 'g', 3, 0x2C, 0x01,                 // Tag = 300 (Int16)
    0,                                               // end of the root's properties
    0xF3, 2, 2,                                      // inherited, child position Int8 2
    7, 'T', 'B', 'u', 't', 't', 'o', 'n', 4, 'N', 'e', 'x', 't',
    7, 'E', 'n', 'a', 'b', 'l', 'e', 'd', 8,         // Enabled = False
    0,                                               // end of Next's properties
    0,                                               // end of Next's children
    0,                                               // end of the root's children
};

const char kHandMadeText[] = R"(
object Welcome: TWelcomeForm
  Caption = 'Hi'
  Tag = 300
  inherited Next: TButton [2]
    Enabled = False
  end
end
)";

TEST(PageWriter, WritesTheHandMadeFileByteForByte) {
  std::string expected(reinterpret_cast<const char*>(kHandMade), sizeof kHandMade);
  EXPECT_EQ(expected, buildPageFile(kHandMadeText, "Welcome"));
}

TEST(PageWriter, RefusesWhatTheFormatCannotHold) {
  StreamComponent root;
  root.className = "TForm";
  StreamValue tooWide;
  tooWide.type = ValueType::Int8;
  tooWide.integer = 128;
  root.properties.push_back({"Tag", tooWide});
  EXPECT_THROW(writeComponentStream(root), std::invalid_argument);

  root.properties.clear();
  StreamValue longShort;
  longShort.type = ValueType::String;
  longShort.text.assign(256, 'x');
  root.properties.push_back({"Caption", longShort});
  EXPECT_THROW(writeComponentStream(root), std::invalid_argument);

  root.properties.clear();
  root.className.clear();
  EXPECT_THROW(writeComponentStream(root), std::invalid_argument);
}

}  // namespace
}  // namespace tools::pagebuild
