/*
 * Moves the settings between an INI file and ParametriConfigurazione, driven by one table that
 * ties each section and key to a field, a way of parsing and a value for missing. LEGGIINIFILE
 * reads the whole table, then corrects ranges and forces some fields; SCRIVIFILECONFIGURAZIONE
 * writes the keys of writeOrder and finds their fields through the same table.
 * APPLICAPARAMETRICONFIGURAZIONE derives the trace flags from the parameters, so it has to run
 * after a load to see the loaded values. restoreSettingsFromTemplate supplies an INI where there
 * is none, which only helps a load that comes later.
 */
#include "kevarun/settings/config_ini.h"

#include <type_traits>

#include "kevarun/basic/conversions.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/basic/vb_error.h"
#include "kevarun/window/main_window.h"
#include "platform/profile/private_profile.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

namespace {

using P = ParametriConfigurazione;

// Keys in the order the writer puts them; each is found in configKeys().
const std::pair<const char*, const char*> writeOrder[] = {
    {"PORTA", "PID"},
    {"PORTA", "PortSettings"},
    {"PORTA", "ComPort"},
    {"PORTA", "UsbPort"},
    {"PORTA", "LanPort"},
    {"PORTA", "LanAdd"},
    {"PARAMETRI", "AutoStart"},
    {"PARAMETRI", "RunMinimize"},
    {"PARAMETRI", "Monitorizza"},
    {"PARAMETRI", "Trace"},
    {"PARAMETRI", "FreqTimer"},
    {"PARAMETRI", "SettleTime"},
    {"PARAMETRI", "PrimoPiano"},
    {"PARAMETRI", "LinguaSel"},
    {"FORMATO FILE", "EstensioneIN"},
    {"FORMATO FILE", "EstensioneOUT"},
    {"FORMATO FILE", "TipoFileKEVA"},
    {"FOLDER_ESTERNI", "AbilitazioneFolder"},
    {"FOLDER_ESTERNI", "AbilitazioneOutput"},
    {"FOLDER_ESTERNI", "LetteraFolder"},
    {"FOLDER_ESTERNI", "DelayCopyFolder"},
    {"REGOLE", "Regola_04"},
    {"REGOLE", "Regola_05"},
    {"REGOLE", "Regola_06"},
    {"REGOLE", "Regola_07"},
    {"REGOLE", "Regola_08"},
    {"REGOLE", "Regola_09"},
    {"REGOLE", "Regola_10"},
    {"REGOLE", "Regola_11"},
    {"REGOLE", "Regola_12"},
    {"REGOLE", "Regola_13"},
    {"REGOLE", "Regola_14"},
    {"REGOLE", "Regola_15"},
    {"REGOLE", "Regola_19"},
    {"REGOLE", "Regola_20"},
    {"STCP", "Abilitazione"},
    {"STCP", "Porta"},
    {"STCP", "Risposta"},
    {"STCP", "Processo"},
    {"STCP", "Chiave"},
    {"STCP", "Carta"},
    {"STCP", "Cover"},
};

// Gives a double whichever conversion the key asks for; the range is checked only afterwards, when
// apply narrows it to the field's type.
double numberOf(KeyParse parse, std::string_view text) {
  if (parse == KeyParse::strictNumber) return cdbl(text);
  return val(text);
}

// Puts the text of one key into its field, parsed as the key says; raises
// what the conversion raises (6 out of range, 13 not a number).
void apply(P& p, const ConfigKey& key, std::string_view text) {
  std::visit(
      [&](auto field) {
        using Field = std::remove_reference_t<decltype(p.*field)>;
        // The field's type decides first and the parse kind second: the text kinds matter only for
        // string fields, and a number field looks only at whether the kind is strictNumber.
        if constexpr (std::is_same_v<Field, std::string>) {
          switch (key.parse) {
            case KeyParse::trimmedText:
              p.*field = trim(text);
              break;
            case KeyParse::numberText:
              // Through a number and back to text, so the field holds the number's plain form:
              // "0300" is stored as "300".
              p.*field = cstr(val(text));
              break;
            default:
              // Raw text keeps its blanks in memory; textOf trims them when the field is written
              // back.
              p.*field = std::string(text);
          }
        } else if constexpr (std::is_same_v<Field, std::int16_t>) {
          // The 16-bit fields need cint, whose range is narrower than clng's: 40000 raises error 6
          // here but fits a 32-bit field.
          p.*field = cint(numberOf(key.parse, text));
        } else {
          p.*field = clng(numberOf(key.parse, text));
        }
      },
      key.field);
}

std::string textOf(const P& p, const ConfigField& field) {
  return std::visit(
      [&](auto f) -> std::string {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(p.*f)>, std::string>) {
          return trim(p.*f);
        } else {
          return std::to_string(p.*f);
        }
      },
      field);
}

// Compares exactly, letter case included. A pair in writeOrder without a row in configKeys() ends
// here with an error instead of being skipped, so a key renamed in one list must be renamed in the
// other.
const ConfigKey& findKey(std::string_view section, std::string_view name) {
  for (const ConfigKey& key : configKeys()) {
    if (section == key.section && name == key.key) return key;
  }
  throw VbError(kErrInvalidArgument);
}

