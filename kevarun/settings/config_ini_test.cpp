/*
 * Exercises the settings module from both ends: INI text goes in and the record and trace lines
 * are checked, then a record goes in and the exact file text is checked. The load and write tests
 * run on a profile store held in memory, sharing one path, one settings state and one list of
 * traced lines per test. Separate tests check how the trace switches follow from the record, with
 * no file at all. The last group runs on a temporary machine's file system, where the template
 * copy must come before the load that reads it.
 */
#include "kevarun/settings/config_ini.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kevarun/window/main_window.h"
#include "kevarun/window/window_host_test_util.h"
#include "platform/forms/forms_test_util.h"
#include "platform/profile/profile_files.h"
#include "platform/profile/winpath_profile_files.h"
#include "platform/winpath/faulty_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace kevarun {
namespace {

// Only a name inside the in-memory store for the tests that use it; these put their own text under
// it or start with no file there.
constexpr const char* kPath = "C:\\KR\\ConfigKR.ini";

// The record an empty or missing file gives.
ParametriConfigurazione defaults() {
  // Fields not assigned here are expected to keep the record's own initial values, because the
  // tests compare whole records. A new key with a different value for missing must be added here,
  // or each test built on this record fails.
  ParametriConfigurazione p;
  p.LanPort = "9100";
  p.LanAdd = "192.168.0.1";
  p.LetteraFolder = "U";
  p.DelayCopyFolder = "300";
  p.FreqTimer = 500;
  p.SettleTime = 1000;
  p.KeepOldTraces = 30;
  p.PrimoPiano = 1;
  p.Regola_01 = 1;
  p.Regola_03 = 1;
  p.Regola_15 = 1;
  p.Regola_19 = 1;
  p.Regola_20 = 1;
  p.STCP_Porta = "1100";
  p.clientAllowList = kLoopbackClients;
  p.clientBindAddress = kLoopbackAddress;
  return p;
}

// A field of the record as text, found by its key.
std::string fieldText(const ParametriConfigurazione& p, const char* section, const char* key) {
  // The names are compared as std::string because == on two const char* would compare addresses,
  // not characters.
  for (const ConfigKey& k : configKeys()) {
    if (std::string(section) == k.section && std::string(key) == k.key) {
      // The variant holds a pointer to member, so the visitor gets the field's type along with its
      // place and applies it to `p`.
      return std::visit(
          [&](auto f) -> std::string {
            // `p` is const, so `decltype(p.*f)` is a const reference; without stripping both, the
            // comparison with std::string would never match and the text fields would reach
            // std::to_string, which does not compile.
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(p.*f)>, std::string>) {
              return p.*f;
            } else {
              return std::to_string(p.*f);
            }
          },
          k.field);
    }
  }
  // Marks the test failed without stopping it, so a misspelt key in a table row shows up even
  // where the expected text is empty.
  ADD_FAILURE() << "no key " << key;
  return {};
}

// Gives each test a fresh store, record and trace list. The sink captures the fixture itself, so
// it must not be used after the test ends.
class ConfigIniTest : public ::testing::Test {
 protected:
  // Replaces the whole text under the path but leaves `state` and `traced` as they are. A second
  // call in one test is therefore a reload over the earlier record, and trace lines add up until
  // they are cleared.
  void load(const std::string& text) {
    files.put(kPath, text);
    LEGGIINIFILE(files, kPath, state, sink());
  }
  TraceSink sink() {
    return [this](const std::string& line) { traced.push_back(line); };
  }

  platform::profile::MemoryProfileFiles files;
  SettingsState state;
  std::vector<std::string> traced;
};

TEST_F(ConfigIniTest, MissingOrEmptyFileGivesTheDefaults) {
  // Runs before anything is put under the path, so this is the missing file; the load below it is
  // the empty one. Swapping the two would lose the first case.
  LEGGIINIFILE(files, kPath, state, sink());
  EXPECT_EQ(defaults(), state.parameters);
  load("");
  EXPECT_EQ(defaults(), state.parameters);
  EXPECT_EQ(0, state.CodiceLingua);
  EXPECT_TRUE(traced.empty());
}

// One row is one key in a file of its own. `expected` is the field after rounding, limits and
// forced values, written as text: "FreqTimer=200" is expected as "500".
struct KeyCase {
  const char* section;
  const char* key;
  const char* line;  // the key's line; null: key missing
  const char* expected;
  bool bad;  // traced as a value that cannot be taken
};

