#pragma once
// The run state of one instance that the start-up and the connection menus
// put back to "no register", and the entries of the tools menu that follow
// the connection.

#include "kevarun/commands/commands_state.h"
#include "kevarun/link/connection_setup.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/polls.h"
#include "kevarun/link/recovery.h"
#include "kevarun/link/status_decoding.h"
#include "platform/forms/colors.h"

namespace kevarun {

class MainWindow;

/// The colour of a lamp that is off or idle.
inline constexpr platform::forms::Color kLampIdle = platform::forms::rgb(224, 224, 224);

/// The per-instance state the start-up and the session reset or read,
/// besides the link's own. Each must outlive the holder of the struct.
struct RunStates {
  StatusState& status;
  PollState& polls;
  CommandsState& commands;
  ConnectionState& connection;
  RecoveryState& recovery;
};

/// The entries of "Strumenti": `connected` (a connection, or the start-up
/// with `AutoStart` or `Regola_04`) disables `M67`, `M75` and `M6` and
/// enables `M61`, `M62` and `M69`; otherwise the reverse.
void setToolMenus(MainWindow& Main, bool connected);

/// The run flags of the link, the status and the command-file processing
/// back to "no register": polling unblocked, no interrupted print, no
/// anomaly seen, key not reported out of place, no drawer request, no
/// ordinary invoice, the recovery's counters at 0, the fiscal state 41.
void resetRunFlags(LinkState& link, const RunStates& run);

}  // namespace kevarun
