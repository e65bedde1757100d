#pragma once
// The date and time formats of the user's locale, as the script sees them
// in DATE and TIME: the locale's short date format and long time format.
// The machine profile has one locale (its LocaleID); a few common locales
// have their Windows formats, every other one gets the neutral forms
// "yyyy-MM-dd" and "HH:mm:ss". Pure functions; any thread.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace setup {

struct LocaleFormats {
  std::string_view shortDate;  // "M/d/yyyy"
  std::string_view longTime;   // "h:mm:ss tt"
};

/// The formats of a locale identifier (its language and country).
LocaleFormats localeFormats(std::uint32_t localeId);

/// `time` in a Windows date or time pattern: d dd M MM yy yyyy, h hh (12
/// hours) H HH mm ss, tt (AM/PM); other characters stand for themselves.
std::string formatLocalTime(std::string_view pattern, const std::tm& time);

}  // namespace setup
