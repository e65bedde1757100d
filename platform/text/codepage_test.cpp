#include "platform/text/codepage.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(CodePage, EveryByteSurvivesTheRoundTripThroughUtf8) {
  for (int cp : {1252, 1250}) {
    SCOPED_TRACE(cp);
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(all, fromUtf8(toUtf8(all, cp), cp));
  }
}

struct Case {
  int codePage;
  unsigned char byte;
  const char* utf8;
};
const Case cases[] = {
    {1252, 0x41, "A"},
    {1252, 0x80, "\u20AC"},  // euro sign
    {1252, 0xE8, "\u00E8"},  // e grave
    {1252, 0x9F, "\u0178"},  // Y diaeresis
    // Bytes 1252 leaves undefined become the C1 control of the same value.
    {1252, 0x81, "\u0081"},
    {1252, 0x8D, "\u008D"},
    {1252, 0x8F, "\u008F"},
    {1252, 0x90, "\u0090"},
    {1252, 0x9D, "\u009D"},
    {1250, 0x8A, "\u0160"},  // S caron
    {1250, 0xE3, "\u0103"},  // a breve
    {1250, 0xFE, "\u0163"},  // t cedilla
};

TEST(CodePage, BytesToCharacters) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.codePage) + ":" + std::to_string(c.byte));
    EXPECT_EQ(c.utf8, toUtf8(std::string(1, static_cast<char>(c.byte)), c.codePage));
    EXPECT_EQ(std::string(1, static_cast<char>(c.byte)), fromUtf8(c.utf8, c.codePage));
  }
}

TEST(CodePage, UnrepresentableAndMalformedBecomeQuestionMarks) {
  EXPECT_EQ("a?b", fromUtf8("a\u4E2Db", 1252));
  EXPECT_EQ("a?b", fromUtf8("a\xC3"
                            "b",
                            1252));             // cut sequence
  EXPECT_EQ("??", fromUtf8("\xC0\xAF", 1252));  // overlong: each byte is one "?"
}

TEST(CodePage, SystemCodePageIsSettable) {
  EXPECT_EQ(1252, systemCodePage());
  setSystemCodePage(1250);
  EXPECT_EQ("\u0160", toUtf8("\x8A"));
  setSystemCodePage(1252);
  EXPECT_EQ("\u0160", toUtf8("\x8A"));  // 0x8A is S caron in 1252 too
  EXPECT_THROW(setSystemCodePage(99999), std::invalid_argument);
  EXPECT_EQ(1252, systemCodePage());
}

// Central European texts on a Western machine: shown in their own code page,
// while the system code page (paths) stays.
TEST(CodePage, ShownTextsFollowTheirOwnCodePage) {
  EXPECT_EQ(1252, displayCodePage()) << "follows the system code page";
  setDisplayCodePage(1250);
  EXPECT_EQ("instan\u0163\u0103", shownUtf8("instan\xFE\xE3"));
  EXPECT_EQ("\xE8", fromUtf8("\u00E8")) << "paths stay in 1252";
  EXPECT_EQ("\xE8", fromShownUtf8("\u010D"));
  EXPECT_THROW(setDisplayCodePage(99999), std::invalid_argument);
  EXPECT_EQ(1250, displayCodePage());
  setDisplayCodePage(0);
  setSystemCodePage(1250);
  EXPECT_EQ(1250, displayCodePage());
  setSystemCodePage(1252);
  EXPECT_EQ("\u00E8", shownUtf8("\xE8"));
}

}  // namespace
}  // namespace platform::text
