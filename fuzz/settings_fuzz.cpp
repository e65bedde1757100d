// The settings file: any bytes read as ConfigKR.ini, then written back and
// read again; a bad value is traced and takes its default, never an error.

#include "fuzz/fuzz_util.h"
#include "kevarun/settings/config_ini.h"
#include "platform/profile/profile_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kPath = "C:\\KR\\ConfigKR.ini";
  platform::profile::MemoryProfileFiles files;
  files.put(kPath, fuzz::bytesOf(data, size));
  kevarun::SettingsState state;
  kevarun::LEGGIINIFILE(files, kPath, state, fuzz::nullSink());
  kevarun::TraceFlags flags;
  kevarun::APPLICAPARAMETRICONFIGURAZIONE(state.parametri, flags);

  kevarun::SCRIVIFILECONFIGURAZIONE(files, kPath, state, fuzz::nullSink());
  kevarun::SettingsState again;
  kevarun::LEGGIINIFILE(files, kPath, again, fuzz::nullSink());
  return 0;
}