// One key: read, parse, store. A value that cannot be stored is traced with
// its key and gives way to the key's value for missing.
void readKey(platform::profile::ProfileFiles& files, std::string_view path, P& p,
             const ConfigKey& key, const TraceSink& traceFileOnly) {
  // Declared outside the trapped block so that the error handler can still trace the text that was
  // read.
  std::string text;
  trapErrorsWith(
      [&] {
        // The default "" makes a missing key and an empty one look alike; both then take
        // whenMissing. A LanPort line with nothing after the "=" therefore gives "9100".
        text = platform::profile::getPrivateProfileString(files, key.section, key.key, "",
                                                          kSettingValueBuffer, path);
        apply(p, key, text.empty() ? std::string_view(key.whenMissing) : text);
      },
      [&](const VbError& e) {
        traceFileOnly(ErrorTail::routine("LEGGIINIFILE").text(e.number()));
        traceFileOnly("        Chiave [" + std::string(key.section) + "] " + key.key + " = " +
                      text);
        // Replaces the bad value at once, so one unreadable key costs only itself: the loop in
        // LEGGIINIFILE goes on with the next key.
        apply(p, key, key.whenMissing);
      });
}

}  // namespace

const std::vector<ConfigKey>& configKeys() {
  using K = KeyParse;
  // Built once, at the first call, and shared by reader and writer. A new setting needs a row here
  // to be read and a pair in writeOrder to be saved as well; KeepOldTraces, AllowedClients and
  // BindAddress have only the row, so saving never writes them. The whenMissing text passes
  // through the same parsing as a value from the file, so it must suit the field's type.
  static const std::vector<ConfigKey> keys = {
      {"PORTA", "PID", &P::PID, K::trimmedText, ""},
      {"PORTA", "PortSettings", &P::PortSettings, K::trimmedText, ""},
      {"PORTA", "ComPort", &P::ComPort, K::number, "0"},
      {"PORTA", "UsbPort", &P::UsbPort, K::number, "0"},
      {"PORTA", "LanPort", &P::LanPort, K::trimmedText, "9100"},
      {"PORTA", "LanAdd", &P::LanAdd, K::trimmedText, "192.168.0.1"},
      {"FOLDER_ESTERNI", "AbilitazioneFolder", &P::AbilitazioneFolder, K::number, "0"},
      {"FOLDER_ESTERNI", "LetteraFolder", &P::LetteraFolder, K::trimmedText, "U"},
      {"FOLDER_ESTERNI", "DelayCopyFolder", &P::DelayCopyFolder, K::numberText, "300"},
      {"FOLDER_ESTERNI", "AbilitazioneOutput", &P::AbilitazioneOutput, K::number, "0"},
      {"PARAMETRI", "AutoStart", &P::AutoStart, K::number, "0"},
      {"PARAMETRI", "RunMinimize", &P::RunMinimize, K::number, "0"},
      {"PARAMETRI", "Monitorizza", &P::Monitorizza, K::number, "0"},
      {"PARAMETRI", "Trace", &P::Trace, K::number, "0"},
      {"PARAMETRI", "FreqTimer", &P::FreqTimer, K::number, "0"},
      {"PARAMETRI", "SettleTime", &P::SettleTime, K::number, "1000"},
      {"PARAMETRI", "KeepOldTraces", &P::KeepOldTraces, K::number, "30"},
      {"PARAMETRI", "PrimoPiano", &P::PrimoPiano, K::number, "1"},
      {"PARAMETRI", "LinguaSel", &P::LinguaSel, K::number, "0"},
      {"FORMATO FILE", "EstensioneIN", &P::EstensioneIN, K::rawText, ""},
      {"FORMATO FILE", "EstensioneOUT", &P::EstensioneOUT, K::rawText, ""},
      {"FORMATO FILE", "TipoFileKEVA", &P::TipoFileKEVA, K::number, "0"},
      {"REGOLE", "Regola_04", &P::Regola_04, K::number, "0"},
      {"REGOLE", "Regola_05", &P::Regola_05, K::number, "0"},
      {"REGOLE", "Regola_06", &P::Regola_06, K::number, "0"},
      {"REGOLE", "Regola_07", &P::Regola_07, K::number, "0"},
      {"REGOLE", "Regola_08", &P::Regola_08, K::number, "0"},
      {"REGOLE", "Regola_09", &P::Regola_09, K::number, "0"},
      {"REGOLE", "Regola_10", &P::Regola_10, K::number, "0"},
      {"REGOLE", "Regola_11", &P::Regola_11, K::number, "0"},
      {"REGOLE", "Regola_12", &P::Regola_12, K::number, "0"},
      {"REGOLE", "Regola_13", &P::Regola_13, K::number, "0"},
      {"REGOLE", "Regola_14", &P::Regola_14, K::number, "0"},
      {"REGOLE", "Regola_15", &P::Regola_15, K::number, "1"},
      {"REGOLE", "Regola_19", &P::Regola_19, K::number, "1"},
      {"REGOLE", "Regola_20", &P::Regola_20, K::number, "1"},
      {"STCP", "Abilitazione", &P::STCP_Abilitazione, K::strictNumber, "0"},
      {"STCP", "Porta", &P::STCP_Porta, K::trimmedText, "1100"},
      {"STCP", "Risposta", &P::STCP_Risposta, K::strictNumber, "0"},
      {"STCP", "Processo", &P::STCP_Processo, K::strictNumber, "0"},
      {"STCP", "Chiave", &P::STCP_Chiave, K::strictNumber, "0"},
      {"STCP", "Carta", &P::STCP_Carta, K::strictNumber, "0"},
      {"STCP", "Cover", &P::STCP_Cover, K::strictNumber, "0"},
      {"STCP", "AllowedClients", &P::clientAllowList, K::trimmedText, kLoopbackClients},
      {"STCP", "BindAddress", &P::clientBindAddress, K::trimmedText, kLoopbackAddress},
  };
  return keys;
}

