#pragma once
// A byte link to the register, below the wire framing: a serial line, a USB
// serial device or a TCP connection. The driver control owns one per open
// channel and makes it through a factory, so tests and the simulator can plug
// in links of their own.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kevarun/driver/channel_config.h"

namespace kevarun::driver {

/// What a transport tells its owner. Called on the loop's thread from the
/// transport's own event handlers, never from inside open(), send() or close().
struct TransportHandlers {
  /// Bytes as they came from the peer, in any split.
  std::function<void(std::string_view bytes)> onBytes;
  /// The link went down; `detail` is the lost-link detail of the register's
  /// "514" event for this channel (detail514). Raised once per loss: the link
  /// must have been up again (a later send() brought it back) before another.
  std::function<void(int detail)> onLost;
  /// Bytes that send() accepted could not be delivered (a connection that
  /// never came up).
  std::function<void()> onSendFailed;
};

/// One link. Loop thread only.
class Transport {
 public:
  virtual ~Transport() = default;

  /// Opens the link. Raises VbError kErrDeviceUnavailable or kErrPermissionDenied
  /// when the device cannot be opened. A link whose device is not there yet
  /// (a USB device not plugged in) or whose peer does not answer yet (a LAN
  /// address that refuses) opens anyway and waits: send() tries again.
  virtual void open(TransportHandlers handlers) = 0;

  /// Closes the link for good; no handler is called afterwards. Any state.
  virtual void close() = 0;

  /// Queues bytes for the peer. A link that is down (lost, never came up) is
  /// brought up first. Returns false when the bytes cannot go out (the link
  /// cannot be brought up now, or the transport is closed).
  virtual bool send(std::string_view bytes) = 0;

  /// The peer stopped answering the keep-alive: a link that can be re-made
  /// (TCP) is dropped, to be made again by the next send(); a line to a
  /// device stays as it is. No handler is called.
  virtual void dropLink() {}

  /// Why the link went down or could not be brought up, the last time it
  /// failed, in a few words for the technician ("Connection refused", "the
  /// device is not there"); empty when nothing has failed since open().
  virtual std::string whyDown() const { return {}; }
};

/// Makes the transport of a checked channel. May raise VbError for a channel
/// it cannot serve.
using TransportFactory = std::function<std::unique_ptr<Transport>(const ChannelConfig&)>;

}  // namespace kevarun::driver
