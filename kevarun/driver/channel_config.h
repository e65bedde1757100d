#pragma once
// The channel the bridge asks the driver for: the channel number and the
// parameter text it writes before opening, read into one checked value.
//
//   1..9    serial port COMn, parameters "baud,parity,data bits,stop bits"
//           ("9600,N,8,1"; parity N, E, O, M or S; data bits 5..8; stop bits
//           1, 1.5 or 2)
//   10..12  USB serial device, parameters the product id as 1..4 hex digits
//           ("0A1F"); channel 10 + k takes the (k+1)-th device with that id
//   20      LAN, parameters "address,port" (port 1..65535)
// Blanks around each part are ignored; letters in any case.
//
// The driver's errors are VbErrors: kErrInvalidPropertyValue for a channel
// number or parameter text it cannot use, kErrDeviceUnavailable when the
// device of a well-formed channel cannot be opened (missing, not a serial
// line, failing), kErrPermissionDenied when another program holds the
// device or access to it is refused.

#include <optional>
#include <string>
#include <string_view>

#include "kevarun/basic/vb_error.h"

namespace kevarun::driver {

/// The LAN channel's number.
inline constexpr int kLanChannel = 20;

enum class ChannelKind { kSerial, kUsb, kLan };

enum class StopBits { kOne, kOneAndHalf, kTwo };

/// Line settings of a serial device.
struct SerialSettings {
  int baud = 9600;
  /// 'N', 'E', 'O', 'M' or 'S' (upper case).
  char parity = 'N';
  int dataBits = 8;
  StopBits stopBits = StopBits::kOne;

  friend bool operator==(const SerialSettings&, const SerialSettings&) = default;
};

struct ChannelConfig {
  int number = 0;
  ChannelKind kind = ChannelKind::kSerial;
  /// kSerial: the COM port number 1..9 and its line settings.
  int comPort = 0;
  SerialSettings serial;
  /// kUsb: the product id and which of the matching devices (0 the first).
  int usbProductId = 0;
  int usbIndex = 0;
  /// kLan: host (name or numeric address) and port.
  std::string lanHost;
  int lanPort = 0;
};

/// Reads a channel. Raises VbError kErrInvalidPropertyValue for a number outside
/// 1..12 and 20, or parameters that do not fit the channel's form.
ChannelConfig parseChannel(int number, std::string_view parameters);

/// The kind of channel a number names; nothing outside 1..12 and 20.
std::optional<ChannelKind> channelKindOf(int number);

/// Reads "baud,parity,data,stop" alone; VbError kErrInvalidPropertyValue when malformed.
SerialSettings parseSerialSettings(std::string_view text);

/// The lost-link details of the register's "514" event for each kind of
/// channel: the device went away (hang-up, end of file, unplugged), the device
/// failed (I/O error), or the peer stopped answering the keep-alive.
namespace detail514 {
constexpr int kDeviceGone = 100;
constexpr int kDeviceFailed = 101;
constexpr int kPeerSilent = 102;
/// LAN: the connection was aborted (peer silent, network failure).
constexpr int kLanAborted = 10053;
/// LAN: the peer reset or closed the connection.
constexpr int kLanReset = 10054;
}  // namespace detail514

/// The frame the register sends when a link is lost: fields "514" and the detail.
std::string lostLinkFrame(int detail);

}  // namespace kevarun::driver
