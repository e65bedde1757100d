#pragma once
// The automatic recovery: brings the register back to the Monitor state
// (41, no document open) without the operator, after a command file or a
// status check left a document open or a printer anomaly interrupted a
// print. The status display starts it by switching `TimerRecovery` on; each
// firing is one step:
//
//   ask for the status ("$1033")        leave: five requests unanswered (3),
//                                              "999" (1), nothing to do (0)
//   printer not ready                   wait for the next step
//   "#502"                              leave on "999" (1)
//   a print to resume                   "$1399" or "$1099"
//   otherwise by the fiscal state       the console button that closes or
//                                       voids the open document
//
// `TimerDiSupervisione` stops a recovery that still runs 60 s after its first
// step with the printer ready (the first one after start-up or "Termina" is
// given a second minute). USCITADARECOVERY ends a recovery and restores the
// main window.
//
// A step is one sequence of exchanges: it keeps the link busy while it runs,
// and a firing of either timer that falls inside a step, or inside another
// exchange's wait, is kept until the link is idle again (dropped when the
// timer has been switched off by then). A step therefore never runs inside
// another, and the supervision never stops a step half-way, which would let
// that step re-arm the recovery at its end.

#include <cstdint>

#include "kevarun/link/commands_port.h"
#include "kevarun/link/connection_setup.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/polls.h"
#include "kevarun/link/recovery_ports.h"
#include "kevarun/link/status_decoding.h"

namespace kevarun {

/// The recovery's own state and the flags it shares with the command-file
/// processing and the console. One per running instance; loop thread only.
struct RecoveryState {
  /// `ContatoreSupervisione`: supervision firings let pass; 0 at start-up
  /// and after "Termina" only.
  std::int16_t ContatoreSupervisione = 0;
  /// `TipoDocumentoAperto` (`TipoDocumentoRecovery` beside the console): the
  /// type of the open document read with "$1300"; 7 makes "Annullo
  /// scontrino" close with "$1353!1". Back to 0 after that button.
  std::int16_t TipoDocumentoAperto = 0;
  /// `FlagComando1322Tipo2`: the last document command sent was a 1322
  /// whose field 2 is "2" (set by the command runner).
  bool FlagComando1322Tipo2 = false;
};

/// The printer can print again: cover closed, electronic journal closed or
/// absent, receipt paper not at its end, journal paper not at its end or
/// absent, cartridge good or absent (exact texts of the status decoding).
bool printerReady(const StatusState& status);

/// The handlers of `TimerRecovery` and `TimerDiSupervisione`, bound to them
/// for the object's life. Loop thread only; everything given must outlive
/// the object.
class Recovery {
 public:
  /// Reasons of USCITADARECOVERY.
  enum RecoveryReason : int {
    kNothingToDo = 0,     // nothing left to recover, or nothing allowed
    kRisposta999 = 1,     // the register answered "999"
    kNessunaRisposta = 3  // five status requests unanswered
  };

  /// `connection` gives `FlagProntoTCP`, False from the start of a step
  /// until the recovery ends: no client command reaches the register
  /// meanwhile.
  Recovery(LinkContext& context, Exchange& exchange, RecoveryState& state, StatusState& status,
           const PollState& documents, ConnectionState& connection, CommandsPort& commands,
           ConsoleOperationsPort& console);
  ~Recovery();
  Recovery(const Recovery&) = delete;
  Recovery& operator=(const Recovery&) = delete;

  /// `Main.TimerRecovery_Timer`: one step. REQUIRES no exchange waiting (the
  /// bound handler sees to it). An error ends the step with " -----> Errore
  /// in routine timer TIMERRECOVERY : " and the number, to the trace file
  /// only, and leaves `TimerRecovery` off: the recovery stops.
  void TimerRecovery_Timer();

  /// `Main.TimerDiSupervisione_Timer`: lets the first firing since start-up
  /// or "Termina" pass; any other stops the recovery (both timers off) with
  /// messages 185 and 186 in the status lines and the trace.
  void TimerDiSupervisione_Timer();

  /// `USCITADARECOVERY(Motivo)`: ends the recovery and restores the display
  /// (see Motivo); reasons 0 and 1 also unblock the folder poll under
  /// `Regola_05`. Errors are traced " -----> Errore in routine
  /// USCITADARECOVERY " and the number, and skip the rest.
  void USCITADARECOVERY(int RecoveryReason);

 private:
  void step();
  /// The status refresh: the recovery's request, then its display.
  void refresh(std::string& result);
  void refresh();
  /// One exchange of the step; True when its reply came.
  bool send(const std::string& frame, const std::string& code, int timeoutMs, bool traced);
  /// `CampiRisposta` index 1 of the reply just received, as a number.
  double result() const;
  void blockPolling();
  void resumePrint();
  /// False when the action left the recovery (state 40, nothing allowed).
  bool actionByState();
  void openDocument();
  void koBanner(int message, int hint);
  void banner(platform::forms::Color color, const std::string& line0, const std::string& line1);
  void endOfStep();
  void setTimer(platform::forms::TimerControl& timer, int lamp, bool enabled);

  LinkContext& c_;
  Exchange& exchange_;
  RecoveryState& r_;
  StatusState& status_;
  const PollState& documents_;
  ConnectionState& connection_;
  CommandsPort& commands_;
  ConsoleOperationsPort& console_;
};

}  // namespace kevarun
