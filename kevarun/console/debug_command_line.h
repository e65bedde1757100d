#pragma once
// The manual command line of the diagnostic strip (`Main.Text2`, sent by
// `Main.Command11`): a command line in the command files' syntax ("1033",
// "1090;2;10064") sent to the register as it stands, its send line traced
// with "  (Man.)". It works only while the diagnostic view is on; the reply
// is traced by the frame handler as every reply is.
//
// Loop thread only.

#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"

namespace kevarun {

class DebugCommandLine {
 public:
  /// Binds `Main.Command11` for its life (through the exchange's deferral).
  /// Everything given must outlive the object.
  DebugCommandLine(LinkContext& link, Exchange& exchange, const bool& FlagDebugInfo);
  ~DebugCommandLine();
  DebugCommandLine(const DebugCommandLine&) = delete;
  DebugCommandLine& operator=(const DebugCommandLine&) = delete;

  /// `Main.Command11_Click`: splits the line, sends its frame and waits for
  /// the reply to its code, with the reply time-out in force. An empty line
  /// sends nothing. An error is traced " -----> Errore in Command11_Click : "
  /// + number.
  void Command11_Click();

 private:
  LinkContext& c_;
  Exchange& exchange_;
  const bool& FlagDebugInfo_;
};

}  // namespace kevarun
