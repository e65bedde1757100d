#pragma once
// Socket errors as the programs see them: the numbers of the Windows socket
// control (Winsock numbers for network failures, the control's own numbers for
// misuse) with a description text, so that traces show what the original
// programs traced. errno and resolver codes become these numbers in one place.

#include <stdexcept>
#include <string>

namespace platform::net {

/// Numbers used by this module beyond the plain errno mapping.
enum SocketErrorNumber : int {
  /// A port or address that is not valid (the control's "invalid property value").
  kErrInvalidPropertyValue = 380,
  kErrAddressInUse = 10048,
  kErrNetworkDown = 10050,
  kErrConnectionAborted = 10053,
  kErrConnectionReset = 10054,
  kErrTimedOut = 10060,
  kErrConnectionRefused = 10061,
  kErrHostNotFound = 11001,
  /// A call the socket's state does not allow (send while not connected,
  /// listen or connect while open).
  kErrBadState = 40006,
};

/// A socket error number with its description.
struct SocketErrorInfo {
  int number = 0;
  std::string description;
};

/// The one conversion from errno. Unknown errno values give 10050 with the
/// host's own text appended to the description, so nothing is lost in traces.
SocketErrorInfo errorFromErrno(int err);

/// The conversion of a getaddrinfo() result code; `savedErrno` is errno right
/// after the call (used for EAI_SYSTEM).
SocketErrorInfo errorFromResolver(int eaiCode, int savedErrno);

/// The description of a number; "Socket error N" for a number not in the table.
std::string errorDescription(int number);

/// Raised by the synchronous calls (listen, connect, send) when they cannot be
/// carried out; asynchronous failures arrive through the error events instead.
class SocketError : public std::runtime_error {
 public:
  explicit SocketError(SocketErrorInfo info);
  explicit SocketError(int number)
      : SocketError(SocketErrorInfo{number, errorDescription(number)}) {}
  int number() const { return info_.number; }
  const std::string& description() const { return info_.description; }

 private:
  SocketErrorInfo info_;
};

}  // namespace platform::net
