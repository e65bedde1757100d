/*
 * Checks the conversion of rich text with a table of inputs and exact output bytes, then the
 * reading of a picture's format and size from its first bytes. The picture inputs are built in
 * memory, one by the PNG encoder and the rest by hand, so no sample files are needed.
 */
#include "setup/wizard/pictures/rtf_text.h"

#include <gtest/gtest.h>

#include "setup/wizard/pictures/picture_file.h"
#include "setup/wizard/pictures/png_picture.h"

namespace setup::wizard {
namespace {

TEST(RtfToPlainText, ReadsGroupsControlWordsParagraphsAndHexBytes) {
  struct Case {
    const char* rtf;
    const char* text;
  };
  // Backslashes are doubled for C++, so "\\'e9" is the RTF \'e9. The expected "\xE9" and "B" are
  // separate literals because a hex escape would otherwise take the B as another digit.
  const Case cases[] = {
      {"{\\rtf1\\ansi Hello\\par World}", "Hello\r\nWorld"},
      // Tables of fonts and colours and starred destinations show nothing.
      {"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}{\\*\\generator X;}\\f0 "
       "Text}",
       "Text"},
      {"{\\rtf1 caf\\'e9 \\'93q\\'94}", "caf\xE9 \x93q\x94"},
      {"{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
      {"{\\rtf1 {\\b bold} plain\\line next\\tab x}", "bold plain\r\nnext\tx"},
      {"{\\rtf1\\uc1 A\\u233?B}",
       "A\xE9"
       "B"},
      {"{\\rtf1 {\\pict\\pngblip 89504e47}after}", "after"},
      // Line breaks in the source are no text; an unbalanced close is ignored.
      {"{\\rtf1 one\r\ntwo}}", "onetwo"},
      // Not rich text: as it is.
      {"plain readme\r\n", "plain readme\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RtfToPlainText(c.rtf), c.text) << c.rtf;
}

TEST(ReadPictureInfo, KnowsPngJpegAndBitmapsAndRefusesTheRest) {
  PngImage image(3, 2, PngImage::kRgb);
  auto png = ReadPictureInfo(image.encode());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->format, "png");
  EXPECT_EQ(png->width, 3);
  EXPECT_EQ(png->height, 2);

  // 54 bytes are the 14-byte file header and the 40-byte info header. Width is at offset 18 and
  // height at 22, both little-endian.
  std::string bmp(54, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[18] = 5;
  bmp[22] = static_cast<char>(0xFE);  // -2: stored top-down
  bmp[23] = bmp[24] = bmp[25] = static_cast<char>(0xFF);
  auto b = ReadPictureInfo(bmp);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->width, 5);
  // A negative height only tells the row order, so the size is reported as 2.
  EXPECT_EQ(b->height, 2);

  // The right opening bytes are not enough: both this and the PNG signature below are followed by
  // no readable header, so no size can be given.
  EXPECT_FALSE(ReadPictureInfo("\xFF\xD8\xFF garbage"));
  EXPECT_FALSE(ReadPictureInfo(std::string("\x89PNG\r\n\x1a\n", 8) + "broken"));
  EXPECT_FALSE(ReadPictureInfo("GIF89a"));
}

}  // namespace
}  // namespace setup::wizard