// Rows sit on the edges of the rules. Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
// ComPort is 16 bits wide, so 32768 is bad, while FreqTimer takes 70000 and fails only beyond
// 2147483647. "FreqTimer=abc" reads as 0 and is then raised to 500, with no trace. Quotes keep the
// blanks through the profile read, so EstensioneIN stays " txt " while PID is trimmed afterwards.
// "Cover=1" is silently forced to 0, but "Cover=x" fails in parsing first and is traced.
const KeyCase keyCases[] = {
    {"PORTA", "PID", "PID= 04B3 ", "04B3", false},
    {"PORTA", "PID", "PID=\" 04B3 \"", "04B3", false},
    {"PORTA", "PortSettings", "PortSettings=9600,N,8,1", "9600,N,8,1", false},
    {"PORTA", "ComPort", "ComPort=3", "3", false},
    {"PORTA", "ComPort", "ComPort=2.5", "2", false},
    {"PORTA", "ComPort", "ComPort=3.5", "4", false},
    {"PORTA", "ComPort", "ComPort=12abc", "12", false},
    {"PORTA", "ComPort", "ComPort=abc", "0", false},
    {"PORTA", "ComPort", "ComPort=-32768", "-32768", false},
    {"PORTA", "ComPort", "ComPort=32768", "0", true},
    {"PORTA", "ComPort", "ComPort=70000", "0", true},
    {"PORTA", "UsbPort", "UsbPort=2", "2", false},
    {"PORTA", "LanPort", nullptr, "9100", false},
    {"PORTA", "LanPort", "LanPort=", "9100", false},
    {"PORTA", "LanPort", "LanPort= 9101 ", "9101", false},
    {"PORTA", "LanAdd", nullptr, "192.168.0.1", false},
    {"PORTA", "LanAdd", "LanAdd=10.0.0.7", "10.0.0.7", false},
    {"FOLDER_ESTERNI", "AbilitazioneFolder", "AbilitazioneFolder=1", "1", false},
    {"FOLDER_ESTERNI", "LetteraFolder", nullptr, "U", false},
    {"FOLDER_ESTERNI", "LetteraFolder", "LetteraFolder=Z", "Z", false},
    {"FOLDER_ESTERNI", "DelayCopyFolder", nullptr, "300", false},
    {"FOLDER_ESTERNI", "DelayCopyFolder", "DelayCopyFolder=500ms", "500", false},
    {"FOLDER_ESTERNI", "DelayCopyFolder", "DelayCopyFolder=1.5", "1.5", false},
    {"FOLDER_ESTERNI", "DelayCopyFolder", "DelayCopyFolder=abc", "0", false},
    {"FOLDER_ESTERNI", "DelayCopyFolder", "DelayCopyFolder=1e400", "300", true},
    {"FOLDER_ESTERNI", "AbilitazioneOutput", "AbilitazioneOutput=1", "1", false},
    {"PARAMETRI", "AutoStart", "AutoStart=1", "1", false},
    {"PARAMETRI", "RunMinimize", "RunMinimize=1", "1", false},
    {"PARAMETRI", "Monitorizza", "Monitorizza=1", "1", false},
    {"PARAMETRI", "Trace", "Trace=1", "1", false},
    {"PARAMETRI", "FreqTimer", "FreqTimer=200", "500", false},
    {"PARAMETRI", "FreqTimer", "FreqTimer=abc", "500", false},
    {"PARAMETRI", "FreqTimer", "FreqTimer=70000", "70000", false},
    {"PARAMETRI", "FreqTimer", "FreqTimer=3000000000", "500", true},
    {"PARAMETRI", "SettleTime", nullptr, "1000", false},
    {"PARAMETRI", "SettleTime", "SettleTime=0", "0", false},
    {"PARAMETRI", "SettleTime", "SettleTime=-5", "0", false},
    {"PARAMETRI", "SettleTime", "SettleTime=2500", "2500", false},
    {"PARAMETRI", "KeepOldTraces", nullptr, "30", false},
    {"PARAMETRI", "KeepOldTraces", "KeepOldTraces=0", "0", false},
    {"PARAMETRI", "KeepOldTraces", "KeepOldTraces=-2", "0", false},
    {"PARAMETRI", "KeepOldTraces", "KeepOldTraces=5", "5", false},
    {"PARAMETRI", "PrimoPiano", nullptr, "1", false},
    {"PARAMETRI", "PrimoPiano", "PrimoPiano=", "1", false},
    {"PARAMETRI", "PrimoPiano", "PrimoPiano=0", "0", false},
    {"PARAMETRI", "LinguaSel", "LinguaSel=5", "5", false},
    {"PARAMETRI", "LinguaSel", "LinguaSel=3", "3", false},
    {"FORMATO FILE", "EstensioneIN", "EstensioneIN=\" txt \"", " txt ", false},
    {"FORMATO FILE", "EstensioneOUT", "EstensioneOUT=out", "out", false},
    {"FORMATO FILE", "TipoFileKEVA", "TipoFileKEVA=3", "3", false},
    {"REGOLE", "Regola_04", "Regola_04=1", "1", false},
    {"REGOLE", "Regola_13", "Regola_13=1", "1", false},
    {"REGOLE", "Regola_14", "Regola_14=1", "1", false},
    {"REGOLE", "Regola_15", nullptr, "1", false},
    {"REGOLE", "Regola_15", "Regola_15=0", "0", false},
    {"REGOLE", "Regola_19", "Regola_19=0", "0", false},
    {"REGOLE", "Regola_20", "Regola_20=", "1", false},
    {"STCP", "Abilitazione", "Abilitazione=1", "1", false},
    {"STCP", "Abilitazione", "Abilitazione= 1 ", "1", false},
    {"STCP", "Abilitazione", "Abilitazione=1.5", "2", false},
    {"STCP", "Abilitazione", "Abilitazione=uno", "0", true},
    {"STCP", "Abilitazione", "Abilitazione=1x", "0", true},
    {"STCP", "Porta", nullptr, "1100", false},
    {"STCP", "Porta", "Porta=2000", "2000", false},
    {"STCP", "Risposta", "Risposta=1", "1", false},
    {"STCP", "Processo", "Processo=1", "1", false},
    {"STCP", "Chiave", "Chiave=1", "0", false},
    {"STCP", "Carta", "Carta=1", "0", false},
    {"STCP", "Cover", "Cover=1", "0", false},
    {"STCP", "Cover", "Cover=x", "0", true},
};

