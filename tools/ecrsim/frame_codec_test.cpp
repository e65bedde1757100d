/*
 * Checks the field codec against frames written out by hand, at its length limits, in a round trip
 * and on malformed input. The literal frames matter because a round trip alone would pass even if
 * both directions shared the same mistake.
 */
#include "tools/ecrsim/frame_codec.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ecrsim {
namespace {

TEST(FrameCodec, EncodesWorkedFrames) {
  EXPECT_EQ("#550!1", encodeFrame({"550", "1"}));
  EXPECT_EQ("$1090!2%10064", encodeFrame({"1090", "2", "10064"}));
  // An empty field is a lone blank (0 + 32), so the trailing blank here is a field of its own.
  EXPECT_EQ("$3213!0 !1!1 ", encodeFrame({"3213", "0", "", "1", "1", ""}));
  EXPECT_EQ("#612!0#800!0#800#800", encodeFrame({"612", "0", "800", "0", "800", "800"}));
  EXPECT_EQ("$5300\"18\"10", encodeFrame({"5300", "18", "10"}));
}

TEST(FrameCodec, LengthCharactersUpToTheLongestField) {
  // 94 + 32 = 126 is the last printable ASCII character; the next two lines go beyond it, up to
  // 255.
  EXPECT_EQ(std::string(1, '~'), encodeField(std::string(94, 'a')).substr(0, 1));
  EXPECT_EQ(char(127), encodeField(std::string(95, 'a'))[0]);
  EXPECT_EQ(char(255), encodeField(std::string(223, 'a'))[0]);
  EXPECT_THROW(encodeField(std::string(224, 'a')), std::invalid_argument);
}

TEST(FrameCodec, DecodesWhatItEncodes) {
  const Fields fields = {"1082", "0", "1", std::string(200, 'x') + "\xE8", "", " "};
  EXPECT_EQ(fields, decodeFields(encodeFrame(fields)));
  EXPECT_EQ((Fields{"3213", "0", "", "1", "1", ""}), decodeFields("$3213!0 !1!1 "));
}

TEST(FrameCodec, RefusesFramesTheBridgeGotWrong) {
  EXPECT_EQ(std::nullopt, decodeFields(""));
  EXPECT_EQ(std::nullopt, decodeFields("$10"));        // announces 4, holds 2
  // After "550" the next length character is 1, below the smallest legal value of 32.
  EXPECT_EQ(std::nullopt, decodeFields("#550\x01x"));  // control character
  EXPECT_EQ(std::nullopt, decodeFields("#550!1!"));    // last field cut off
}

TEST(FrameCodec, DescribesFramesForTraces) {
  EXPECT_EQ("3213;0;;1;1;", describeFrame("$3213!0 !1!1 "));
  EXPECT_EQ("?? 24 31 30", describeFrame("$10"));
}

}  // namespace
}  // namespace ecrsim
