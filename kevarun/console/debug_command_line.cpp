/*
 * Sends a command line typed by hand, reusing the splitting and field coding of ordinary commands,
 * when the button is clicked while the diagnostic view is on.
 */
#include "kevarun/console/debug_command_line.h"

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/strings.h"
#include "kevarun/commands/command_fields.h"
#include "kevarun/link/frame.h"

namespace kevarun {

DebugCommandLine::DebugCommandLine(LinkContext& link, Exchange& exchange, const bool& FlagDebugInfo)
    : c_(link), exchange_(exchange), FlagDebugInfo_(FlagDebugInfo) {
  c_.Main.Command11.onClick = exchange_.whenIdle(&c_.Main.Command11, [this] { Command11_Click(); });
}

DebugCommandLine::~DebugCommandLine() {
  // The handler captures this object, so it must not outlive it.
  c_.Main.Command11.onClick = nullptr;
}

void DebugCommandLine::Command11_Click() {
  if (!FlagDebugInfo_) return;
  const TraceSink fileOnly = c_.trace.fileOnlySink();
  trapErrors(fileOnly, ErrorTail::handler("Command11_Click"), [&] {
    const std::string line = c_.Main.Text2.text();
    if (trim(line).empty()) return;
    const CampiComando fields = ASSEGNACOMANDO(line, fileOnly);
    std::string frame;
    // UltimoCampoComando is the last index, not a count, hence `<=`. Field 0, the code awaited in
    // the reply, is part of the frame too.
    for (int i = 0; i <= fields.UltimoCampoComando; ++i) frame += CODIFICACAMPO(fields[i]);
    const TraceFlags& flags = c_.trace.flags();
    exchange_.INVIAEATTENDI(
        {.Trama = frame,
         .Codice = fields[0],
         .trace = SendLine::with(flags.FlagTraceLista, flags.FlagTraceFile, "  (Man.)")});
  });
}

}  // namespace kevarun