TEST_F(ConfigIniTest, EveryKeyDefaultClampAndBadValue) {
  for (const KeyCase& c : keyCases) {
    SCOPED_TRACE(std::string(c.key) + " <- " + (c.line ? c.line : "(missing)"));
    // Both resets are needed: a load keeps what is not a key of the file, and trace lines left by
    // a bad row would fail the next one.
    state = SettingsState{};
    traced.clear();
    std::string text = std::string("[") + c.section + "]\r\n";
    // With a null line the section header still stands, so the row tests a missing key in a
    // section that exists.
    if (c.line) text += std::string(c.line) + "\r\n";
    load(text);
    EXPECT_EQ(c.expected, fieldText(state.parameters, c.section, c.key));
    if (c.bad) {
      // Must be an ASSERT: with fewer than two lines, the access to `traced[1]` below would be out
      // of range.
      ASSERT_EQ(2u, traced.size());
      // The value is cut from the row after its first "=", so "ComPort=32768" expects "ComPort =
      // 32768" at the end of the line. A bad row therefore needs a non-null line, and one without
      // blanks around the value, since the text is compared exactly.
      EXPECT_EQ(std::string("        Chiave [") + c.section + "] " + c.key + " = " +
                    std::string(c.line).substr(std::string(c.line).find('=') + 1),
                traced[1]);
    } else {
      EXPECT_TRUE(traced.empty());
    }
  }
}

TEST_F(ConfigIniTest, ABadValueLeavesTheOtherKeysRead) {
  // Each bad value is followed by good keys, in its own section and, for ComPort, in later ones
  // too. An early exit from the load would leave UsbPort, FreqTimer or Porta at its default.
  load(
      "[PORTA]\r\nComPort=70000\r\nUsbPort=1\r\n"
      "[PARAMETRI]\r\nFreqTimer=1000\r\n"
      "[STCP]\r\nAbilitazione=si\r\nPorta=2000\r\nChiave=1\r\n");
  // ComPort and Abilitazione are not set here because their value for missing, 0, is already in
  // the defaults. Chiave=1 was readable but is forced to 0, so it changes nothing either.
  ParametriConfigurazione expected = defaults();
  expected.UsbPort = 1;
  expected.FreqTimer = 1000;
  expected.STCP_Porta = "2000";
  EXPECT_EQ(expected, state.parameters);
  // The order counts: each error tail comes directly before the line naming its key, and the pairs
  // follow the reading order. 70000 overflows a 16-bit field (6); "si" is not a number (13).
  EXPECT_EQ(
      (std::vector<std::string>{
          " -----> Errore in routine LEGGIINIFILE  6", "        Chiave [PORTA] ComPort = 70000",
          " -----> Errore in routine LEGGIINIFILE  13", "        Chiave [STCP] Abilitazione = si"}),
      traced);
}

