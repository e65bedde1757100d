/*
 * Finds a locale's date and time patterns in a fixed table and renders a broken-down time through
 * a pattern, one run of equal characters at a time. The lookup hands out views of string literals,
 * so a result stays valid for the whole run and can go to the formatter at any later time.
 */
#include "setup/system/locale_formats.h"

#include <cstdio>

namespace setup {
namespace {

struct LocaleRow {
  std::uint32_t localeId;
  LocaleFormats formats;
};

constexpr LocaleRow kLocales[] = {
    {0x0409, {"M/d/yyyy", "h:mm:ss tt"}},  // English (United States)
    {0x0809, {"dd/MM/yyyy", "HH:mm:ss"}},  // English (United Kingdom)
    {0x0410, {"dd/MM/yyyy", "HH:mm:ss"}},  // Italian (Italy)
    {0x0418, {"dd.MM.yyyy", "HH:mm:ss"}},  // Romanian (Romania)
    {0x0407, {"dd.MM.yyyy", "HH:mm:ss"}},  // German (Germany)
    {0x040C, {"dd/MM/yyyy", "HH:mm:ss"}},  // French (France)
    {0x0C0A, {"dd/MM/yyyy", "H:mm:ss"}},   // Spanish (Spain)
};
constexpr LocaleFormats kNeutral{"yyyy-MM-dd", "HH:mm:ss"};

std::string number(int value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

}  // namespace

LocaleFormats localeFormats(std::uint32_t localeId) {
  for (const LocaleRow& row : kLocales) {
    // Only the low 16 bits count: 0x00010407, which carries a sort order in the high half, still
    // finds the 0x0407 row.
    if (row.localeId == (localeId & 0xFFFF)) return row.formats;
  }
  return kNeutral;
}

std::string formatLocalTime(std::string_view pattern, const std::tm& time) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    // Longer runs are treated as two digits, so "ddd" on the 7th gives "07" and not a weekday
    // name.
    int width = run >= 2 ? 2 : 1;
    // Hours 0 and 12 both show as 12, and 15 shows as 3.
    int hour12 = time.tm_hour % 12 == 0 ? 12 : time.tm_hour % 12;
    switch (c) {
      case 'd':
        out += number(time.tm_mday, width);
        break;
      case 'M':
        out += number(time.tm_mon + 1, width);
        break;
      case 'y':
        // tm_year counts from 1900: 126 gives "2026" for "yyyy" and "26" for a shorter run.
        out += run >= 4 ? number(time.tm_year + 1900, 4) : number(time.tm_year % 100, 2);
        break;
      case 'h':
        out += number(hour12, width);
        break;
      case 'H':
        out += number(time.tm_hour, width);
        break;
      case 'm':
        out += number(time.tm_min, width);
        break;
      case 's':
        out += number(time.tm_sec, width);
        break;
      case 't':
        out += time.tm_hour < 12 ? "AM" : "PM";
        break;
      default:
        out.append(run, c);
    }
    i += run;
  }
  return out;
}

}  // namespace setup
