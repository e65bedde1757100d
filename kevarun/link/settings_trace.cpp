/*
 * Builds the settings block of the trace as a fixed sequence of text lines and hands each one to
 * the context's trace as soon as it is composed. Labels come partly from the message table and
 * partly from literals here, while the rule lines are generated from a table that pairs a label
 * with a settings field. The two data file lines are left to the port passed in, which must write
 * to the same trace for them to land between the last two separators.
 */
#include "kevarun/link/settings_trace.h"

#include <cstdint>
#include <iterator>

#include "kevarun/basic/number_text.h"

namespace kevarun {

namespace {

constexpr int kLanChannel = 20;

// Both ends count: 10 and 12 are USB channels, while 9 and 13 end up with PortSettings.
bool isUsbChannel(int comPort) {
  return comPort >= 10 && comPort <= 12;
}

/// The heading is as wide as the separator line under it.
const std::string kHeading = " -- SETTINGS " + std::string(48, '-');

/// One rule line: its 17-character label and its field; the description
/// follows from the message table (ruleDescriptions).
struct RuleLine {
  const char* label;
  // A pointer to member, so the loop can read the setting from the settings object at hand and
  // recognise a rule by its field instead of its position.
  std::int16_t ParametriConfigurazione::*field;
};

// `Regola_19` is a setting of the link retry and is deliberately not listed.
constexpr RuleLine kRules[] = {
    {" Regola 01      :", &ParametriConfigurazione::Regola_01},
    {" Regola 02      :", &ParametriConfigurazione::Regola_02},
    {" Regola 03      :", &ParametriConfigurazione::Regola_03},
    {" Regola 04      :", &ParametriConfigurazione::Regola_04},
    {" Regola 05      :", &ParametriConfigurazione::Regola_05},
    {" Regola 06      :", &ParametriConfigurazione::Regola_06},
    {" Regola 07      :", &ParametriConfigurazione::Regola_07},
    {" Regola 08      :", &ParametriConfigurazione::Regola_08},
    {" Regola 09      :", &ParametriConfigurazione::Regola_09},
    {" Regola 10      :", &ParametriConfigurazione::Regola_10},
    {" Regola 11      :", &ParametriConfigurazione::Regola_11},
    {" Regola 12      :", &ParametriConfigurazione::Regola_12},
    {" Regola 13      :", &ParametriConfigurazione::Regola_13},
    {" Regola 14      :", &ParametriConfigurazione::Regola_14},
    {" Regola 15      :", &ParametriConfigurazione::Regola_15},
    {" Regola 20      :", &ParametriConfigurazione::Regola_20},
};

/// Beside the reconnect rule while a lost link has forced it on for the rest
/// of the run: the file's value alone would misstate the rule in force.
const std::string kForcedRegola13 = " -- in uso: 1 (forzata dopo collegamento perso)";

}  // namespace

std::string channelParametersText(const ParametriConfigurazione& p) {
  if (p.ComPort == kLanChannel) return p.LanAdd + "," + p.LanPort;
  if (isUsbChannel(p.ComPort)) return p.PID;
  return p.PortSettings;
}

void traceSettingsAtConnection(LinkContext& c, DbConvInfoPort& dbConv) {
  const ParametriConfigurazione& p = c.settings;
  const ElencoMessaggi& m = c.messages;
  auto line = [&](const std::string& text) { c.trace.fileLine(text); };

  line("  ");
  line(kHeading);
  line(m.msg(245) + str(p.ComPort));
  line(m.msg(275) + channelParametersText(p));
  line(m.msg(276) + str(p.TipoFileKEVA));
  line(m.msg(277) + p.EstensioneIN);
  line(m.msg(278) + p.EstensioneOUT);
  line(" Frequenza      :" + str(p.FreqTimer));
  line(" SettleTime     :" + str(p.SettleTime) + " (ms senza modifiche prima di prendere un file)");
  line(m.msg(80) + "    :" + str(p.Monitorizza));
  line(" AutoStart      :" + str(p.AutoStart));
  line(m.msg(81) + ":" + str(p.RunMinimize));
  line(" Primo Piano    :" + str(p.PrimoPiano));
  line(kSeparatorLine);

  line(m.msg(344));
  line(m.msg(55) + "    :" + str(p.STCP_Abilitazione));
  line(" Abil Risposta  :" + str(p.STCP_Risposta));
  line(m.msg(57) + "     : " + p.STCP_Porta);
  line(" EsitoProcFile  :" + str(p.STCP_Processo));
  line(kSeparatorLine);

  // All the texts are fetched before the first rule line is written, so an error raised by one of
  // them leaves no partial rule list. Entries pair with kRules by index: index 12 is Regola_13
  // with message 292, index 15 is Regola_20 with message 295.
  const std::string ruleDescriptions[] = {m.msg(280), m.msg(281), m.msg(282), m.msg(283),
                                          m.msg(284), m.msg(285), m.msg(286), m.msg(287),
                                          m.msg(288), m.msg(289), m.msg(290), m.msg(291),
                                          m.msg(292), m.msg(293), m.msg(294), m.msg(295)};
  // Checks the size of kRules alone; a new rule also needs its description at the same index
  // above.
  static_assert(std::size(kRules) == 16);
  for (std::size_t i = 0; i < std::size(kRules); ++i) {
    std::string text = kRules[i].label + str(p.*kRules[i].field) + ruleDescriptions[i];
    // A file value of 1 already shows the rule as on, so the note is added only where the two
    // differ: 0 and forced gets it, 1 and forced does not.
    if (kRules[i].field == &ParametriConfigurazione::Regola_13 && p.regola13Forzata &&
        p.Regola_13 != 1) {
      text += kForcedRegola13;
    }
    line(text);
  }
  line(kSeparatorLine);

  line(" FolderEXTEnable    :" + str(p.AbilitazioneFolder) +
       " (Flag abilitazione ricerca SC su cartella EXT)");
  // An empty letter leaves two blanks in a row, one from the label and one from the bracketed
  // text.
  line(" FolderEXTLettera   : " + p.LetteraFolder + " (Lettera di mappatura cartella esterna)");
  line(" FolderExtDelayCopy : " + p.DelayCopyFolder + " (Delay Copy)");
  line(" FolderExtOutput    :" + str(p.AbilitazioneOutput) +
       " (Flag abilitazione copia in cartella OUTPUT)");
  line(kSeparatorLine);

  dbConv.ESTRAIINFODBCONV("");
  line(kSeparatorLine);
}

}  // namespace kevarun