TEST_F(ConfigIniTest, AReloadReplacesEveryFieldAndKeepsTheRuntimeOverride) {
  // ComPort is 20 here and absent from the second file, so a reload that skipped missing keys
  // would leave the 20 behind.
  load("[PORTA]\r\nComPort=20\r\n[REGOLE]\r\nRegola_13=0\r\n");
  // Set between the loads because it has no key in the file; the second load must neither clear it
  // nor copy it into Regola_13, which stays 0 while the rule counts as active.
  state.parameters.rule13Forced = true;
  load("[PORTA]\r\nPID=1234\r\n");
  ParametriConfigurazione expected = defaults();
  expected.PID = "1234";
  expected.rule13Forced = true;
  EXPECT_EQ(expected, state.parameters);
  EXPECT_TRUE(state.parameters.rule13Active());
}

TEST_F(ConfigIniTest, LanguageSetsTheCodeAndTheMarker) {
  testing::FakeWindowHost host;
  host.topmostSetting = 1;
  platform::forms::FormsBench bench;
  MainWindow main(bench.desktop, host);
  main.load();

  // The values run 5, 3, 0 on purpose. The 3 comes after a 5, so "left alone" means a code of 5
  // and a marker at 1080, which differ from what 0 gives; the closing 0 shows that the marker also
  // moves back, to 360.
  files.put(kPath, "[PARAMETRI]\r\nLinguaSel=5\r\n");
  LEGGIINIFILE(files, kPath, state, sink(), &main);
  EXPECT_EQ(5, state.CodiceLingua);
  EXPECT_EQ(1080, main.Shape12.top());

  files.put(kPath, "[PARAMETRI]\r\nLinguaSel=3\r\n");
  LEGGIINIFILE(files, kPath, state, sink(), &main);
  EXPECT_EQ(3, state.parameters.LinguaSel);
  EXPECT_EQ(5, state.CodiceLingua);
  EXPECT_EQ(1080, main.Shape12.top());

  files.put(kPath, "[PARAMETRI]\r\nLinguaSel=0\r\n");
  LEGGIINIFILE(files, kPath, state, sink(), &main);
  EXPECT_EQ(0, state.CodiceLingua);
  EXPECT_EQ(360, main.Shape12.top());
}

// The write order differs from the sections of the files read elsewhere here: FOLDER_ESTERNI comes
// after FORMATO FILE. KeepOldTraces and the client listener's allow list and bind address are in
// the record but have no line here. A key added to the write must be added at its exact place.
const char* const kWrittenDefaults =
    "[PORTA]\r\nPID=\r\nPortSettings=\r\nComPort=0\r\nUsbPort=0\r\nLanPort=9100\r\n"
    "LanAdd=192.168.0.1\r\n"
    "[PARAMETRI]\r\nAutoStart=0\r\nRunMinimize=0\r\nMonitorizza=0\r\nTrace=0\r\n"
    "FreqTimer=500\r\nSettleTime=1000\r\nPrimoPiano=1\r\nLinguaSel=0\r\n"
    "[FORMATO FILE]\r\nEstensioneIN=\r\nEstensioneOUT=\r\nTipoFileKEVA=0\r\n"
    "[FOLDER_ESTERNI]\r\nAbilitazioneFolder=0\r\nAbilitazioneOutput=0\r\nLetteraFolder=U\r\n"
    "DelayCopyFolder=300\r\n"
    "[REGOLE]\r\nRegola_04=0\r\nRegola_05=0\r\nRegola_06=0\r\nRegola_07=0\r\nRegola_08=0\r\n"
    "Regola_09=0\r\nRegola_10=0\r\nRegola_11=0\r\nRegola_12=0\r\nRegola_13=0\r\nRegola_14=0\r\n"
    "Regola_15=1\r\nRegola_19=1\r\nRegola_20=1\r\n"
    "[STCP]\r\nAbilitazione=0\r\nPorta=1100\r\nRisposta=0\r\nProcesso=0\r\nChiave=0\r\n"
    "Carta=0\r\nCover=0\r\n";

