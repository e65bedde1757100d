#pragma once
// The link of an instance that runs without an operator's window (a
// service). Nobody there reads the window or connects again, so:
//
//   - a connection set-up that fails, and a connected register's link that
//     goes down, each say so in one line for the technician (standard
//     error, hence the journal), with the channel and the reason; the same
//     reason is not repeated at every attempt, and the first connection
//     after a failure says that the register is back;
//   - the instance tries again every retry period (kRetryMs, on the timer
//     `RetrayConnessione`) until the register answers or the program ends:
//     afterSetUp() arms the timer, whose tick (ReconnectTimers) runs the
//     connect menu as the link retry does; the window stays usable between
//     attempts (the control channel can connect at once or exit). The
//     period is shorter than the operator's 20 s so that a register that
//     comes back is connected, set-up included, within 20 s;
//   - the connect menu's click says whether the link came up.
//
// With an operator's window none of this runs: the window shows it, and the
// reconnect retries are the operator's rule `Regola_13`.
//
// Loop thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "kevarun/driver/zen_c.h"
#include "kevarun/link/connection_setup.h"
#include "kevarun/link/link_state.h"

namespace kevarun {

/// The parts of an instance the unattended link works with. Each must
/// outlive the object.
struct UnattendedLinkParts {
  /// The link state, the main window's `RetrayConnessione` and `Label8`,
  /// the settings (the channel).
  LinkContext& link;
  /// Why the last set-up failed, and the attempts counted.
  ConnectionState& connection;
  /// Why the channel's link went down.
  const driver::ZenC& ZenC1;
  std::string NumeroIstanza;
  /// Where the lines for the technician go (the program: standard error).
  std::function<void(const std::string& line)> report;
};

class UnattendedLink {
 public:
  /// The retry period.
  static constexpr int kRetryMs = 15000;

  explicit UnattendedLink(UnattendedLinkParts parts) : p_(std::move(parts)) {}

  /// After each connection set-up that ran: a failure is reported (unless
  /// its reason was the last one reported) and the next attempt armed a
  /// retry period later; a connection after a failure is reported and the
  /// attempts counted so far are cleared. Nothing once the program is to
  /// end.
  void afterSetUp();

  /// The connected register's link went down (`detail` of its "514" event):
  /// one line with the reason.
  void linkLost(const std::string& detail);

  /// Whether the register is connected, as the connect menu's click answers
  /// it: "the register is connected: <Label1>" or "the register is not
  /// connected: <reason>; the instance tries again every 15 s".
  std::string state() const;

  /// The channel as the lines name it: "LAN 127.0.0.1:9100", "serial port
  /// COM3 (9600,N,8,1)", "USB device 0 with product id 0A1F".
  static std::string channelName(const ParametriConfigurazione& settings);
  /// The words for a "514" detail ("the connection was reset or closed").
  static std::string lostLinkReason(const std::string& detail);

 private:
  std::string head() const;
  /// Why the last set-up did not connect.
  std::string failure() const;
  std::string retrySentence() const;

  UnattendedLinkParts p_;
  /// The reason reported last; empty while connected.
  std::string reported_;
};

}  // namespace kevarun
