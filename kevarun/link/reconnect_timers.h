#pragma once
// Three timers of the main window keep the link going without the operator:
//
//   RetrayConnessione   20000 ms  repeats a failed connection set-up, at most
//                                 three times, under the reconnect rule; in a
//                                 run without an operator's window, each time
//                                 it is armed and without end
//   Retry_USB            1700 ms  one shot: reconnects through the connect
//                                 menu after a lost USB or LAN link
//   LanciaGetStatusGest   300 ms  one shot: refreshes the status once the
//                                 key is back in the COM position
//
// (The long wait of the command 1087, `Timer1085`, belongs to the exchange.)
//
// Each handler runs a set-up or a status request, so none runs inside another
// exchange's wait, nor inside a running set-up: a tick that falls due then is
// kept until the link is idle and dropped when its timer has been switched
// off meanwhile (a set-up that connected switches `RetrayConnessione` off).

#include <functional>

#include "kevarun/link/commands_port.h"
#include "kevarun/link/connection_setup.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/recovery_ports.h"
#include "kevarun/link/status_decoding.h"

namespace kevarun {

/// `ATTIVACONNESSIONE` (ConnectionSetup). REQUIRES that it keeps the link
/// busy (Exchange::Hold) while it runs, so that no deferred handler, a retry
/// tick among them, runs in its pauses; that it resets
/// `ConnectionState::reconnectAttempts` and switches `RetrayConnessione` off
/// once the register answers; and that its failure path starts the series
/// (`RetrayConnessione` on, `FlagRiconnessione` True) under the reconnect
/// rule when no series runs (attempts 0).
using ConnectionSetupFn = std::function<void()>;

/// The handlers of the three timers, bound to them for the object's life.
/// Loop thread only; everything given must outlive the object.
class ReconnectTimers {
 public:
  ReconnectTimers(LinkContext& context, Exchange& exchange, ConnectionState& connection,
                  StatusState& status, CommandsPort& commands, ConsoleOperationsPort& console,
                  ConnectionSetupFn ATTIVACONNESSIONE);
  ~ReconnectTimers();
  ReconnectTimers(const ReconnectTimers&) = delete;
  ReconnectTimers& operator=(const ReconnectTimers&) = delete;

  /// `Main.RetrayConnessione_Timer`: one attempt of the series, with the
  /// main window disabled and the menus "Configurazione" and "CollegaECR"
  /// hidden; after the third failure (or with the rule off) the series ends
  /// and the window is given back. A failed attempt restarts the timer's
  /// period, so the next attempt comes 20000 ms after it. An error ends the
  /// handler with the window enabled and `FlagRiconnessione` False, untraced.
  ///
  /// Without an operator's window (ConsolePort::operatorWindow) a tick is
  /// one attempt of retries that never end: the timer switches itself off
  /// and, unless the register is connected again or the program is to end,
  /// the attempt is counted (on to 32767), shown in the status lines
  /// (messages 177 and 178 with the count) and traced (message 336 with the
  /// count), and the connect menu runs; whoever runs the set-up arms the
  /// timer again when it fails. The window stays as the set-up leaves it.
  void RetrayConnessione_Timer();

  /// `Main.Retry_USB_Timer`: switches itself off, tells the operator that
  /// the LAN (message 179) or USB (180) link is being made again, and runs
  /// the connect menu; a failing step is skipped.
  void Retry_USB_Timer();

  /// `Main.LanciaGetStatusGest_Timer`: switches itself off, asks for the
  /// status and shows it as a status check ("1"); in the Monitor state the
  /// status lines return to dashes. An error ends it with " -----> Errore in
  /// LANCIAGETSTATUSGEST_TIMER : " and the number, to the trace file only.
  void LanciaGetStatusGest_Timer();

 private:
  void endOfSeries();
  void unattendedAttempt();
  void switchOff(platform::forms::TimerControl& timer, int lamp);

  LinkContext& c_;
  Exchange& exchange_;
  ConnectionState& r_;
  StatusState& status_;
  CommandsPort& commands_;
  ConsoleOperationsPort& console_;
  ConnectionSetupFn ATTIVACONNESSIONE_;
};

}  // namespace kevarun
