#pragma once
// The version reads of the connection set-up: the register's version texts
// into the trace file, the training badge, and the firmware check that ends
// the program when the register's application release is not above the
// model's minimum (`SogliaFirmware` of the model table).
//
// A reply field is read only when its exchange got the reply: after a
// time-out a version line carries an empty value, the training badge is
// hidden, and the firmware check sees an empty release (which no minimum
// accepts), never the fields of an earlier frame.

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/model_identification.h"

namespace kevarun {

/// Whether `release` passes the minimum `soglia`: it sorts after it byte by
/// byte (no locale, no case folding); equal or before does not pass.
bool firmwareAboveThreshold(std::string_view release, std::string_view threshold);

/// The step. Loop thread only; everything given must outlive the object.
/// REQUIRES: the tick of `Main.PausaCmd` is bound (it switches the timer off),
/// since the 200 ms pauses wait for that; `ModelloECR` is identified; the
/// reply time-out of the set-up (5000 ms) is in force.
class VersionReads {
 public:
  VersionReads(LinkContext& context, Exchange& exchange, ExitServices exits);

  /// Reads the versions and the training setting, checks the firmware and
  /// writes the six version lines to the trace file. Returns to the set-up,
  /// or ends the program (platform::forms::ProgramEnd) through firmwareExit.
  /// A run-time error goes to the caller.
  void run();

  /// The six version lines of the last run (0 to 5).
  const std::array<std::string, 6>& lines() const { return lines_; }

  /// The firmware exit: a critical box naming `release`, the closing command
  /// when `FlagChiusura550`, the channel closed, two trace lines, the
  /// unavailable marker, then the program ends without closing handlers.
  [[noreturn]] void firmwareExit(const std::string& release);

 private:
  /// One exchange of the step with its " S:" line to the file only; the
  /// reply's fields, or empty fields when no reply came.
  bool request(std::initializer_list<std::string_view> fields, const std::string& code);
  std::string field(int index) const;
  /// 200 ms on `PausaCmd`, handling events meanwhile.
  void pause();
  std::string versionLine(std::string_view head) const;

  LinkContext& c_;
  Exchange& exchange_;
  ExitServices exits_;
  std::array<std::string, 6> lines_;
  bool received_ = false;
};

}  // namespace kevarun
