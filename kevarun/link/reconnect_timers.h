#pragma once
// Three timers of the main window keep the link going without the operator:
//
//   RetrayConnessione   20000 ms  repeats a failed connection set-up, at most
//                                 three times, under the reconnect rule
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