TEST_F(ConfigIniTest, WriteGivesEveryKeyInItsOrder) {
  state.parameters = defaults();
  // No file exists under the path yet, so the comparison covers headers, key order and line ends
  // as the write itself creates them.
  SCRIVIFILECONFIGURAZIONE(files, kPath, state, sink());
  EXPECT_EQ(kWrittenDefaults, files.get(kPath));
  EXPECT_TRUE(traced.empty());
}

TEST_F(ConfigIniTest, WriteTrimsTextsAndKeepsSignsOfNumbers) {
  state.parameters = defaults();
  state.parameters.PID = "  04B3 ";
  state.parameters.ComPort = -3;
  state.parameters.FreqTimer = 70000;
  SCRIVIFILECONFIGURAZIONE(files, kPath, state, sink());
  const std::string text = *files.get(kPath);
  // The leading line break ties PID to the start of a line, and the neighbouring keys show that
  // nothing, such as a blank before the sign, slips in between.
  EXPECT_NE(std::string::npos, text.find("\r\nPID=04B3\r\nPortSettings=\r\nComPort=-3\r\n"));
  EXPECT_NE(std::string::npos, text.find("\r\nFreqTimer=70000\r\n"));
}

TEST_F(ConfigIniTest, WriteWhileTheSettingsWindowIsOpenLeavesLinguaSelOut) {
  state.parameters = defaults();
  state.FlagConfigurazioneAperta = true;
  SCRIVIFILECONFIGURAZIONE(files, kPath, state, sink());
  std::string expected = kWrittenDefaults;
  // 13 is the length of "LinguaSel=0" (11) plus the line end (2). The whole line has to be absent,
  // not written with an empty value.
  expected.erase(expected.find("LinguaSel=0\r\n"), 13);
  EXPECT_EQ(expected, files.get(kPath));
}

TEST_F(ConfigIniTest, TheRuntimeOverrideOfRule13IsNeverWritten) {
  load("[REGOLE]\r\nRegola_13=0\r\n");
  // Set after the load, as a run-time change would be, so the record now holds Regola_13 = 0 with
  // the rule active. Writing the active state instead of the field would put a 1 in the file.
  state.parameters.rule13Forced = true;
  state.parameters.LinguaSel = 5;  // a language button saves the whole record
  SCRIVIFILECONFIGURAZIONE(files, kPath, state, sink());
  const std::string text = *files.get(kPath);
  EXPECT_NE(std::string::npos, text.find("\r\nRegola_13=0\r\n"));
  EXPECT_NE(std::string::npos, text.find("\r\nLinguaSel=5\r\n"));

  // A new state is needed: the old one still carries the override, which a reload keeps, and would
  // report the rule as active whatever the file says.
  SettingsState next;
  LEGGIINIFILE(files, kPath, next, sink());
  EXPECT_EQ(0, next.parameters.Regola_13);
  EXPECT_FALSE(next.parameters.rule13Active());
}

