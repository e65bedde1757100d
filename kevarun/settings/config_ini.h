#pragma once
// The configuration INI of an instance ("\ConfigKR.ini", "\ConfigKR1.ini" to
// "\ConfigKR4.ini" in the program folder) and the settings record it is
// loaded into. Nothing else reads the file: every other module reads the
// record. Sections: "PORTA", "FOLDER_ESTERNI", "PARAMETRI", "FORMATO FILE",
// "REGOLE", "STCP".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kevarun/basic/error_trap.h"
#include "kevarun/settings/instance_names.h"
#include "kevarun/settings/settings_record.h"
#include "kevarun/settings/trace_writer.h"

namespace platform::profile {
struct ProfileFiles;
}
namespace platform::winpath {
class FileSystem;
}

namespace kevarun {

/// How much of a key's value the reads of the settings and exit-status
/// files take (the buffer of GetPrivateProfileString).
inline constexpr std::size_t kSettingValueBuffer = 100;

/// The defaults of the client listener's keys "AllowedClients" and
/// "BindAddress" of section "STCP": loopback only.
inline constexpr const char* kLoopbackClients = "127.0.0.1 ::1";
inline constexpr const char* kLoopbackAddress = "127.0.0.1";

class MainWindow;

/// How a key's text becomes its field.
enum class KeyParse {
  trimmedText,   // blanks around removed
  rawText,       // as the profile read returns it
  number,        // leading number, rounded half to even into the field; 6 when it does not fit
  numberText,    // leading number, not rounded, kept as its decimal text ("300ms" -> "300")
  strictNumber,  // the whole text must be a number (13 otherwise), rounded into the field
};

/// The field of the record a key fills: a text, an Integer or a Long.
using ConfigField =
    std::variant<std::string ParametriConfigurazione::*, std::int16_t ParametriConfigurazione::*,
                 std::int32_t ParametriConfigurazione::*>;

/// One key of the file as LEGGIINIFILE reads it.
struct ConfigKey {
  const char* section;
  const char* key;
  ConfigField field;
  KeyParse parse;
  /// The text taken when the key is missing or empty, parsed as above.
  const char* whenMissing;
};

/// The keys in reading order.
const std::vector<ConfigKey>& configKeys();

/// `LEGGIINIFILE`: loads every key of the file at `path` into
/// `state.parameters` (a missing file, section or key takes the key's
/// value for missing). Then: `FreqTimer` below 500 becomes 500; a negative
/// `SettleTime` (missing: 1000) and a negative `KeepOldTraces` (missing: 30)
/// become 0; `LinguaSel`
/// 0 or 5 sets `CodiceLingua` and moves the main window's language marker
/// (`main` may be null), another value leaves both alone; rules 01 to 03
/// become 1, 0, 1; the STCP notifications "Chiave", "Carta" and "Cover" are
/// forced to 0.
///
/// A key whose value cannot be taken (a number outside its field, a word in
/// a strict STCP key) is traced to `traceFileOnly` as the routine's error
/// tail (" -----> Errore in routine LEGGIINIFILE  6") and a line naming the
/// key, and takes its value for missing; the keys after it are read as
/// usual, so one bad value never leaves the later settings unread.
void LEGGIINIFILE(platform::profile::ProfileFiles& files, std::string_view path,
                  SettingsState& state, const TraceSink& traceFileOnly, MainWindow* main = nullptr);

/// `SCRIVIFILECONFIGURAZIONE`: writes the record key by key in the fixed
/// order (PORTA, PARAMETRI, FORMATO FILE, FOLDER_ESTERNI, REGOLE, STCP):
/// texts without surrounding blanks, numbers in decimal without blanks.
/// Rules 01 to 03 and the run-time override of rule 13 are never written;
/// "LinguaSel" is left out while `FlagConfigurazioneAperta` is set. A key
/// the profile layer cannot write is skipped silently, as the Windows call
/// does; a run-time error ends the write and is traced.
void SCRIVIFILECONFIGURAZIONE(platform::profile::ProfileFiles& files, std::string_view path,
                              const SettingsState& state, const TraceSink& traceFileOnly);

/// `APPLICAPARAMETRICONFIGURAZIONE`: `FlagTraceFile` := (`Trace` = 1);
/// `FlagTraceLista` := (`Monitorizza` = 1), and the same into
/// `FlagTraceListaSalvato` when the reconnect retries are on (otherwise that
/// one is left alone).
void APPLICAPARAMETRICONFIGURAZIONE(const ParametriConfigurazione& parameters, TraceFlags& flags);

/// The start-up's restore of a missing configuration file: when the file at
/// programFolder + `settingsIni` does not exist, the instance has a template
/// (`settingsTemplate` not empty) and the template exists, the template is
/// copied onto it. True when a copy was made. A failing copy raises VbError
/// with the runtime's file error number (53, 76, 70, 75...).
bool restoreSettingsFromTemplate(platform::winpath::FileSystem& files,
                                 std::string_view programFolder, const NomiIstanza& names);

}  // namespace kevarun
