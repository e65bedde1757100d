#pragma once
// The register driver control ZenC: the bridge's only way to the register.
// The bridge writes the channel (ChannelNumber, ChannelParameters), opens it
// (ChannelOpen), sends frame texts (SendFrame) and gets every frame the
// register sends as the event FRAMEMESSAGE. Below the frame text the control
// speaks the wire framing of wire_framing.h over a Transport, answers and sends
// keep-alive pings, and turns a lost link into the register's own "514" event
// frame, so the bridge learns of it the way it learns of a switched-off
// register.
//
// Events are never raised from inside a call of this class: each is posted to
// the event loop and runs on the loop's thread when the program dispatches
// (idle or inside a wait), one event per dispatch, in the order they arose.
// Frames (and lost-link events) of a channel that has been closed or reopened
// since are dropped.

#include <functional>
#include <memory>
#include <string>

#include "kevarun/driver/keep_alive.h"
#include "kevarun/driver/transport.h"
#include "platform/loop/event_loop.h"

namespace kevarun::driver {

/// Loop thread only. The loop must outlive the control.
class ZenC {
 public:
  /// `factory` makes the transport of each channel opened (hostTransports()
  /// for real devices).
  ZenC(platform::loop::EventLoop& loop, TransportFactory factory, KeepAliveTiming keepAlive = {});
  /// Closes the channel; no event follows.
  ~ZenC();
  ZenC(const ZenC&) = delete;
  ZenC& operator=(const ZenC&) = delete;

  /// 1..9 serial COMn, 10..12 USB (10 + the device's rank), 20 LAN; checked
  /// when the channel is opened. Takes effect at the next open.
  int ChannelNumber() const;
  void ChannelNumber(int number);

  /// The channel's parameter text (see channel_config.h); checked when the
  /// channel is opened. Takes effect at the next open.
  const std::string& ChannelParameters() const;
  void ChannelParameters(std::string parameters);

  /// True while the channel is open (also while its link is lost: the
  /// channel stays open until closed).
  bool ChannelOpen() const;
  /// True opens the channel with the number and parameters written before
  /// (an open channel is closed first); False closes it (nothing when closed).
  /// Raises VbError kErrInvalidPropertyValue (380) for a channel number or
  /// parameters it cannot use, leaving an open channel as it was; and
  /// kErrDeviceUnavailable (68) or kErrPermissionDenied (70) when the device
  /// cannot be opened, the channel then being closed. A channel whose register
  /// does not answer opens and stays silent.
  void ChannelOpen(bool open);

  /// Sends one frame text. Returns false, and raises CmdRejected, when the
  /// channel is closed, its link cannot be brought up, or the frame is longer
  /// than the wire carries (65535 bytes). Never raises an error. The reply
  /// comes as FRAMEMESSAGE after the call has returned.
  bool SendFrame(const std::string& frame);

  /// Why the channel's link went down or could not be brought up the last
  /// time it failed, in a few words for the technician ("Connection refused
  /// by the remote host"); empty when the channel is closed or nothing has
  /// failed since it was opened.
  std::string linkFailure() const;

  /// A frame could not be sent (see SendFrame), also later when a LAN
  /// connection that was still being made failed with frames waiting.
  std::function<void()> CmdRejected;
  /// A damaged message came from the register and was dropped.
  std::function<void()> CmdError;
  /// A frame from the register: the first argument is the channel number (not
  /// used by the bridge), the second the frame text. A lost link arrives as
  /// the frame "514" with the detail for the channel: 100 device gone, 101
  /// device failing, 102 register silent (serial and USB); 10054 connection
  /// reset or closed, 10053 connection aborted or register silent (LAN).
  std::function<void(int unused, const std::string& frame)> FRAMEMESSAGE;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace kevarun::driver
