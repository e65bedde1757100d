#pragma once
// The status request "$1033" and its display: the fiscal state with its
// description, the document menus that suit it, the printer condition
// (through the link's StatusDecoder), the unavailable marker and the start
// of the automatic recovery. The recovery's twins ask and show the same
// without the menu, banner, marker and recovery side effects.
//
// The display shows what its request received: a request left without reply
// is shown as such, never with the fields of an older frame.

#include <optional>
#include <string>

#include "kevarun/link/commands_port.h"
#include "kevarun/link/console_port.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/status_decoding.h"

namespace kevarun {

/// A status request answered busy is asked once more after this blocking
/// pause.
inline constexpr int kStatusBusyPauseMs = 1500;

/// Loop thread only; every call REQUIRES no exchange waiting. Everything
/// given must outlive the object.
class StatusRequest final : public CommandsPort {
 public:
  /// `services` creates and deletes the unavailable marker.
  StatusRequest(LinkContext& context, Exchange& exchange, StatusState& status,
                StatusDecoder& decoder, LinkServices& services);

  /// `INVIO1033`. `M61` is disabled during each wait. No reply: the pending
  /// code is empty, the status lines show messages 25 and 26,
  /// `FlagStatoSenzaRisposta` is True and the window is restored. A reply:
  /// the status lines are dashes and the flag False; a busy reply ("996")
  /// is asked once more after a blocking 1500 ms, and that request's own
  /// outcome counts. The reply stays in `CampiRisposta`. Errors are traced
  /// " -----> Errore in routine INVIO1033 " + number.
  void INVIO1033() override;

  /// `VISUALIZZAZIONE1033(mode)`; mode "1" (status check) or "2" (after a
  /// command file) also sets the marker and the recovery timer. Errors are
  /// traced " -----> Errore in routine VISUALIZZAZIONE1033 " + number.
  void VISUALIZZAZIONE1033(const std::string& mode) override;

  /// `INVIO1033RECOVERY(result)`. Errors are traced " -----> Errore in
  /// routine INVIO1033RECOVERY " + number.
  void INVIO1033RECOVERY(std::string& result) override;

  /// `VISUALIZZAZIONE1033RECOVERY(mode)`. Errors are traced " -----> Errore
  /// in routine VISUALIZZAZIONE1033RECOVERY " + number, then "        Input
  /// = " + mode.
  void VISUALIZZAZIONE1033RECOVERY(const std::string& mode) override;

 private:
  /// The fields of a status reply that the display shows.
  struct Reply {
    std::string result;         // index 1
    std::string fiscalState;    // index 2
    std::string field3;         // index 3
    std::string printerStatus;  // index 4
  };

  /// One "$1033" exchange; keeps its reply, or none.
  bool request(bool menuOff);
  /// The last request's reply says the register is busy.
  bool busy() const;
  void showBusy();
  /// Label2, StatoFiscale (and Campo3StatoNumerico), the menus; true for a
  /// state other than 41.
  bool showFiscalState(bool withField3);
  void raiseWindow();
  void setTimerRecovery(bool enabled);

  LinkContext& c_;
  Exchange& exchange_;
  StatusState& s_;
  StatusDecoder& decoder_;
  LinkServices& services_;
  std::optional<Reply> reply_;
};

}  // namespace kevarun
