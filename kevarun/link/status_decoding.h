#pragma once
// What the register's status means. The reply to "$1033" carries the fiscal
// state (index 2) and a printer-status string (index 4) of one-character
// indicators, read by 1-based position:
//
//   4  cover and clam  "0" both closed, "1" cover open, "2" clam open, "3" both
//   5  receipt paper   "0" present, "1" near end, "2" end
//   6  journal paper   as 5, only on a register without electronic journal
//   8  journal (DGFE)  "0" closed, "1" open, only on a register with one
//   9  "Carta SP"      "0" present, "2" end, "3" or missing: no such paper
//   9, 10              numeric 2 while a print waits to be resumed: paper end
//   12 cartridge       "0" good, "1" near end, "2" end, other shown as it is
//
// ESTRAIINFOSTATUSGESTIONALE turns it into the lamps and labels of the main
// window's status frame, the seven status texts of the reply files, the
// anomaly list `List6` and the flags; on an anomaly it makes the register
// beep ("#612") and, under `PrimoPiano`, brings the window forward with
// three local beeps. An unexpected character leaves its indicator as it was.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"

namespace kevarun {

/// Fiscal state 41: the register is in the monitor state, no document open.
inline constexpr std::int16_t kFiscalMonitor = 41;

/// The register's status as the last status reply left it, and the inputs
/// of its decoding that other parts set. One per running instance, beside
/// LinkState; loop thread only.
struct StatusState {
  // ---- Decoded printer status (empty until the first decoding) ----
  // Each keeps its last value when an indicator reads an unexpected value;
  // "---" means the register lacks the indicator. The command senders also
  // write some of them on paper and cover results.
  std::string StatoCoperchio;       // "CHIUSO", "APERTO"
  std::string StatoClamTesto;       // "CHIUSA", "APERTA", "---"
  std::string StatoCartaScontrino;  // "OK", "QUASI FINE", "FINE"
  std::string StatoCartaGiornale;   // "OK", "QUASI FINE", "FINE", "---"
  std::string StatoDGFE;            // "CHIUSO", "APERTO", "---" ("FINITA": command runner)
  std::string StatoCartaSP;         // "OK", "FINE", "---"
  std::string StatoCartuccia;       // "OK", "QUASI FINE", "FINE", "---", or the raw indicator

  /// `FlagErrore`: a printer anomaly (cleared by each decoding), or a fiscal
  /// state other than 41 (set by the status display).
  bool FlagErrore = false;
  /// `FlagAnomaliaVista` (0/1): a decoding found an anomaly; only the
  /// recovery, the command-file processing, start-up and "Termina" clear it.
  std::int16_t FlagAnomaliaVista = 0;
  /// `FlagElencoAnomalie` (0/1): the last decoding put lines into `List6`;
  /// the folder poll is not resumed meanwhile.
  std::int16_t FlagElencoAnomalie = 0;
  /// `FlagBeep999` (0/1): the register refused the last "#612" beep with 999.
  std::int16_t FlagBeep999 = 0;

  // ---- The status display (kevarun/commands/status_request.h) ----

  /// `StatoFiscale`: the fiscal state of the last reply shown, "40".."49".
  std::string StatoFiscale;
  /// `StatoFiscaleNumerico` (called `StatoFiscaleNumero` beside the link):
  /// its whole-number value; 41 (no document open) at start-up.
  std::int16_t StatoFiscaleNumerico = kFiscalMonitor;
  /// `Campo3StatoNumerico` (`SottostatoNumero`): reply index 3 as a number,
  /// set by the recovery's display only.
  std::int16_t Campo3StatoNumerico = 0;
  /// `FlagStatoSenzaRisposta`: the last `INVIO1033` got no reply.
  bool FlagStatoSenzaRisposta = false;
  /// `ContatoreRecoverySenzaRisposta` (`TentativiRecovery`): unanswered
  /// recovery requests in a row.
  std::int16_t ContatoreRecoverySenzaRisposta = 0;

  // ---- Set elsewhere, read by the decoding ----

  /// `FlagDGFE`: the register keeps an electronic journal (connection set-up).
  bool FlagDGFE = false;
  /// `FlagCartuccia`: the model has a cartridge sensor (model table).
  bool FlagCartuccia = false;
  /// `Risposta997`: a command was answered 997; its print waits to be resumed.
  bool Risposta997 = false;
  /// `StatoRipresaCarta`: 0 no interrupted print, 1 or 2 one waits for its
  /// resume command.
  std::int16_t StatoRipresaCarta = 0;
};

/// The model table's `StatoClam` column for a model (display name): True
/// when the model has a clam sensor.
using StatoClamLookup = std::function<bool(const std::string& ModelloECR)>;

/// `DESCRIZIONESTATOFISCALE`: the description of fiscal state "40".."49"
/// ("41" is "Monitor"); "" for any other text (compared exactly).
std::string DESCRIZIONESTATOFISCALE(std::string_view StatoFis);

/// The decoding of the status reply and the register's beep. Loop thread
/// only. Everything given must outlive the decoder.
class StatusDecoder {
 public:
  StatusDecoder(LinkContext& context, Exchange& exchange, StatusState& status,
                StatoClamLookup StatoClam);

  /// `ESTRAIINFOSTATUSGESTIONALE`: decodes the printer-status string (reply
  /// index 4) into `status`, the window and `List6`; on an anomaly sets
  /// `FlagAnomaliaVista`, beeps the register (an exchange: REQUIRES no
  /// exchange waiting), switches the lists and, under `PrimoPiano` 1, raises
  /// the window and beeps locally. Never raises: an error ends it with the
  /// trace-file lines " -----> Errore in routine ESTRAIINFOSTATUSGESTIONALE "
  /// + number and "        Input = " + the string (13: a print waits to be
  /// resumed and position 9 or 10 is not a digit), keeping what the steps
  /// before it set.
  void ESTRAIINFOSTATUSGESTIONALE(const std::string& StatoStampante);

  /// `EFFETTUABEEPSUECR`: sends "#612" with the five encoded parameters
  /// (pending "612", the time-out in force) and sets `FlagBeep999` to 1 when
  /// its reply carries the result "999", else to 0; a time-out gives 0.
  /// REQUIRES no exchange waiting. Never raises: an error is traced
  /// " -----> Errore in routine EFFETTUABEEPSUECR " + number.
  void EFFETTUABEEPSUECR(const std::string& Parametro1, const std::string& Parametro2,
                         const std::string& Parametro3, const std::string& Parametro4,
                         const std::string& Parametro5);

 private:
  enum class Closing { kPaper, kResume, kCover };

  void receiptPaper(const std::string& c);
  void cartridge(const std::string& c);
  void journalPaper(const std::string& c);
  void coverAndClam(const std::string& c);
  void electronicJournal(const std::string& c);
  void paperSP(const std::string& c);
  void resumedPrint(const std::string& StatoStampante);
  void signal();

  /// Message text `text`, trimmed, as the next line of `List6`.
  void addLine(const std::string& text);
  void close(Closing closing);
  void panelSwitch();
  void clamClosed();

  LinkContext& c_;
  Exchange& exchange_;
  StatusState& s_;
  StatoClamLookup StatoClam_;
};

}  // namespace kevarun
