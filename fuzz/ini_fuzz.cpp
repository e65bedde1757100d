// The INI text: lookups and in-place edits of any text, with names and
// values from the input. With a section, key and value a caller can write
// and read back (one line each, no blanks around them, no "]" in the
// section, no "=" in the key and no comment or header start, no enclosing
// quotes around the value), a set value reads back as written, also from
// the edited text parsed anew; setting it again changes nothing; a removed
// key or section is gone. Any text is parsed and edited without a crash.

#include <algorithm>

#include "fuzz/fuzz_util.h"
#include "platform/profile/profile_document.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a'; }

/// One line of text without blanks around it and none of `forbidden`.
bool plainText(std::string_view s, std::string_view forbidden) {
  if (!s.empty() && (blank(s.front()) || blank(s.back()))) return false;
  return std::none_of(s.begin(), s.end(), [&](char c) {
    return c == '\r' || c == '\n' || c == '\0' || forbidden.find(c) != std::string_view::npos;
  });
}

bool writableSection(std::string_view s) { return !s.empty() && plainText(s, "]"); }

bool writableKey(std::string_view s) {
  return !s.empty() && plainText(s, "=") && s.front() != ';' && s.front() != '[';
}

bool writableValue(std::string_view s) {
  const bool quoted =
      s.size() >= 2 && s.front() == s.back() && (s.front() == '"' || s.front() == '\'');
  return plainText(s, "") && !quoted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::profile::ProfileDocument;
  FuzzedDataProvider in(data, size);
  const std::string section = in.ConsumeRandomLengthString(32);
  const std::string key = in.ConsumeRandomLengthString(32);
  const std::string value = in.ConsumeRandomLengthString(64);
  ProfileDocument doc(in.ConsumeRemainingBytesAsString());

  doc.sectionNames();
  doc.keyNames(section);
  doc.value(section, key);
  doc.hasSection(section);

  ProfileDocument edited(doc.text());
  edited.setValue(section, key, value);
  if (writableSection(section) && writableKey(key) && writableValue(value)) {
    fuzz::check(edited.value(section, key) == value);
    fuzz::check(ProfileDocument(edited.text()).value(section, key) == value);
    fuzz::check(!edited.setValue(section, key, value));
    edited.removeKey(section, key);
    fuzz::check(!edited.value(section, key).has_value());
    edited.removeSection(section);
    fuzz::check(!edited.hasSection(section));
  } else {
    edited.removeKey(section, key);
    edited.removeSection(section);
  }
  return 0;
}
