// The settings file: any bytes read as ConfigKR.ini, then written back and
// read again. A bad value is traced and takes its default, never an error;
// the settings as read, once written, read back the same and without a
// trace line (every written value is one the reading takes), unless a text
// still stands in quotes after the reading took one pair off (the profile
// read takes off one pair each time, as on Windows), or ends in a blank the
// reading trims (a value cut to its key's length can end in one).

#include <string>
#include <variant>

#include "fuzz/fuzz_util.h"
#include "kevarun/settings/config_ini.h"
#include "platform/profile/profile_files.h"

namespace {

bool quoted(const std::string& s) {
  return s.size() >= 2 && s.front() == s.back() && (s.front() == '"' || s.front() == '\'');
}

bool trimmedByTheReading(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
}

bool changesOnTheNextReading(const std::string& s) {
  return quoted(s) ||
         (!s.empty() && (trimmedByTheReading(s.front()) || trimmedByTheReading(s.back())));
}

/// A text setting that a write and a read give back changed.
bool anyQuotedText(const kevarun::ParametriConfigurazione& p) {
  for (const kevarun::ConfigKey& key : kevarun::configKeys()) {
    const auto* text = std::get_if<std::string kevarun::ParametriConfigurazione::*>(&key.field);
    if (text != nullptr && changesOnTheNextReading(p.**text)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kPath = "C:\\KR\\ConfigKR.ini";
  platform::profile::MemoryProfileFiles files;
  files.put(kPath, fuzz::bytesOf(data, size));
  kevarun::SettingsState state;
  kevarun::LEGGIINIFILE(files, kPath, state, fuzz::nullSink());
  kevarun::TraceFlags flags;
  kevarun::APPLICAPARAMETRICONFIGURAZIONE(state.parameters, flags);

  int traced = 0;
  const kevarun::TraceSink count = [&](const std::string&) { ++traced; };
  kevarun::SCRIVIFILECONFIGURAZIONE(files, kPath, state, count);
  kevarun::SettingsState again;
  kevarun::LEGGIINIFILE(files, kPath, again, count);
  if (!anyQuotedText(state.parameters)) {
    fuzz::check(traced == 0);
    fuzz::check(again.parameters == state.parameters);
  }
  return 0;
}
