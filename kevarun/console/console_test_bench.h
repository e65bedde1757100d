#pragma once
// Test bench for the console: the link's set-up bench (the real driver
// control talking to the register simulator in-process, in virtual time,
// the main window, a message table whose text n is "m<n>", a recording trace
// and console) with the real status request and the manual operations bound
// to the main window's buttons.
//
// Verbs: connected() makes a connected link to an idle register;
// codesSince(n) lists the command codes the register received after the
// first n; framesSince(n) the frames themselves; list6() the anomaly list;
// beeps() the triple beeps sounded; fileTraced(text) whether a line went to
// the trace file.

#include <algorithm>
#include <string>
#include <vector>

#include "kevarun/commands/commands_state.h"
#include "kevarun/commands/status_request.h"
#include "kevarun/console/manual_operations.h"
#include "kevarun/link/recovery.h"
#include "kevarun/link/setup_test_fixture.h"
#include "kevarun/link/status_decoding.h"

namespace kevarun::testing {

class ConsoleBench : public SetupBench {
 public:
  ConsoleBench() { main.List6.setVisible(false); }

  std::vector<std::string> codesSince(std::size_t from = 0) const {
    const std::vector<std::string> all = reg.receivedCodes();
    return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
  }
  std::vector<std::string> framesSince(std::size_t from = 0) const {
    const std::vector<std::string>& all = reg.received();
    return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
  }
  std::vector<std::string> list6() const {
    std::vector<std::string> items;
    for (int i = 0; i < main.List6.listCount(); ++i) items.push_back(main.List6.list(i));
    return items;
  }
  int beeps() const {
    return static_cast<int>(std::count(console.calls.begin(), console.calls.end(), "beep"));
  }
  bool fileTraced(const std::string& text) const { return traced(text); }
  /// Every trace line of the operation ("LF|text", see RecordingTrace).
  bool traceHas(const std::string& line) const {
    return std::find(trace.lines.begin(), trace.lines.end(), line) != trace.lines.end();
  }

  StatusDecoder decoder{context, exchange, status, [](const std::string&) { return false; }};
  StatusRequest statusRequest{context, exchange, status, decoder, services};
  CommandsState commandsState;
  RecoveryState recoveryState;
  ManualOperations ops{
      context, exchange, statusRequest, {status, polls, commandsState, recoveryState}};
};

}  // namespace kevarun::testing
