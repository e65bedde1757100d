#pragma once
// The command-file processing as the register link calls it: the status
// request "$1033" and its display. The link asks for a fresh status after
// the connection set-up, on the one-shot status timer and in the automatic
// recovery; the command-file processing, built after the link, implements
// this interface (kevarun/commands/status_request.h), and tests use fakes.
//
// Callers always pair them: a request, then the display of its reply.
// Everything here is called on the loop's thread while no exchange waits
// (handlers that may run inside a wait go through Exchange::runWhenIdle).

#include <string>

namespace kevarun {

class CommandsPort {
 public:
  virtual ~CommandsPort() = default;

  /// `INVIO1033`: sends "$1033" and waits up to 10000 ms for its reply (the
  /// reply timer keeps that interval); a busy register ("996") is asked once
  /// more after 1500 ms. Sets `FlagStatoSenzaRisposta`, the status lines and
  /// the menu `M61`. Never raises: errors are traced.
  virtual void INVIO1033() = 0;

  /// `VISUALIZZAZIONE1033(mode)`: shows the reply of the last request: the
  /// fiscal state, the menus, the printer status, the unavailable marker and
  /// the start of the automatic recovery. `mode` "1" for a status check, "2"
  /// after a command file. Never raises: errors are traced.
  virtual void VISUALIZZAZIONE1033(const std::string& mode) = 0;

  /// `INVIO1033RECOVERY(result)`: the recovery's request. Without a reply it
  /// counts `ContatoreRecoverySenzaRisposta` up and leaves `result` as it
  /// is; with one it resets the count and sets `result` to "999" when the
  /// register refused, else to "". Never raises.
  virtual void INVIO1033RECOVERY(std::string& result) = 0;

  /// `VISUALIZZAZIONE1033RECOVERY(mode)`: the recovery's display, without
  /// the marker, the recovery timer and the banner. Never raises.
  virtual void VISUALIZZAZIONE1033RECOVERY(const std::string& mode) = 0;
};

}  // namespace kevarun
