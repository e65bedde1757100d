/*
 * Pins down the normalising of the instance argument and the complete set of names for each
 * accepted number. The expected names are written out in full instead of being built from a
 * suffix, so a mistake in the suffix arithmetic cannot repeat itself here.
 */
#include "kevarun/settings/instance_names.h"

#include <gtest/gtest.h>

namespace kevarun {
namespace {

TEST(NumeroIstanzaTest, TrimsAndDefaultsToOne) {
  EXPECT_EQ("1", instanceNumber(""));
  EXPECT_EQ("1", instanceNumber("   "));
  EXPECT_EQ("3", instanceNumber(" 3 "));
  // "0" must survive as it is, because its names differ from those of "1" in the settings
  // template.
  EXPECT_EQ("0", instanceNumber("0"));
}

TEST(NomiIstanzaTest, TableOfInstances) {
  struct Case {
    const char* number;
    NomiIstanza names;
  };
  const NomiIstanza base{"\\KR_IN",        "KR_INPUT",       "\\KR_OUT",     "KR_OUTPUT",
                         "\\ConfigKR.ini", "\\ConfigKR.rel", "\\Status.ini", "\\Trace.txt",
                         "\\ShareDir.bat", "\\Temp",         "ECR_NU.TXT"};
  // Instance "0" is the base set with the template name emptied; all its other names equal those
  // of "1".
  NomiIstanza zero = base;
  zero.settingsTemplate = "";
  const Case cases[] = {
      {"", base},
      {"1", base},
      {"0", zero},
      {"2",
       {"\\KR_IN_1", "KR_INPUT_1", "\\KR_OUT_1", "KR_OUTPUT_1", "\\ConfigKR1.ini",
        "\\ConfigKR1.rel", "\\Status1.ini", "\\Trace1.txt", "\\ShareDir1.bat", "\\Temp1",
        "ECR1_NU.TXT"}},
      {"3",
       {"\\KR_IN_2", "KR_INPUT_2", "\\KR_OUT_2", "KR_OUTPUT_2", "\\ConfigKR2.ini",
        "\\ConfigKR2.rel", "\\Status2.ini", "\\Trace2.txt", "\\ShareDir2.bat", "\\Temp2",
        "ECR2_NU.TXT"}},
      {"4",
       {"\\KR_IN_3", "KR_INPUT_3", "\\KR_OUT_3", "KR_OUTPUT_3", "\\ConfigKR3.ini",
        "\\ConfigKR3.rel", "\\Status3.ini", "\\Trace3.txt", "\\ShareDir3.bat", "\\Temp3",
        "ECR3_NU.TXT"}},
      {"5",
       {"\\KR_IN_4", "KR_INPUT_4", "\\KR_OUT_4", "KR_OUTPUT_4", "\\ConfigKR4.ini",
        "\\ConfigKR4.rel", "\\Status4.ini", "\\Trace4.txt", "\\ShareDir4.bat", "\\Temp4",
        "ECR4_NU.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    auto names = instanceNames(c.number);
    ASSERT_TRUE(names.has_value());
    // The defaulted comparison covers every member, so one wrong name fails the row.
    EXPECT_EQ(c.names, *names);
  }
  EXPECT_EQ("\\Temp3\\OldTrace", oldTraceFolder(*instanceNames("4")));
}

TEST(NomiIstanzaTest, OtherArgumentsHaveNoNames) {
  // " 2" is refused because instanceNames does not trim; that is left to instanceNumber.
  for (const char* number : {"6", "a", "10", "-1", " 2", "02", "1.0"}) {
    EXPECT_FALSE(instanceNames(number).has_value()) << number;
  }
}

}  // namespace
}  // namespace kevarun
