#pragma once
// The 35 languages setup knows by English name, and the conversions between
// those names and Windows language identifiers (decimal, e.g. 1033 for
// English). The user's language comes from the OS facts profile
// (platform/machine/os_facts.h). Pure lookups; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace setup {

/// The identifier, as decimal text, of an English language name compared
/// ignoring case ("german" gives "1031"); the misspellings
/// "PORTUGESE (BRAZIL)" and "PORTUGESE (PORTUGAL)" are accepted too. "1033"
/// for every name not in the table.
std::string LanguageNameToLcid(std::string_view name);

/// One of the 35 names for any identifier: the table's name when the
/// identifier is in the table; else the system's English name of the
/// identifier's language when that is in the table (2055, German of
/// Switzerland, gives "German"); else "English".
std::string LcidToLanguageName(std::uint32_t identifier);

/// The system's English name of an identifier's language (the locale
/// information "English language name"), or nothing for an identifier it
/// does not know. Several identifiers share one name ("Spanish" for 1034 and
/// 3082, "Chinese" for every Chinese one).
std::optional<std::string> systemEnglishLanguageName(std::uint32_t identifier);

/// The language identifier of the user's (user) or the system's default
/// locale, its default language (defaultLanguage) or its own language; the
/// profile has one locale for both, and the language is its low 16 bits.
/// 0 when the profile's locale is 0 (no locale).
std::uint32_t GetDefaultLcid(bool user, bool defaultLanguage);

}  // namespace setup