TEST_F(ConfigIniTest, ReadWriteReadKeepsTheFileByteForByte) {
  // Holds what a rewrite from scratch would lose: a comment, blank lines, blanks around some "="
  // signs and a section order unlike that of the write.
  const std::string original =
      "; settings of the bridge\r\n"
      "[PORTA]\r\nPID = 04B3\r\nPortSettings=9600,N,8,1\r\nComPort = 3\r\nUsbPort=0\r\n"
      "LanPort=9100\r\nLanAdd=192.168.0.1\r\n\r\n"
      "[FOLDER_ESTERNI]\r\nAbilitazioneFolder=0\r\nLetteraFolder=U\r\nDelayCopyFolder=300\r\n"
      "AbilitazioneOutput=0\r\n\r\n"
      "[PARAMETRI]\r\nAutoStart=1\r\nRunMinimize=0\r\nMonitorizza=1\r\nTrace=1\r\n"
      "FreqTimer=1000\r\nSettleTime=1000\r\nPrimoPiano=1\r\nLinguaSel=5\r\n\r\n"
      "[FORMATO FILE]\r\nEstensioneIN=txt\r\nEstensioneOUT=out\r\nTipoFileKEVA=1\r\n\r\n"
      "[REGOLE]\r\nRegola_04=0\r\nRegola_05=1\r\nRegola_06=1\r\nRegola_07=0\r\nRegola_08=0\r\n"
      "Regola_09=0\r\nRegola_10=0\r\nRegola_11=0\r\nRegola_12=1\r\nRegola_13=1\r\n"
      "Regola_14=0\r\nRegola_15=1\r\nRegola_19=1\r\nRegola_20=0\r\n\r\n"
      "[STCP]\r\nAbilitazione=1\r\nPorta=1100\r\nRisposta=1\r\nProcesso=0\r\nChiave=0\r\n"
      "Carta=0\r\nCover=0\r\n";
  load(original);
  // Taken after the load, so only writes made by the save can raise the count.
  const int writes = files.writeCount();
  SCRIVIFILECONFIGURAZIONE(files, kPath, state, sink());
  EXPECT_EQ(original, files.get(kPath));
  // Equal text alone would also pass if each line were rewritten with the same value; the count
  // shows that unchanged values cause no write.
  EXPECT_EQ(writes, files.writeCount());

  SettingsState again;
  LEGGIINIFILE(files, kPath, again, sink());
  EXPECT_EQ(state.parameters, again.parameters);

  // One changed field changes its own line only.
  again.parameters.ComPort = 20;
  SCRIVIFILECONFIGURAZIONE(files, kPath, again, sink());
  std::string expected = original;
  // 11 is the length of "ComPort = 3". The changed line loses its blanks around "=", while "PID =
  // 04B3" keeps them because its value did not change.
  expected.replace(expected.find("ComPort = 3"), 11, "ComPort=20");
  EXPECT_EQ(expected, files.get(kPath));
  EXPECT_TRUE(traced.empty());
}

TEST(ApplicaParametriTest, DerivesTheTraceSwitches) {
  struct Case {
    int trace, Monitorizza, Regola_13;
    bool forced, savedBefore;
    bool file, list, savedAfter;
  };
  // In all rows but the fifth `savedBefore` is the opposite of `list`, so copying the switch and
  // leaving the saved one alone give different results. The fifth uses 2 for both settings to show
  // that only 1 turns a switch on, not any non-zero value.
  const Case cases[] = {
      {1, 1, 0, false, false, true, true, false},  // saved copy untouched without rule 13
      {0, 0, 0, false, true, false, false, true},
      {1, 1, 1, false, false, true, true, true},
      {0, 0, 1, false, true, false, false, false},
      {2, 2, 0, true, false, false, false, false},  // the override counts as rule 13
      {1, 1, 0, true, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.trace << c.Monitorizza << c.Regola_13 << c.forced);
    ParametriConfigurazione p;
    p.Trace = static_cast<std::int16_t>(c.trace);
    p.Monitorizza = static_cast<std::int16_t>(c.Monitorizza);
    p.Regola_13 = static_cast<std::int16_t>(c.Regola_13);
    p.rule13Forced = c.forced;
    TraceFlags flags;
    // Must be set before the call, which may leave this flag untouched.
    flags.FlagTraceListaSalvato = c.savedBefore;
    APPLICAPARAMETRICONFIGURAZIONE(p, flags);
    EXPECT_EQ(c.file, flags.FlagTraceFile);
    EXPECT_EQ(c.list, flags.FlagTraceLista);
    EXPECT_EQ(c.savedAfter, flags.FlagTraceListaSalvato);
  }
}

// A fresh instance folder: the shipped template, nothing else.
class FreshInstanceTest : public ::testing::Test {
 protected:
  FreshInstanceTest() {
    // Binary mode keeps the line ends as shipped, which the byte comparisons rely on. If the file
    // cannot be opened, `shipped` stays empty without an error here; the first test below checks
    // for that.
    std::ifstream in(std::string(KEVARUN_PROGRAM_DIR) + "/ConfigKR.rel", std::ios::binary);
    shipped.assign(std::istreambuf_iterator<char>(in), {});
  }

  // Must stay declared before `files`, which is built on its file system: members are constructed
  // in this order and destroyed in reverse.
  platform::winpath::TempMachine machine;
  platform::profile::WinPathProfileFiles files{machine.fs()};
  std::string shipped;
  std::vector<std::string> traced;
  TraceSink sink = [this](const std::string& line) { traced.push_back(line); };
};

