#pragma once
// The settings block of the connection trace. Every set-up that finds the
// register answering writes the instance's settings into the trace file,
// then the version state of the two conversion data files, so that the trace
// itself records the configuration each connection ran under. The labels,
// their blanks and their order are part of the trace file's content.
//
// Numbers are written as str() writes them (a blank before a value that is
// not negative), texts as they stand, untrimmed; the fixed labels end in ":"
// before a number and in ": " before a text.

#include <string>

#include "kevarun/link/link_state.h"

namespace kevarun {

/// The conversion data files' information lines, as the command-file
/// processing (built later) provides them to the link.
class DbConvInfoPort {
 public:
  virtual ~DbConvInfoPort() = default;
  /// `ESTRAIINFODBCONV(Testo)`: `Testo` is not used. Writes the lines
  /// " DB CMD XML     : ..." and " DB PAR XML     : ..." to the trace file
  /// only; traps its own errors (the caller is not told).
  virtual void ESTRAIINFODBCONV(const std::string& Testo) = 0;
};

/// The channel parameters as the connection trace shows them: `ComPort` 20,
/// `LanAdd` + "," + `LanPort`; 10, 11 or 12, `PID`; any other value,
/// `PortSettings`. Nothing is trimmed.
std::string channelParametersText(const ParametriConfigurazione& p);

/// Writes the 44 lines of the settings block, each with SCRIVITRACE(False,
/// True, line, 0): into the trace file whatever the Trace setting, never
/// into the list. Lines 42 and 43 are `dbConv`'s. Reads `c.settings` and
/// `c.messages`; changes nothing. Raises what the message table raises
/// (VbError 9), for the set-up's error tail; the lines before stay written.
void traceSettingsAtConnection(LinkContext& c, DbConvInfoPort& dbConv);

}  // namespace kevarun
