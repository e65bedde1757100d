#include "kevarun/link/status_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "kevarun/driver/zen_c.h"
#include "kevarun/link/link_test_fixture.h"
#include "kevarun/link/simulated_register_test_util.h"
#include "tools/ecrsim/register.h"

namespace kevarun::testing {
namespace {

using platform::forms::Color;
using platform::forms::rgb;

const char* const kBeep = "#612!0$3000!0$3000$1000";
const char* const kBeepRecovery = "#612!0#800!0#800#800";

/// The printer status "000000000000" with the given positions replaced.
std::string statusWith(std::initializer_list<std::pair<int, char>> changes) {
  std::string s(12, '0');
  for (auto [position, c] : changes) s[position - 1] = c;
  return s;
}

class DecodingBench : public LinkBench {
 public:
  DecodingBench() {
    main.List6.setVisible(false);
    answer(kBeep, frameOf({"612", "0"}), 10);
    answer(kBeepRecovery, frameOf({"612", "0"}), 10);
  }

  void decode(const std::string& StatoStampante) {
    decoder.ESTRAIINFOSTATUSGESTIONALE(StatoStampante);
  }

  /// The seven texts: cover, clam, receipt, journal, DGFE, SP, cartridge.
  std::string texts() const {
    return status.StatoCoperchio + "|" + status.StatoClamTesto + "|" + status.StatoCartaScontrino +
           "|" + status.StatoCartaGiornale + "|" + status.StatoDGFE + "|" + status.StatoCartaSP +
           "|" + status.StatoCartuccia;
  }
  /// The seven lamps in the same order: G green, Y yellow, R red, K black,
  /// - light grey (as designed).
  std::string lamps() const {
    std::string out;
    for (const platform::forms::Shape* lamp :
         {&main.Shape1, &main.Shape9, &main.Shape3, &main.Shape2, &main.Shape4, &main.Shape8,
          &main.Shape5}) {
      out += colourLetter(lamp->fillColor());
    }
    return out;
  }
  /// The labels shown struck through, of journal, DGFE, cartridge and SP.
  std::string struck() const {
    std::string out;
    for (const platform::forms::Label* label :
         {&main.Label5, &main.Label6, &main.Label7, &main.Label12}) {
      if (label->font().strikethrough) out += (out.empty() ? "" : " ") + label->name();
    }
    return out;
  }
  std::vector<std::string> anomalyLines() const {
    std::vector<std::string> items;
    for (int i = 0; i < main.List6.listCount(); ++i) items.push_back(main.List6.list(i));
    return items;
  }
  std::vector<std::string> beeps() const {
    std::vector<std::string> sent;
    for (const std::string& f : driver.sent) {
      if (f.rfind("#612", 0) == 0) sent.push_back(f);
    }
    return sent;
  }

  static char colourLetter(Color c) {
    if (c == rgb(0, 255, 0)) return 'G';
    if (c == rgb(255, 255, 0)) return 'Y';
    if (c == rgb(255, 0, 0)) return 'R';
    if (c == rgb(0, 0, 0)) return 'K';
    if (c == rgb(224, 224, 224)) return '-';
    return '?';
  }