void LEGGIINIFILE(platform::profile::ProfileFiles& files, std::string_view path,
                  SettingsState& state, const TraceSink& traceFileOnly, MainWindow* main) {
  trapErrors(traceFileOnly, ErrorTail::routine("LEGGIINIFILE"), [&] {
    P& p = state.parameters;
    for (const ConfigKey& key : configKeys()) readKey(files, path, p, key, traceFileOnly);

    // The limits are applied after all keys are read, so they hold for the values for missing too,
    // such as FreqTimer's "0".
    if (p.FreqTimer < kMinFreqTimer) p.FreqTimer = kMinFreqTimer;
    if (p.SettleTime < 0) p.SettleTime = 0;
    if (p.KeepOldTraces < 0) p.KeepOldTraces = 0;
    // Only 0 and 5 change the language in use. With another number, say 3, CodiceLingua and the
    // menu marker stay as they were, though LinguaSel itself keeps the 3.
    if (p.LinguaSel == 0 || p.LinguaSel == 5) {
      state.CodiceLingua = p.LinguaSel;
      if (main) main->placeLanguageMarker(p.LinguaSel);
    }
    // These three rules have no key in the table: they are fixed here at each load, whatever the
    // file holds.
    p.Regola_01 = 1;
    p.Regola_02 = 0;
    p.Regola_03 = 1;
    // The client notifications of key, paper and cover stay off at run time.
    p.STCP_Chiave = 0;
    // The three values read from the file are dropped, and since their keys are in writeOrder, a
    // save after this load writes 0 for them unless they are set again in between.
    p.STCP_Carta = 0;
    p.STCP_Cover = 0;
  });
}

void SCRIVIFILECONFIGURAZIONE(platform::profile::ProfileFiles& files, std::string_view path,
                              const SettingsState& state, const TraceSink& traceFileOnly) {
  trapErrors(traceFileOnly, ErrorTail::routine("SCRIVIFILECONFIGURAZIONE"), [&] {
    for (const auto& [section, name] : writeOrder) {
      // While this flag is set the language line is left out of the save, so the file keeps the
      // LinguaSel it has; the other keys are written as usual.
      if (state.FlagConfigurazioneAperta && std::string_view(name) == "LinguaSel") continue;
      const ConfigKey& key = findKey(section, name);
      platform::profile::writePrivateProfileString(files, section, name,
                                                   textOf(state.parameters, key.field), path);
    }
  });
}

void APPLICAPARAMETRICONFIGURAZIONE(const ParametriConfigurazione& parameters, TraceFlags& flags) {
  // Only exactly 1 switches a trace on; any other number, 2 or -1 included, counts as off.
  flags.FlagTraceFile = parameters.Trace == 1;
  flags.FlagTraceLista = parameters.Monitorizza == 1;
  // Must follow the line above, since it copies the new flag. Without rule 13 the saved flag keeps
  // its earlier value.
  if (parameters.rule13Active()) flags.FlagTraceListaSalvato = flags.FlagTraceLista;
}

// True only when a copy was made. No template name, an INI already there and a missing template
// all give false without an error; a copy that fails raises a VbError.
bool restoreSettingsFromTemplate(platform::winpath::FileSystem& files,
                                 std::string_view programFolder, const NomiIstanza& names) {
  if (names.settingsTemplate.empty()) return false;
  const std::string folder(programFolder);
  // Folder and file name are joined with nothing between them, so the separator must already be
  // part of one of them.
  const std::string ini = folder + names.settingsIni;
  const std::string source = folder + names.settingsTemplate;
  // An INI that exists is never replaced, so the settings of a running installation survive a
  // repeated call.
  if (files.exists(ini) || !files.exists(source)) return false;
  try {
    files.copyFile(source, ini, true);
  } catch (const platform::winpath::FileError& e) {
    // Turns the Win32 code into the error type used by the rest of the settings code, so a caller
    // that traps VbError also gets file trouble.
    throw VbError(errorFromWin32(e.win32));
  }
  return true;
}

}  // namespace kevarun
