/*
 * Formats one afternoon through the patterns of several locales, one of them absent from the
 * table, and then midnight through a pattern written by hand.
 */
#include "setup/system/locale_formats.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

TEST(LocaleFormats, DatesAndTimesOfTheLocale) {
  std::tm afternoon{};
  afternoon.tm_year = 2026 - 1900;
  // tm_mon counts from 0, so 2 is March.
  afternoon.tm_mon = 2;
  afternoon.tm_mday = 7;
  afternoon.tm_hour = 15;
  afternoon.tm_min = 4;
  afternoon.tm_sec = 9;
  struct Case {
    std::uint32_t locale;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {0x0409, "3/7/2026", "3:04:09 PM"}, {0x0410, "07/03/2026", "15:04:09"},
      {0x0418, "07.03.2026", "15:04:09"}, {0x0C0A, "07/03/2026", "15:04:09"},
      {0x0411, "2026-03-07", "15:04:09"},  // not in the table: neutral
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    LocaleFormats formats = localeFormats(c.locale);
    EXPECT_EQ(c.date, formatLocalTime(formats.shortDate, afternoon));
    EXPECT_EQ(c.time, formatLocalTime(formats.longTime, afternoon));
  }
  // Hour 0 has to print as 12 AM. The zeroed day is no real date, but this pattern never reads it.
  std::tm midnight{};
  midnight.tm_year = 99;
  EXPECT_EQ("12:00:00 AM 99", formatLocalTime("h:mm:ss tt yy", midnight));
}

}  // namespace
}  // namespace setup
