/*
 * Checks the language lookups in both directions and the reading of the user's language from the
 * machine profile. Names and identifiers are not one to one: several identifiers lead to one name,
 * and whatever is unknown ends at English. The tables therefore test each direction by itself, and
 * the round trip covers only the names that setup knows.
 */
#include "setup/variables/language_names.h"

#include <gtest/gtest.h>

#include "platform/machine/os_facts.h"

namespace setup {
namespace {

TEST(LanguageNames, NameToIdentifier) {
  struct Case {
    const char* name;
    const char* identifier;
  };
  // The whole name has to match apart from case. "Chinese" falls back to 1033 because the table
  // holds it only with a country, and " German" because blanks are not trimmed.
  const Case cases[] = {
      {"German", "1031"},
      {"german", "1031"},
      {"CHINESE (PRC)", "2052"},
      {"portugese (brazil)", "1046"},
      {"PORTUGESE (PORTUGAL)", "2070"},
      {"Portuguese (Brazil)", "1046"},
      {"Basque", "1069"},
      {"Klingon", "1033"},
      {"Chinese", "1033"},
      {"", "1033"},
      {" German", "1033"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.identifier, LanguageNameToLcid(c.name)) << c.name;
}

TEST(LanguageNames, IdentifierToName) {
  struct Case {
    std::uint32_t identifier;
    const char* name;
  };
  // Identifiers outside the table are split into a primary language and a sub-language: 2055 is
  // 0x0807, so the low ten bits give 7 (German) and the rest gives 2. 0x7F7F has sub-language 31,
  // above the limit of 20, and 0 has sub-language 0, so neither has a system name.
  const Case cases[] = {
      {3082, "Spanish"},
      {1034, "Spanish"},    // through the system's name
      {2055, "German"},     // German of Switzerland
      {0x10407, "German"},  // a sort order above the language
      {1033, "English"},
      {2057, "English"},
      {1028, "Chinese (Taiwan)"},
      {3076, "English"},  // Chinese of Hong Kong: the system says only "Chinese"
      {1046, "Portuguese (Brazil)"},
      {1050, "Croatian"},
      {2074, "English"},    // Serbian
      {0x7F7F, "English"},  // unknown to the system
      {0, "English"},
      {0x12345678, "English"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, LcidToLanguageName(c.identifier)) << c.identifier;
}

// The names are listed here a second time because the table is local to its source file; a
// language added there is not covered until it is added here.
TEST(LanguageNames, EveryTableNameRoundTrips) {
  for (const char* name : {"Arabic",
                           "Catalan",
                           "Chinese (Taiwan)",
                           "Chinese (PRC)",
                           "Czech",
                           "Danish",
                           "German",
                           "Greek",
                           "English",
                           "Spanish",
                           "Estonian",
                           "Finnish",
                           "French",
                           "Hebrew",
                           "Hungarian",
                           "Italian",
                           "Japanese",
                           "Korean",
                           "Lithuanian",
                           "Latvian",
                           "Dutch",
                           "Norwegian",
                           "Polish",
                           "Portuguese (Brazil)",
                           "Portuguese (Portugal)",
                           "Romanian",
                           "Russian",
                           "Croatian",
                           "Slovak",
                           "Swedish",
                           "Thai",
                           "Turkish",
                           "Slovenian",
                           "Vietnamese",
                           "Basque"}) {
    // A name missing from the table would become 1033 and return as English, so the comparison
    // exposes it.
    EXPECT_EQ(name, LcidToLanguageName(std::stoul(LanguageNameToLcid(name))));
  }
}

TEST(LanguageNames, DefaultLanguageFromTheProfile) {
  struct Case {
    std::uint32_t locale;
    std::uint32_t language;
  };
  // 0x10407 loses its sort order to the 16-bit mask and leaves 0x0407, which is 1031.
  const Case cases[] = {{0x0409, 1033}, {0x0407, 1031}, {0x10407, 1031}, {0, 0}};
  for (const Case& c : cases) {
    platform::machine::OsFacts facts;
    facts.localeId = c.locale;
    platform::machine::ScopedOsFacts scope(facts);
    for (bool user : {true, false}) EXPECT_EQ(c.language, GetDefaultLcid(user, !user)) << c.locale;
  }
}

}  // namespace
}  // namespace setup
