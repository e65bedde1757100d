/*
 * Wraps the socket calls that read addresses and set options on a descriptor. The address readers
 * all pass through one numeric conversion, so peer, local and raw addresses come out in the same
 * form. Failed address reads give an empty Endpoint or port 0 instead of throwing, and callers
 * test for that.
 */
#include "platform/net/socket_util.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::net::detail {
namespace {

Endpoint endpointOf(const sockaddr* addr, socklen_t len) {
  char host[NI_MAXHOST] = {};
  char service[NI_MAXSERV] = {};
  // The numeric flags keep this from looking up names, which could block the loop.
  if (::getnameinfo(addr, len, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return {};
  }
  std::string ip = host;
  const std::string mapped = "::ffff:";
  if (addr->sa_family == AF_INET6 && ip.rfind(mapped, 0) == 0 &&
      ip.find('.') != std::string::npos) {
    ip.erase(0, mapped.size());
  }
  return {ip, std::atoi(service)};
}

}  // namespace

Endpoint endpointOf(const std::string& rawAddress) {
  sockaddr_storage storage{};
  // The bytes are copied into a sockaddr_storage, which gives them proper alignment; longer input
  // would overrun it.
  if (rawAddress.size() > sizeof storage) return {};
  std::memcpy(&storage, rawAddress.data(), rawAddress.size());
  return endpointOf(reinterpret_cast<const sockaddr*>(&storage),
                    static_cast<socklen_t>(rawAddress.size()));
}

Endpoint peerOf(int fd) {
  sockaddr_storage storage{};
  socklen_t len = sizeof storage;
  // Fails while a socket is not connected; finishConnect() takes the empty ip as a sign that the
  // handshake has not completed.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &len) != 0) return {};
  return endpointOf(reinterpret_cast<const sockaddr*>(&storage), len);
}

int localPortOf(int fd) {
  if (fd < 0) return 0;
  sockaddr_storage storage{};
  socklen_t len = sizeof storage;
  // For a socket bound to port 0 this gives the port the kernel chose.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len) != 0) return 0;
  return endpointOf(reinterpret_cast<const sockaddr*>(&storage), len).port;
}

void setNoDelay(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int setKeepAlive(int fd, const KeepAlive& timing) {
  const int on = 1;
  // Data sent and never acknowledged is given up after the same time: the
  // kernel sends no probe while it still retransmits.
  const unsigned userTimeoutMs = static_cast<unsigned>(timing.deadAfterSeconds()) * 1000u;
  // The chain stops at the first refusal, so errno still belongs to that option when it is
  // returned.
  if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &timing.idleSeconds, sizeof(int)) != 0 ||
      ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &timing.intervalSeconds, sizeof(int)) != 0 ||
      ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &timing.probes, sizeof(int)) != 0 ||
      ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs) != 0) {
    return errno;
  }
  return 0;
}

std::optional<KeepAlive> keepAliveOf(int fd) {
  int on = 0;
  KeepAlive t;
  socklen_t len = sizeof on;
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &len) != 0 || on == 0) {
    return std::nullopt;
  }
  // getsockopt() writes the size back into len, so it is set again before each call.
  len = sizeof t.idleSeconds;
  ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &t.idleSeconds, &len);
  len = sizeof t.intervalSeconds;
  ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &t.intervalSeconds, &len);
  len = sizeof t.probes;
  ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &t.probes, &len);
  return t;
}

}  // namespace platform::net::detail
