#pragma once
// Small fd-level helpers shared by the connection and the server, so that host
// socket headers stay in .cpp files. Not for use outside platform/net.

#include <optional>
#include <string>

#include "platform/net/tcp_connection.h"

namespace platform::net::detail {

struct Endpoint {
  std::string ip;
  int port = 0;
};

/// Address and port of a raw socket address (the bytes of a sockaddr).
/// IPv4-mapped IPv6 addresses come out as plain IPv4.
Endpoint endpointOf(const std::string& rawAddress);
/// The peer of a connected socket; empty when it cannot be read.
Endpoint peerOf(int fd);
/// The local port of a socket, 0 when it cannot be read.
int localPortOf(int fd);
/// Disables Nagle's delay: the programs send short request-reply messages.
void setNoDelay(int fd);
/// Turns the kernel's keep-alive on with `timing`; the errno of the first
/// option refused, 0 when all were taken.
int setKeepAlive(int fd, const KeepAlive& timing);
/// The keep-alive of a socket that has it on.
std::optional<KeepAlive> keepAliveOf(int fd);

}  // namespace platform::net::detail
