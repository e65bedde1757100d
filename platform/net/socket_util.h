#pragma once
// Small fd-level helpers shared by the connection and the server, so that host
// socket headers stay in .cpp files. Not for use outside platform/net.

#include <string>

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

}  // namespace platform::net::detail