TEST_F(FreshInstanceTest, StartsFromTheShippedTemplate) {
  // Stops here because an empty template would still be copied and compare equal to itself, and
  // the failure would only appear later as wrong settings.
  ASSERT_FALSE(shipped.empty()) << "ConfigKR.rel is not in the program folder of the build";
  machine.put("drive_c/KR/ConfigKR.rel", shipped);
  const NomiIstanza names = *instanceNames("1");
  EXPECT_TRUE(restoreSettingsFromTemplate(machine.fs(), "C:\\KR", names));
  EXPECT_EQ(shipped, machine.hostRead("drive_c/KR/ConfigKR.ini"));

  SettingsState state;
  // Reads through the same machine the copy was made on, so the record comes from the restored
  // file and not from the template text in memory.
  LEGGIINIFILE(files, "C:\\KR\\ConfigKR.ini", state, sink);
  // Lists only where the shipped template departs from an empty file's values; changing one of the
  // template's settings means changing this list.
  ParametriConfigurazione expected = defaults();
  expected.PortSettings = "9600,N,8,1";
  expected.ComPort = 1;
  expected.Monitorizza = 1;
  expected.Trace = 1;
  expected.EstensioneIN = "txt";
  expected.EstensioneOUT = "out";
  expected.TipoFileKEVA = 1;
  EXPECT_EQ(expected, state.parameters);
  EXPECT_TRUE(traced.empty());

  // The template holds every key, so saving it unchanged changes no byte.
  SCRIVIFILECONFIGURAZIONE(files, "C:\\KR\\ConfigKR.ini", state, sink);
  EXPECT_EQ(shipped, machine.hostRead("drive_c/KR/ConfigKR.ini"));
}

TEST_F(FreshInstanceTest, RestoresOnlyAMissingFileOfAnInstanceWithATemplate) {
  // Both templates are in place before the first call, so the refusal for instance "0" cannot come
  // from a lack of files in the folder.
  machine.put("drive_c/KR/ConfigKR.rel", shipped);
  machine.put("drive_c/KR/ConfigKR2.rel", shipped);
  // Instance "0" never restores; it reads the defaults.
  EXPECT_FALSE(restoreSettingsFromTemplate(machine.fs(), "C:\\KR", *instanceNames("0")));
  EXPECT_FALSE(machine.hostExists("drive_c/KR/ConfigKR.ini"));
  // Instance "3" restores its own file from its own template.
  EXPECT_TRUE(restoreSettingsFromTemplate(machine.fs(), "C:\\KR", *instanceNames("3")));
  EXPECT_TRUE(machine.hostExists("drive_c/KR/ConfigKR2.ini"));
  // An existing file is kept; a missing template restores nothing.
  machine.put("drive_c/KR/ConfigKR.ini", "[PORTA]\r\nComPort=4\r\n");
  // Here the template is present and only the existing file prevents the copy; the content check
  // after it shows that the user's ComPort=4 was not overwritten.
  EXPECT_FALSE(restoreSettingsFromTemplate(machine.fs(), "C:\\KR", *instanceNames("1")));
  EXPECT_EQ("[PORTA]\r\nComPort=4\r\n", machine.hostRead("drive_c/KR/ConfigKR.ini"));
  EXPECT_FALSE(restoreSettingsFromTemplate(machine.fs(), "C:\\KR", *instanceNames("5")));
}

TEST_F(FreshInstanceTest, AFailingCopyRaisesTheRuntimeFileError) {
  machine.put("drive_c/KR/ConfigKR.rel", shipped);
  platform::winpath::FaultyFileSystem faulty(machine.fs());
  // The fault is on the destination only: the template can still be found, so the routine gets as
  // far as the copy and fails there.
  faulty.failPath("C:\\KR\\ConfigKR.ini", platform::winpath::ERROR_ACCESS_DENIED);
  try {
    restoreSettingsFromTemplate(faulty, "C:\\KR", *instanceNames("1"));
    FAIL() << "no error";
  } catch (const VbError& e) {
    // 70 is the Visual Basic runtime's "Permission denied", the counterpart of the Windows
    // access-denied error injected above. An exception of another type is not caught here and
    // fails the test as well.
    EXPECT_EQ(70, e.number());
  }
}

}  // namespace
}  // namespace kevarun
