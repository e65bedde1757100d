/*
 * Keeps an unattended link being tried again and puts its state into lines for the technician.
 * afterSetUp() either clears the remembered failure or reports it and arms RetrayConnessione;
 * linkLost() only reports. Both share reported_, so a loss followed by a refused retry gives two
 * lines, and further retries refused for the same reason give none. The state() text and the
 * failure lines build on the same failure() and retrySentence().
 */
#include "kevarun/console/unattended_link.h"

#include <optional>

#include "kevarun/basic/strings.h"
#include "kevarun/driver/channel_config.h"
#include "kevarun/window/main_window.h"

namespace kevarun {

namespace {

struct DetailReason {
  const char* detail;
  const char* reason;
};

const DetailReason kDetailReasons[] = {
    {"99", "the register was switched off"},
    {"100", "the device went away"},
    {"101", "the device failed"},
    {"102", "the register stopped answering"},
    {"10053", "the connection was aborted, or the register stopped answering"},
    {"10054", "the connection was reset or closed"},
};

}  // namespace

std::string UnattendedLink::channelName(const ParametriConfigurazione& p) {
  const std::optional<driver::ChannelKind> kind = driver::channelKindOf(p.ComPort);
  if (!kind) return "channel " + std::to_string(p.ComPort);
  switch (*kind) {
    case driver::ChannelKind::kLan:
      return "LAN " + trim(p.LanAdd) + ":" + trim(p.LanPort);
    case driver::ChannelKind::kUsb:
      return "USB device " + std::to_string(p.ComPort - kUsbChannelBase) + " with product id " +
             trim(p.PID);
    case driver::ChannelKind::kSerial:
      // Leaves the switch for the return below, so the function gives a text on each path.
      break;
  }
  return "serial port COM" + std::to_string(p.ComPort) + " (" + trim(p.PortSettings) + ")";
}

std::string UnattendedLink::lostLinkReason(const std::string& detail) {
  for (const DetailReason& known : kDetailReasons) {
    if (detail == known.detail) return known.reason;
  }
  // A detail outside the table is still shown, for example "the link went down (7)".
  return "the link went down (" + detail + ")";
}

std::string UnattendedLink::head() const {
  return "instance " + p_.NumeroIstanza + ", register on " + channelName(p_.link.settings);
}

std::string UnattendedLink::failure() const {
  // A set-up that left no words of its own counts as a register that does not answer.
  return p_.connection.failure.empty() ? std::string(ConnectionSetup::kNoAnswer)
                                       : p_.connection.failure;
}

std::string UnattendedLink::retrySentence() const {
  return "the instance tries again every " + std::to_string(kRetryMs / 1000) + " s";
}

void UnattendedLink::afterSetUp() {
  const LinkState& s = p_.link.state;
  // Comes first so that no retry is armed once the program is to end.
  if (s.exitRequested) return;
  if (s.StatoECR.Collegamento) {
    // reported_ is empty when nothing has failed, so a first connection that succeeds is silent.
    if (!reported_.empty() && p_.report) {
      p_.report(head() + ": connected again (" + trim(s.ModelloECR) + ")");
    }
    reported_.clear();
    p_.connection.reconnectAttempts = 0;
    return;
  }
  const std::string why = failure();
  if (why != reported_ && p_.report) {
    p_.report(head() + ": not connected: " + why + "; " + retrySentence());
  }
  reported_ = why;
  MainWindow& m = p_.link.Main;
  p_.link.console.timerLampChanged(MainWindow::kLampRetrayConnessione, true);
  m.RetrayConnessione.setInterval(kRetryMs);
  // The timer is armed at each failure, whether or not a line was reported.
  m.RetrayConnessione.setEnabled(true);
}

void UnattendedLink::linkLost(const std::string& detail) {
  // The driver's own words where it has them ("the register closed the
  // connection"); else those of the event.
  std::string why = p_.ZenC1.linkFailure();
  if (why.empty()) why = lostLinkReason(detail);
  if (p_.report) p_.report(head() + ": link lost: " + why + "; " + retrySentence());
  reported_ = why;
}

std::string UnattendedLink::state() const {
  const LinkState& s = p_.link.state;
  if (s.StatoECR.Collegamento) {
    return "the register is connected: " + trim(p_.link.Main.Label1.caption());
  }
  const std::string why = failure();
  return "the register is not connected: " + why + "; " + retrySentence();
}

}  // namespace kevarun
