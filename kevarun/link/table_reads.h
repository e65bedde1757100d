#pragma once
// The register tables read at connection, for the trace. Once the register
// is connected the set-up asks it whether it is an RT register ("1064"),
// reads its department table ("3213", rows 1 to 17) and its service rows
// ("5300" table 18, rows 1 to 22), then for an RT register its RT rows
// ("3413", rows 1 to 17), and ends with three reads whose replies only the
// trace keeps ("$5300!2" or "$1302!1", "$1002!3", "$1002!8").
//
// Only `FlagRT` outlives the reads; the rows go to the trace file and
// nowhere else. The trace switch `FlagTraceFile` is forced around the reads
// so that their lines reach the file whatever the Trace setting, and the
// " S:"/" R:" lines of the 56 row reads do not.
//
// A reply field is read only when its exchange got the reply: after a
// time-out the row carries empty values and `FlagRT` is False, never the
// fields of an earlier frame.

#include <string>

#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"

namespace kevarun {

/// The frames of the row requests (n from 1).
std::string departmentRequest(int n);  // "3213", "0", "", n, "1", ""
std::string serviceRequest(int n);     // "5300", "18", n
std::string rtRowRequest(int n);       // "3413", "0", "1", n, "1", ""

/// The reads. Loop thread only; REQUIRES no exchange waiting. Everything
/// given must outlive the object. Each step raises what its exchanges and
/// the message table raise, for the set-up's error tail.
class TableReads {
 public:
  /// `FlagRT`: where the RT answer is kept (the link's shared flag).
  TableReads(LinkContext& context, Exchange& exchange, bool& FlagRT);

  /// The RT query, the department rows and the service rows: sets `FlagRT`
  /// and shows or hides the "RT" badge `Picture7`; leaves `FlagTraceFile`
  /// False.
  void readRegisterTables();

  /// The RT rows (when `FlagRT`) and the three final reads, each followed by
  /// a 100 ms pause that handles no events; leaves `FlagTraceFile` True.
  void readRtRowsAndFinalReads();

 private:
  bool request(const std::string& frame, const std::string& code, bool toList, bool greenLamp);
  /// Reply index `i`, empty when the last request got no reply.
  const std::string& field(int i) const;

  LinkContext& c_;
  Exchange& exchange_;
  bool& FlagRT_;
  bool received_ = false;
};

}  // namespace kevarun
