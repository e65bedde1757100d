#pragma once
// What the connection set-up calls outside the link. The console and the
// command-file processing are built after the link; they implement these
// interfaces and the program hands them to ConnectionSetup. Tests use fakes.
//
// Everything here is called on the loop's thread.

#include <cstdint>
#include <functional>

#include "kevarun/link/commands_port.h"
#include "kevarun/link/console_port.h"
#include "kevarun/link/settings_trace.h"

namespace kevarun {

/// The operator console as the set-up uses it, besides ConsolePort.
class ConnectionConsolePort {
 public:
  virtual ~ConnectionConsolePort() = default;

  /// `FlagTest`: the test flag of the main window (Ctrl+Alt+T); an unknown
  /// model is then connected instead of refused.
  virtual bool FlagTest() const = 0;

  /// `Winsock1(0).LocalPort` := `LocalPort`, then `Winsock1(0).Listen`: the
  /// listener of the client PCs. May raise VbError (a port the socket cannot
  /// take or listen on, a socket already listening); the set-up traces it and
  /// goes on without the listener.
  virtual void listen(std::int32_t LocalPort) = 0;
};

/// The services the set-up runs as its steps or at its ends. Each must
/// outlive the set-up.
struct SetupPorts {
  ConnectionConsolePort& console;
  /// `INVIO1033` and `VISUALIZZAZIONE1033`: the first status.
  CommandsPort& commands;
  /// `ESTRAIINFODBCONV`, inside the settings trace.
  DbConvInfoPort& dbConv;
  /// `GESTIONEFILESTATUS`: the unavailable marker.
  LinkServices& services;
  /// `SCRIVIFILECONFIGURAZIONE` with the program folder and the instance's
  /// configuration file: a refused model resets `ComPort` and saves it.
  std::function<void()> SCRIVIFILECONFIGURAZIONE;
};

}  // namespace kevarun
