#pragma once
// The manual fiscal operations: the operation buttons of the main window,
// each sending one fixed register command (or a short fixed sequence) through
// the exchange, judging the register's result and showing the outcome in the
// trace list or the anomaly list `List6`.
//
//   button      operation                  frames
//   Command1    status request             "$1033" (the status request's own)
//   Command2    drawer opening             "#100", "#912!1"
//   Command3    paper-fault reset          "$1399" / "$1099"
//   Command4    void the open receipt      "$1324" or "$1027!2", then "$1323" / "$1353!1"
//   Command5    close the receipt          "$1323" or "$1353!1"
//   Command6    Z10 daily closing          "$1334" or "$1081"
//   Command7    end the payment            "$1329" or "$1030!1!1", then "$1323" / "$1353!1"
//   Command8    close the appendix         "$1338"
//   Command9    close the non-fiscal rec.  "$1321"
//   Command10   close the section          "$1349", "$1030!1!1   " or "$1027!2"
//   Command12   close the ordinary invoice "$1353!1"
//   Command13   void the ordinary invoice  as Command4
//
// Results: 0 and 7 succeed (the Z10 closing takes only 0, the paper reset
// also 5 and 2); 996 is a busy register, asked once more after 2000 ms;
// 997 and 998 show how to resume the interrupted print, without beeping; any
// other result, and a register that does not answer within the reply
// time-out, is a failure with three beeps. A time-out is judged as a failure
// of its own, never by the fields of an older frame (a previous "0" would
// read as success).
//
// Besides their buttons the menus, the automatic recovery, the folder poll
// and the command-file runner call these operations as plain procedures.
// Every call REQUIRES no exchange waiting; the button clicks are bound
// through Exchange::whenIdle, so a click that comes during another exchange's
// wait runs once that wait is over.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kevarun/commands/commands_state.h"
#include "kevarun/link/commands_port.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/polls.h"
#include "kevarun/link/recovery.h"
#include "kevarun/link/status_decoding.h"

namespace kevarun {

/// The flags of other parts that the operations read and write, under the
/// names those parts give them:
///   `FlagDocumentoAperto`    documents.FlagDocumento10xx
///   `FlagFatturaOrdinaria`   documents.FlagFatturaOrdinaria
///   `FlagDocumento1352`      commands.TipoDocumentoSpeciale == 1 (a 1352
///                            opened the document); cleared to 0 by the void
///   `TipoDocumentoRecovery`  recovery.TipoDocumentoAperto
///   `SottoStatoFiscaleECR`   status.Campo3StatoNumerico
///   `ModoResetCarta`         status.StatoRipresaCarta
///   `Risposta997`            status.Risposta997
/// Each must outlive the operations.
struct ManualOperationsShared {
  StatusState& status;
  PollState& documents;
  CommandsState& commands;
  RecoveryState& recovery;
};

/// Loop thread only. Everything given must outlive the object. Binds the
/// clicks of `Main.Command1` to `Command13` for its life.
class ManualOperations {
 public:
  /// `statusRequest` is `INVIO1033` and `VISUALIZZAZIONE1033`.
  ManualOperations(LinkContext& context, Exchange& exchange, CommandsPort& statusRequest,
                   ManualOperationsShared shared);
  ~ManualOperations();
  ManualOperations(const ManualOperations&) = delete;
  ManualOperations& operator=(const ManualOperations&) = delete;

  /// `FlagOperazioneKO`: the last of `Command4`, `Command5`, `Command7` to
  /// `Command10` and `Command12` failed. Cleared when each of them starts
  /// (also when it then refuses to run); True after 997 or 998, and after
  /// any other failure of `Command4`, `Command5` and `Command7`. The other
  /// operations leave it alone.
  bool FlagOperazioneKO() const { return FlagOperazioneKO_; }

  /// "Verifica stato ECR": the trace view, both trace switches on (left
  /// so), then `INVIO1033` and `VISUALIZZAZIONE1033("1")`.
  void Command1_Click();
  /// "Apertura cassetto": "#100" untraced with the list off, then the list
  /// on (left so) and "#912!1", once more after 2000 ms on a "996" reply.
  /// Nothing is judged.
  void Command2_Click();
  /// "Reset anomalia carta": both trace switches on (left so); "$1399" when
  /// `ModoResetCarta` is 1, else "$1099", with a reply time-out of 15000 ms
  /// under `Regola_07` 1, else 50000 ms (left so). Results 0, 7, 5, 2:
  /// `ModoResetCarta` 0, `Risposta997` False, the trace view. Otherwise
  /// `ModoResetCarta` 1, the resume instructions in `List6` and three beeps.
  void Command3_Click();
  /// "Annullo scontrino". On success, with no 10xx document open, the receipt
  /// is then closed with "$1353!1" (document of type 7, or opened by a 1352:
  /// `FlagDocumento1352` is cleared) or "$1323"; "msg 158: OK." is traced.
  void Command4_Click();
  /// "Chiusura scontrino"; refused while a 10xx document is open.
  void Command5_Click();
  /// "Chiusura Z10": 50000 ms for its first wait, then the reply time-out
  /// stays at 5000 ms. Only 0 succeeds; `FlagOperazioneKO` untouched.
  void Command6_Click();
  /// "Termina pagamento".
  void Command7_Click();
  /// "Chiusura appendice"; refused while a 10xx document is open.
  void Command8_Click();
  /// "Chiusura sc. non fis"; refused while a 10xx document is open.
  void Command9_Click();
  /// "Chiusura Sezione".
  void Command10_Click();
  /// "Chiusura Fattura Ord."; refused while a 10xx document is open.
  void Command12_Click();
  /// "Annullo Fattura Ord.": Command4_Click.
  void Command13_Click();
  /// `EseguiDaMenu(tipo)`: Command10_Click, then Command4_Click; `tipo` is
  /// not used; returns 0.
  int EseguiDaMenu(int tipo);

  // Every handler above but Command13_Click and EseguiDaMenu traps its own
  // errors (a driver that cannot send): one file line " -----> Errore in
  // COMMAND<n>_Click : " + number, and the flags keep what they had reached.

 private:
  /// A register's result: the number of reply index 1, or none when no reply
  /// came in the time-out.
  using Result = std::optional<double>;
  struct Frame {
    std::string frame;
    /// The header traced before the frame (msg 309 + the operation's
    /// message); empty for a frame traced with its " S:" line only.
    std::string header;
  };
  struct Member;

  void runSkeleton(const Member& member);
  /// One exchange; the " S:" line as a normal trace when `traced`.
  Result send(const std::string& frame, bool traced = true, std::optional<int> timeoutMs = {});
  /// msg 309 followed by `text`.
  std::string header(const std::string& text) const;
  /// `SCRIVITRACE(FlagMonitor, FlagTraceFile, text, 0)`.
  void traceNormal(const std::string& text);
  /// `SCRIVITRACE(False, FlagTraceFile, text, 0)`.
  void traceFile(const std::string& text);
  void showTraceView(bool repaint);
  /// Clears `List6`, shows it instead of `List1`, restores and focuses the
  /// window, then adds `lines`.
  void showAnomalyView(const std::vector<std::string>& lines);
  /// The closing lines of a print waiting to be resumed (997, 998).
  std::vector<std::string> resumeLines(const std::string& first, bool upperCaseHint = false) const;
  bool documentOpen() const;
  void bind();

  LinkContext& c_;
  Exchange& exchange_;
  CommandsPort& statusRequest_;
  ManualOperationsShared s_;
  bool FlagOperazioneKO_ = false;
};

}  // namespace kevarun
