#pragma once
// The control language of the simulator: one command per line, read from a
// control file at start, typed on the program's standard input, or passed
// by a test. It sets the model and state and scripts the register's answers
// and events. controlHelp() lists every command.

#include <string>
#include <string_view>

#include "tools/ecrsim/register.h"

namespace ecrsim {

struct ControlOutcome {
  bool ok = true;
  /// Why the line was refused, or a short report for "show".
  std::string message;
};

/// Applies one control line to the register. Blank lines and lines starting
/// with "#" do nothing. "after MS ..." is the transport's (Endpoint) and is
/// refused here. A refused line changes nothing.
ControlOutcome applyControl(Register& reg, std::string_view line);

/// The control commands, one per line with a short description.
std::string controlHelp();

}  // namespace ecrsim