  StatusState status;
  std::set<std::string> clamModels{"CLAM"};
  StatusDecoder decoder{context, exchange, status,
                        [this](const std::string& m) { return clamModels.count(m) > 0; }};
};

// ---- Indicators to texts, lamps and labels ----

struct PanelCase {
  const char* name;
  std::string StatoStampante;
  bool dgfe;
  bool cartuccia;
  const char* model;
  const char* texts;
  const char* lamps;
  const char* struck;
  bool anomaly;
};

class PanelTest : public DecodingBench, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(PanelTest, Decodes) {
  const PanelCase& c = GetParam();
  status.FlagDGFE = c.dgfe;
  status.FlagCartuccia = c.cartuccia;
  state.ModelloECR = c.model;
  decode(c.StatoStampante);
  EXPECT_EQ(c.texts, texts());
  EXPECT_EQ(c.lamps, lamps());
  EXPECT_EQ(c.struck, struck());
  EXPECT_EQ(c.anomaly, status.FlagErrore);
  EXPECT_EQ(c.anomaly ? 1u : 0u, beeps().size());
}

// Lamps: cover, clam, receipt, journal, DGFE, SP, cartridge.
INSTANTIATE_TEST_SUITE_P(
    Status, PanelTest,
    ::testing::Values(
        PanelCase{"AllGood", statusWith({}), false, true, "CLAM", "CHIUSO|CHIUSA|OK|OK|---|OK|OK",
                  "GGGG-GG", "Label6", false},
        PanelCase{"AllGoodWithElectronicJournal", statusWith({}), true, true, "CLAM",
                  "CHIUSO|CHIUSA|OK|---|CHIUSO|OK|OK", "GGG-GGG", "Label5", false},
        PanelCase{"NoClamNoCartridgeSensor", statusWith({}), false, false, "PLAIN",
                  "CHIUSO|---|OK|OK|---|OK|---", "G-GG-G-", "Label6 Label7", false},
        PanelCase{"NearEnds", statusWith({{5, '1'}, {6, '1'}, {12, '1'}}), false, true, "CLAM",
                  "CHIUSO|CHIUSA|QUASI FINE|QUASI FINE|---|OK|QUASI FINE", "GGYY-GY", "Label6",
                  false},
        PanelCase{"SpPaperEndIsNoAnomaly", statusWith({{9, '2'}}), false, false, "CLAM",
                  "CHIUSO|CHIUSA|OK|OK|---|FINE|---", "GGGG-R-", "Label6 Label7", false},
        PanelCase{"NoSpPaper", statusWith({{9, '3'}}), false, false, "CLAM",
                  "CHIUSO|CHIUSA|OK|OK|---|---|---", "GGGG---", "Label6 Label7 Label12", false},
        PanelCase{"JournalEndIgnoredWithElectronicJournal", statusWith({{6, '2'}}), true, false,
                  "CLAM", "CHIUSO|CHIUSA|OK|---|CHIUSO|OK|---", "GGG-GG-", "Label5 Label7", false},
        PanelCase{"CartridgeShownAsItComes", statusWith({{12, 'Z'}}), false, true, "CLAM",
                  "CHIUSO|CHIUSA|OK|OK|---|OK|Z", "GGGG-GK", "Label6", false},
        PanelCase{"UnknownValuesChangeNothing",
                  statusWith({{4, '9'}, {5, '9'}, {6, '9'}, {8, '9'}, {9, '9'}}), false, false,
                  "CLAM", "||||---||---", "-------", "Label6 Label7", false},
        PanelCase{"EmptyStatus", "", false, true, "CLAM", "||||---|---|", "------K",
                  "Label6 Label12", false},
        PanelCase{"CoverOpen", statusWith({{4, '1'}}), false, false, "CLAM",
                  "APERTO|CHIUSA|OK|OK|---|OK|---", "RGGG-G-", "Label6 Label7", true},
        PanelCase{"ClamOpen", statusWith({{4, '2'}}), false, false, "CLAM",
                  "CHIUSO|APERTA|OK|OK|---|OK|---", "GRGG-G-", "Label6 Label7", true},
        PanelCase{"BothOpenWithoutClamSensor", statusWith({{4, '3'}}), false, false, "PLAIN",
                  "APERTO|APERTA|OK|OK|---|OK|---", "RRGG-G-", "Label6 Label7", true},
        PanelCase{"ReceiptEnd", statusWith({{5, '2'}}), false, false, "CLAM",
                  "CHIUSO|CHIUSA|FINE|OK|---|OK|---", "GGRG-G-", "Label6 Label7", true},
        PanelCase{"JournalEnd", statusWith({{6, '2'}}), false, false, "CLAM",
                  "CHIUSO|CHIUSA|OK|FINE|---|OK|---", "GGGR-G-", "Label6 Label7", true},
        PanelCase{"ElectronicJournalOpen", statusWith({{8, '1'}}), true, false, "CLAM",
                  "CHIUSO|CHIUSA|OK|---|APERTO|OK|---", "GGG-RG-", "Label5 Label7", true},
        PanelCase{"CartridgeEnd", statusWith({{12, '2'}}), false, true, "CLAM",
                  "CHIUSO|CHIUSA|OK|OK|---|OK|FINE", "GGGG-GR", "Label6", true}),
    [](const ::testing::TestParamInfo<PanelCase>& info) { return info.param.name; });

TEST_F(DecodingBench, UnexpectedValuesKeepThePreviousState) {
  status.FlagCartuccia = true;
  state.ModelloECR = "CLAM";
  decode(statusWith({{5, '1'}}));
  decode("000999x9x9xQ");
  EXPECT_EQ("CHIUSO|CHIUSA|QUASI FINE|OK|---|OK|Q", texts());
  EXPECT_EQ("GGYG-GK", lamps());
  EXPECT_EQ("CartucciaQ", main.Label7.caption());
}

// ---- Anomalies: the lines of List6, the banner and the beep ----

struct AnomalyCase {
  const char* name;
  std::string StatoStampante;
  int Regola_07;
  bool Risposta997;
  int StatoRipresaCarta;
  bool dgfe;
  std::vector<std::string> lines;
  bool FlagErrore;
  const char* beep;  // "" for none
};

class AnomalyTest : public DecodingBench, public ::testing::WithParamInterface<AnomalyCase> {};

TEST_P(AnomalyTest, Signals) {
  const AnomalyCase& c = GetParam();
  settings.Regola_07 = static_cast<std::int16_t>(c.Regola_07);
  status.Risposta997 = c.Risposta997;
  status.StatoRipresaCarta = static_cast<std::int16_t>(c.StatoRipresaCarta);
  status.FlagDGFE = c.dgfe;
  status.FlagCartuccia = true;
  decode(c.StatoStampante);

  EXPECT_EQ(c.lines, anomalyLines());
  EXPECT_EQ(c.FlagErrore, status.FlagErrore);
  EXPECT_EQ(c.lines.empty() ? 0 : 1, status.FlagElencoAnomalie);
  EXPECT_EQ(c.FlagErrore ? 1 : 0, status.FlagAnomaliaVista);
  EXPECT_EQ(
      std::string(c.beep).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.beep},
      beeps());
  // Under automatic recovery the banner replaces the closing lines.
  const bool banner = c.Regola_07 == 1 && !c.lines.empty();
  EXPECT_EQ(banner ? "m20" : "", main.Label8(0).caption() == "m20" ? "m20" : "");
  EXPECT_EQ(banner ? "m21" : "", main.Label8(1).caption() == "m21" ? "m21" : "");
  if (banner) {
    EXPECT_EQ(rgb(255, 0, 0), main.Label8(0).foreColor());
  }
  // An anomaly puts the list in place of the trace.
  EXPECT_EQ(c.FlagErrore, main.List6.visible());
  EXPECT_EQ(!c.FlagErrore, main.List1.visible());
}

using L = std::vector<std::string>;
const L kPaper = {"m205", "m206", "m207"};
const L kResume = {"m201", "m155", "m202"};
const L kCover = {"m211", "M154", "m202"};

L lines(L first, const L& closing) {
  first.insert(first.end(), closing.begin(), closing.end());
  return first;
}

INSTANTIATE_TEST_SUITE_P(
    Status, AnomalyTest,
    ::testing::Values(
        AnomalyCase{"ReceiptEnd", statusWith({{5, '2'}}), 0, false, 0, false,
                    lines({"m204", "m200"}, kPaper), true, kBeep},
        AnomalyCase{"ReceiptEndUnderRecovery",
                    statusWith({{5, '2'}}),
                    1,
                    false,
                    0,
                    false,
                    {"m204", "m200"},
                    true,
                    kBeepRecovery},
        AnomalyCase{"ReceiptEndWhilePrintWaits", statusWith({{5, '2'}}), 0, false, 1, false,
                    lines({"m198", "m200"}, kResume), true, kBeep},
        AnomalyCase{"PaperBackWhilePrintWaitsIsNoAnomaly", statusWith({}), 0, false, 2, false,
                    lines({"m198", "m200"}, kResume), false, ""},
        AnomalyCase{"JournalEnd", statusWith({{6, '2'}}), 0, false, 0, false,
                    lines({"m208", "m200"}, kPaper), true, kBeep},
        AnomalyCase{"CoverOpen", statusWith({{4, '1'}}), 0, false, 0, false,
                    lines({"m209", "m210"}, kCover), true, kBeep},
        AnomalyCase{"CoverOpenUnderRecovery",
                    statusWith({{4, '1'}}),
                    1,
                    false,
                    0,
                    false,
                    {"m209", "m210"},
                    true,
                    kBeepRecovery},
        AnomalyCase{"ClamOpen", statusWith({{4, '2'}}), 0, false, 0, false,
                    lines({"m212", "m213"}, kCover), true, kBeep},
        AnomalyCase{"BothOpen", statusWith({{4, '3'}}), 0, false, 0, false,
                    lines({"m209", "m212", "m214"}, kCover), true, kBeep},
        AnomalyCase{"ElectronicJournalOpen", statusWith({{8, '1'}}), 0, false, 0, true,
                    lines({"m215", "m210"}, kCover), true, kBeep},
        AnomalyCase{
            "CartridgeEndHasNoLines", statusWith({{12, '2'}}), 0, false, 0, false, {}, true, kBeep},
        AnomalyCase{"PaperEndOfResumedPrint", statusWith({{10, '2'}}), 0, true, 0, false,
                    lines({"m216", "m217"}, kCover), true, kBeep},
        AnomalyCase{"PrintToResumeIsAnAnomaly", statusWith({}), 0, true, 0, false, {}, true, kBeep},
        AnomalyCase{"ReceiptEndAndCoverOpen", statusWith({{4, '1'}, {5, '2'}}), 0, false, 0, false,
                    lines(lines({"m204", "m200"}, kPaper), lines({"m209", "m210"}, kCover)), true,
                    kBeep}),
    [](const ::testing::TestParamInfo<AnomalyCase>& info) { return info.param.name; });

TEST_F(DecodingBench, AnomalyRaisesTheWindowAndBeepsUnderPrimoPiano) {
  settings.PrimoPiano = 1;
  main.setWindowState(platform::forms::WindowState::Minimized);
  main.Command1.setVisible(false);
  main.Command3.setVisible(true);
  decode(statusWith({{5, '2'}}));
  EXPECT_EQ(platform::forms::WindowState::Normal, main.windowState());
  EXPECT_TRUE(main.isActive());
  EXPECT_EQ(std::vector<std::string>{"beep"}, console.calls);
  EXPECT_TRUE(main.Command1.visible());
  EXPECT_FALSE(main.Command3.visible());
}

TEST_F(DecodingBench, AnomalyWithoutPrimoPianoStillBeepsTheRegister) {
  settings.PrimoPiano = 0;
  main.setWindowState(platform::forms::WindowState::Minimized);
  decode(statusWith({{4, '1'}}));
  EXPECT_EQ(platform::forms::WindowState::Minimized, main.windowState());
  EXPECT_TRUE(console.calls.empty());
  EXPECT_EQ(1u, beeps().size());
  EXPECT_TRUE(main.List6.visible());
}

TEST_F(DecodingBench, ListClearedAtEachDecoding) {
  decode(statusWith({{4, '1'}}));
  ASSERT_FALSE(anomalyLines().empty());
  decode(statusWith({}));
  EXPECT_TRUE(anomalyLines().empty());
  EXPECT_FALSE(status.FlagErrore);
  EXPECT_EQ(0, status.FlagElencoAnomalie);
  EXPECT_EQ(1, status.FlagAnomaliaVista);  // kept until someone clears it
}

TEST_F(DecodingBench, PrintToResumeWithAShortStatusIsTracedWithoutSignalling) {
  status.Risposta997 = true;
  decode("00000000");
  EXPECT_TRUE(status.FlagErrore);
  EXPECT_TRUE(beeps().empty());
  EXPECT_FALSE(main.List6.visible());
  EXPECT_EQ((std::vector<std::string>{"-F| -----> Errore in routine ESTRAIINFOSTATUSGESTIONALE  13",
                                      "-F|        Input = 00000000"}),
            trace.lines);
}

// ---- The register's beep ----

TEST_F(DecodingBench, BeepSendsTheEncodedParametersAndNotesARefusal) {
  trace.switches.FlagTraceLista = true;
  trace.switches.FlagTraceFile = true;
  driver.script.clear();
  answer(kBeep, frameOf({"612", "999"}), 10);
  decoder.EFFETTUABEEPSUECR("0", "3000", "0", "3000", "1000");
  EXPECT_EQ(1, status.FlagBeep999);
  EXPECT_EQ(std::string("LF| S:") + kBeep, trace.lines.front());
  // The beep does not paint the reply timer's lamp green.
  EXPECT_EQ(std::find(console.lamps.begin(), console.lamps.end(), "1 on"), console.lamps.end());

  driver.script.clear();
  answer(kBeep, frameOf({"612", "0"}), 10);
  decoder.EFFETTUABEEPSUECR("0", "3000", "0", "3000", "1000");
  EXPECT_EQ(0, status.FlagBeep999);
}

TEST_F(DecodingBench, SilentRegisterLeavesNoStaleRefusal) {
  driver.script.clear();
  // A "999" decoded before, then a beep that gets no reply.
  registerSays(frameOf({"612", "999"}));
  advance(10);
  ASSERT_EQ("999", fields()[1]);
  status.FlagBeep999 = 1;
  const auto start = now();
  decoder.EFFETTUABEEPSUECR("0", "800", "0", "800", "800");
  EXPECT_EQ(8000, now() - start);
  EXPECT_EQ(0, status.FlagBeep999);
}

TEST_F(DecodingBench, BeepFailureIsTraced) {
  driver.failSend = true;
  decoder.EFFETTUABEEPSUECR("0", "800", "0", "800", "800");
  EXPECT_EQ((std::vector<std::string>{"--| S:#612!0#800!0#800#800",
                                      "-F| -----> Errore in routine EFFETTUABEEPSUECR  68"}),
            trace.lines);
  advance(8000);  // the reply timer still stops at its tick
  EXPECT_FALSE(main.RichiestaNome.enabled());
}

// ---- Fiscal states ----

TEST(DESCRIZIONESTATOFISCALE, EveryStateAndNothingElse) {
  struct Case {
    const char* code;
    const char* text;
  };
  const Case cases[] = {{"40", "Rapporto fiscale aperto"},
                        {"41", "Monitor"},
                        {"42", "Scontrino fiscale aperto"},
                        {"43", "Scontrino non fiscale aperto"},
                        {"44", "Attesa pagamento"},
                        {"45", "Attesa chiusura scontrino"},
                        {"46", "Appendice scontrino aperta"},
                        {"47", "Sezione aperta"},
                        {"48", "Documento aperto"},
                        {"49", "Scontrino periodico aperto"},
                        {"50", ""},
                        {"4", ""},
                        {" 41", ""},
                        {"041", ""},
                        {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.text, DESCRIZIONESTATOFISCALE(c.code));
  }
}

// ---- With the simulated register ----

class DecodingWithRegister : public DecodingBench {
 public:
  SimulatedRegister sim{*this};
  ecrsim::Register& reg = sim.reg;
};

TEST_F(DecodingWithRegister, RegisterStatusDecodesAndTheRegisterBeeps) {
  reg.state().printer.receiptPaper = ecrsim::kLevelEnd;
  ASSERT_TRUE(send("$1033", "1033", 10000));
  decode(fields()[4]);
  EXPECT_EQ("FINE", status.StatoCartaScontrino);
  EXPECT_TRUE(status.FlagErrore);
  EXPECT_EQ((std::vector<std::string>{"1033", "612"}), reg.receivedCodes());
  EXPECT_EQ(0, status.FlagBeep999);
}

}  // namespace
}  // namespace kevarun::testing
