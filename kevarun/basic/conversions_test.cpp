/*
 * Checks the conversions where rounding decides the result: exact halves, and values just inside
 * or outside each type's range. Failures are compared by error number through errorOf, 6 for
 * overflow and 13 for a text that is no number.
 */
#include "kevarun/basic/conversions.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kevarun/basic/vb_error_test_util.h"

#include "kevarun/basic/vb_error.h"

namespace kevarun {
namespace {

TEST(Rounding, HalvesGoToEven) {
  struct Case {
    double value;
    double rounded;
  };
  // The last value is 2^52 - 0.5; doubles from 2^52 up have no fraction. Its floor is odd, so it
  // rounds up.
  const Case cases[] = {
      {0.5, 0},    {1.5, 2},  {2.5, 2},       {-2.5, -2},
      {-1.5, -2},  {-0.5, 0}, {0.49, 0},      {2.51, 3},
      {-2.51, -3}, {7, 7},    {1e300, 1e300}, {4503599627370495.5, 4503599627370496},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.rounded, roundHalfEven(c.value));
  }
}

TEST(Cint, RoundsIntoSixteenBits) {
  EXPECT_EQ(2, cint(2.5));
  EXPECT_EQ(-2, cint(-2.5));
  EXPECT_EQ(32767, cint(32767.4));
  // The floor -32769 is odd, so the half rounds up into range; -32768.51 below rounds down to
  // -32769 and overflows.
  EXPECT_EQ(-32768, cint(-32768.5));
  EXPECT_EQ(2, cint("2.5"));
  EXPECT_EQ(-7, cint(" -7 "));
  EXPECT_EQ(6, errorOf([] { cint(32767.5); }));
  EXPECT_EQ(6, errorOf([] { cint(-32768.51); }));
  EXPECT_EQ(6, errorOf([] { cint("70000"); }));
  EXPECT_EQ(6, errorOf([] { cint(std::numeric_limits<double>::quiet_NaN()); }));
  EXPECT_EQ(13, errorOf([] { cint("abc"); }));
  EXPECT_EQ(13, errorOf([] { cint(""); }));
}

TEST(Clng, RoundsIntoThirtyTwoBits) {
  EXPECT_EQ(2147483646, clng(2147483646.5));
  // Written as a subtraction because the literal 2147483648 does not fit a 32-bit int.
  EXPECT_EQ(-2147483647 - 1, clng(-2147483648.5));
  EXPECT_EQ(70000, clng("70000"));
  EXPECT_EQ(6, errorOf([] { clng(2147483647.5); }));
  EXPECT_EQ(6, errorOf([] { clng("3000000000"); }));
  EXPECT_EQ(13, errorOf([] { clng("12x"); }));
}

TEST(Cbyte, RoundsIntoEightBits) {
  // 254 is even, so the half stays; 255.5 would become 256 and overflows.
  EXPECT_EQ(254, cbyte(254.5));
  EXPECT_EQ(0, cbyte(-0.5));
  EXPECT_EQ(6, errorOf([] { cbyte(255.5); }));
  EXPECT_EQ(6, errorOf([] { cbyte(-1); }));
}

TEST(Booleans, TrueHasAllBitsSet) {
  EXPECT_EQ(-1, vbBool(true));
  EXPECT_EQ(0, vbBool(false));
  EXPECT_EQ("True", boolText(true));
  EXPECT_EQ("False", boolText(false));

  struct Case {
    const char* text;
    bool value;
  };
  // "0.5" is True because cbool compares without rounding, whereas cint would make it 0.
  const Case cases[] = {{"True", true}, {" false ", false}, {"TRUE", true}, {"1", true},
                        {"-1", true},   {"0", false},       {"0.0", false}, {"0.5", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, cbool(c.text));
  }
  EXPECT_EQ(13, errorOf([] { cbool("yes"); }));
  EXPECT_EQ(13, errorOf([] { cbool(""); }));
  EXPECT_TRUE(cbool(2.0));
  EXPECT_FALSE(cbool(0.0));
}

}  // namespace
}  // namespace kevarun
