#pragma once
// The state of the register link of one running instance: the one exchange
// in flight, the connection and key position, and the flags the frame handler
// shares with the command-file processing and the console. One LinkState per
// running instance, passed by reference; a test builds a fresh one.
//
// LinkContext gathers what every routine of the link works with (the loop,
// the main window, the settings, the messages, the trace and the console), so
// that the link's classes take one reference instead of seven.

#include <cstdint>
#include <string>
#include <string_view>

#include "kevarun/link/console_port.h"
#include "kevarun/link/frame.h"
#include "kevarun/settings/message_table.h"
#include "kevarun/settings/settings_record.h"
#include "kevarun/settings/trace_writer.h"
#include "kevarun/window/main_window.h"
#include "platform/forms/colors.h"
#include "platform/loop/event_loop.h"

namespace kevarun {

/// `StatoECR`: the register's connection.
struct StatoECRRecord {
  /// True from the connected display of the set-up until "Termina", a failed
  /// set-up or a lost USB or LAN link.
  bool Collegamento = false;
};

/// The link's per-instance globals. Loop thread only.
struct LinkState {
  /// `CampiRisposta`, `RispostaConSeparatori`, `RispostaCompatta`: the last
  /// frame decoded, reply or event alike.
  FrameState frame;

  // ---- The one exchange in flight ----

  /// `CodiceComandoInAttesa`: the code whose reply is awaited, compared
  /// exactly with field 1 of incoming frames. Kept after an answered
  /// exchange; emptied after an unanswered one, so that a late reply is not
  /// taken for the next command's. The empty code matches no frame.
  std::string CodiceComandoInAttesa;
  /// `FlagStatusOperazione`: the reply to the pending code has come.
  bool FlagStatusOperazione = false;
  /// `FlagAttesaEstesa`: the reply timer ends the wait only at its fifth
  /// tick. Armed by the senders of the long commands, together with a long
  /// time-out; every exchange disarms it at its end.
  bool FlagAttesaEstesa = false;
  /// `ContatoreAttesaEstesa`: ticks of the reply timer in the extended wait.
  int ContatoreAttesaEstesa = 0;
  /// `ContatoreTimer1085`: ticks of `Timer1085` still to run before the
  /// long wait of the command 1087 ends; 15 at start-up and at every such
  /// wait's end.
  int ContatoreTimer1085 = 15;

  // ---- Connection and key ----

  StatoECRRecord StatoECR;
  /// `PosizioneChiave`: "COM" while the key is in the COM position, "?"
  /// when it is not or the link is lost; empty until the first set-up.
  std::string PosizioneChiave;
  /// `FlagChiaveNonInCom`: the register cannot take console commands.
  bool FlagChiaveNonInCom = false;
  /// `ModelloECR`: the connected register's model (display name).
  std::string ModelloECR;
  /// `FlagChiusura550`: the register wants the closing command "#550!2"
  /// before the channel is dropped.
  bool FlagChiusura550 = false;

  // ---- Shared with the command-file processing and the console ----

  /// `FlagAperturaCassetto`: the drawer key was pressed; the folder poll
  /// opens the drawer.
  bool FlagAperturaCassetto = false;
  /// `FlagBloccoPolling`: the folder poll is blocked.
  bool FlagBloccoPolling = false;
  /// `Risposta999`: a reply with result 999 was seen.
  bool Risposta999 = false;
  /// `FlagRotazioneChiave`: a command file asked for key position 2.
  bool FlagRotazioneChiave = false;
  /// `FlagDatiRisposta1`, `FlagDatiRisposta2` (0 or 1): while either is 1,
  /// frames are decoded with joining on, so that the joined reply texts are
  /// built for the reply file and the client.
  std::int16_t FlagDatiRisposta1 = 0;
  std::int16_t FlagDatiRisposta2 = 0;

  /// The program is to end (a termination signal): no new connection
  /// starts, the link is not sought again, a running set-up stops after the
  /// exchange in hand, a command file after the exchange in hand (and is
  /// answered), the folder poll after the file in hand.
  bool exitRequested = false;
};

/// The trace writer as the link calls it: `SCRIVITRACE` and the switches
/// `FlagTraceLista` / `FlagTraceFile` that ordinary traces pass.
class LinkTrace {
 public:
  virtual ~LinkTrace() = default;
  virtual void SCRIVITRACE(bool Visualizza, bool SuFile, std::string_view Testo, int Livello) = 0;
  /// SCRIVITRACE whose file line may wait for the next line (see
  /// TraceWriter::SCRIVITRACEHeld): the reply line of an exchange.
  virtual void SCRIVITRACEHeld(bool Visualizza, bool SuFile, std::string_view Testo, int Livello) {
    SCRIVITRACE(Visualizza, SuFile, Testo, Livello);
  }
  virtual TraceFlags& flags() = 0;

  /// An ordinary trace: (FlagTraceLista, FlagTraceFile, text, 0).
  void trace(std::string_view text) {
    SCRIVITRACE(flags().FlagTraceLista, flags().FlagTraceFile, text, 0);
  }
  /// A file line: (False, True, text, 0), whatever the switches.
  void fileLine(std::string_view text) { SCRIVITRACE(false, true, text, 0); }
  /// fileLine as a TraceSink for the error traps; valid while this lives.
  TraceSink fileOnlySink() {
    return [this](const std::string& text) { fileLine(text); };
  }
};

/// LinkTrace over the instance's TraceWriter.
class TraceWriterLink final : public LinkTrace {
 public:
  /// The writer must outlive this.
  explicit TraceWriterLink(TraceWriter& writer) : writer_(writer) {}
  void SCRIVITRACE(bool Visualizza, bool SuFile, std::string_view Testo, int Livello) override {
    writer_.SCRIVITRACE(Visualizza, SuFile, Testo, Livello);
  }
  void SCRIVITRACEHeld(bool Visualizza, bool SuFile, std::string_view Testo, int Livello) override {
    writer_.SCRIVITRACEHeld(Visualizza, SuFile, Testo, Livello);
  }
  TraceFlags& flags() override { return writer_.flags; }

 private:
  TraceWriter& writer_;
};

/// What the routines of the link work with. Every member must outlive the
/// objects that keep the context.
struct LinkContext {
  platform::loop::EventLoop& loop;
  LinkState& state;
  MainWindow& Main;
  ParametriConfigurazione& settings;
  const ElencoMessaggi& messages;
  LinkTrace& trace;
  ConsolePort& console;
};

/// Colours of the 16-colour palette that the link paints with.
namespace palette {
inline constexpr platform::forms::Color kBlue = platform::forms::rgb(0, 0, 128);        // 1
inline constexpr platform::forms::Color kLightGreen = platform::forms::rgb(0, 255, 0);  // 10
inline constexpr platform::forms::Color kLightRed = platform::forms::rgb(255, 0, 0);    // 12
}  // namespace palette

/// The separator line of the trace: one blank and 60 hyphens.
inline const std::string kSeparatorLine = std::string(1, ' ') + std::string(60, '-');
/// The idle caption of the two status lines `Label8`: 18 hyphens.
inline const std::string kStatusDashes(18, '-');

}  // namespace kevarun
