#include "setup/variables/language_names.h"

#include "platform/machine/os_facts.h"
#include "platform/text/casefold.h"

namespace setup {

namespace {

struct Language {
  const char* name;
  std::uint32_t identifier;
};

// The languages of the language file and the language dialog.
constexpr Language kLanguages[] = {
    {"Arabic", 1025},
    {"Catalan", 1027},
    {"Chinese (Taiwan)", 1028},
    {"Chinese (PRC)", 2052},
    {"Czech", 1029},
    {"Danish", 1030},
    {"German", 1031},
    {"Greek", 1032},
    {"English", 1033},
    {"Spanish", 3082},
    {"Estonian", 1061},
    {"Finnish", 1035},
    {"French", 1036},
    {"Hebrew", 1037},
    {"Hungarian", 1038},
    {"Italian", 1040},
    {"Japanese", 1041},
    {"Korean", 1042},
    {"Lithuanian", 1063},
    {"Latvian", 1062},
    {"Dutch", 1043},
    {"Norwegian", 1044},
    {"Polish", 1045},
    {"Portuguese (Brazil)", 1046},
    {"Portuguese (Portugal)", 2070},
    {"Romanian", 1048},
    {"Russian", 1049},
    {"Croatian", 1050},
    {"Slovak", 1051},
    {"Swedish", 1053},
    {"Thai", 1054},
    {"Turkish", 1055},
    {"Slovenian", 1060},
    {"Vietnamese", 1066},
    {"Basque", 1069},
};

// Spellings that name files of older builds carry.
constexpr Language kMisspellings[] = {
    {"PORTUGESE (BRAZIL)", 1046},
    {"PORTUGESE (PORTUGAL)", 2070},
};

constexpr std::uint32_t kEnglish = 1033;

// The system's English names of languages by primary language (the low ten
// bits of an identifier). Chinese and Portuguese carry no country here, as on
// the system, so they do not name a table entry.
struct PrimaryLanguage {
  std::uint32_t primary;
  const char* name;
};
constexpr PrimaryLanguage kPrimaryLanguages[] = {
    {0x01, "Arabic"},     {0x02, "Bulgarian"},  {0x03, "Catalan"},    {0x04, "Chinese"},
    {0x05, "Czech"},      {0x06, "Danish"},     {0x07, "German"},     {0x08, "Greek"},
    {0x09, "English"},    {0x0A, "Spanish"},    {0x0B, "Finnish"},    {0x0C, "French"},
    {0x0D, "Hebrew"},     {0x0E, "Hungarian"},  {0x0F, "Icelandic"},  {0x10, "Italian"},
    {0x11, "Japanese"},   {0x12, "Korean"},     {0x13, "Dutch"},      {0x14, "Norwegian"},
    {0x15, "Polish"},     {0x16, "Portuguese"}, {0x18, "Romanian"},   {0x19, "Russian"},
    {0x1B, "Slovak"},     {0x1C, "Albanian"},   {0x1D, "Swedish"},    {0x1E, "Thai"},
    {0x1F, "Turkish"},    {0x20, "Urdu"},       {0x21, "Indonesian"}, {0x22, "Ukrainian"},
    {0x23, "Belarusian"}, {0x24, "Slovenian"},  {0x25, "Estonian"},   {0x26, "Latvian"},
    {0x27, "Lithuanian"}, {0x29, "Farsi"},      {0x2A, "Vietnamese"}, {0x2B, "Armenian"},
    {0x2C, "Azeri"},      {0x2D, "Basque"},     {0x2F, "Macedonian"}, {0x36, "Afrikaans"},
    {0x37, "Georgian"},   {0x38, "Faroese"},    {0x39, "Hindi"},      {0x3E, "Malay"},
    {0x3F, "Kazakh"},     {0x41, "Swahili"},    {0x43, "Uzbek"},      {0x44, "Tatar"},
    {0x56, "Galician"},
};

constexpr std::uint32_t kPrimaryCroatianSerbian = 0x1A;
// Sub-languages of 0x1A: 1 and 4 are Croatian, 5 and 8 Bosnian, the rest
// Serbian.
const char* croatianSerbianName(std::uint32_t sub) {
  if (sub == 1 || sub == 4) return "Croatian";
  if (sub == 5 || sub == 8) return "Bosnian";
  return "Serbian";
}

// The largest sub-language any language has; beyond it an identifier is
// unknown.
constexpr std::uint32_t kMaxSubLanguage = 0x14;

}  // namespace

std::string LanguageNameToLcid(std::string_view name) {
  for (const Language& l : kLanguages) {
    if (platform::text::equalsNoCaseAscii(name, l.name)) return std::to_string(l.identifier);
  }
  for (const Language& l : kMisspellings) {
    if (platform::text::equalsNoCaseAscii(name, l.name)) return std::to_string(l.identifier);
  }
  return std::to_string(kEnglish);
}

std::optional<std::string> systemEnglishLanguageName(std::uint32_t identifier) {
  if (identifier > 0xFFFFF) return std::nullopt;  // only a sort id may stand above the language
  std::uint32_t language = identifier & 0xFFFF;
  std::uint32_t primary = language & 0x3FF;
  std::uint32_t sub = language >> 10;
  if (sub < 1 || sub > kMaxSubLanguage) return std::nullopt;
  if (primary == kPrimaryCroatianSerbian) return croatianSerbianName(sub);
  for (const PrimaryLanguage& p : kPrimaryLanguages) {
    if (p.primary == primary) return p.name;
  }
  return std::nullopt;
}

std::string LcidToLanguageName(std::uint32_t identifier) {
  for (const Language& l : kLanguages) {
    if (l.identifier == identifier) return l.name;
  }
  std::optional<std::string> systemName = systemEnglishLanguageName(identifier);
  if (systemName) {
    std::string found = LanguageNameToLcid(*systemName);
    if (found != std::to_string(kEnglish)) return LcidToLanguageName(std::stoul(found));
  }
  return "English";
}

std::uint32_t GetDefaultLcid(bool user, bool defaultLanguage) {
  // The profile keeps one locale for the user and the system, and its
  // default language is its own language.
  return platform::machine::osFacts().localeId & 0xFFFF;
}

}  // namespace setup
