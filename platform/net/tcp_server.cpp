/*
 * Listens on a TCP port from the event loop and offers each incoming connection to a handler,
 * which accepts or refuses it. TcpServer forwards to a shared State; when the listener becomes
 * readable, onReady() accepts sockets and wraps each in a ConnectionRequest that owns the
 * descriptor until accept() moves it into a TcpConnection. Handlers may close, reopen or destroy
 * the server while it is dispatching, so a strong reference, a generation count and a destroyed
 * flag guard the accept loop. When accepting fails, the listener is left unwatched for a short
 * pause.
 */
#include "platform/net/tcp_server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net/connection_state.h"
#include "platform/net/socket_util.h"

namespace platform::net {
namespace {

// Accepts per readiness, so that a burst of connections cannot hold the loop.
constexpr int kMaxAcceptsPerEvent = 16;
// How long the listener goes unwatched after a failed accept.
constexpr int kAcceptPauseMs = 100;

/// A bound, listening, non-blocking socket, or -1 with errno set.
int openListener(const sockaddr* addr, socklen_t len, bool dualStack) {
  // Non-blocking, so the accept loop ends with EAGAIN once the queue is empty instead of stalling
  // the event loop; close-on-exec keeps the socket out of programs started later.
  const int s = ::socket(addr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  // Lets a restarted server bind its port while old connections are still in TIME_WAIT.
  int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (dualStack) {
    // Set explicitly because the system default for IPV6_V6ONLY can be configured; off lets IPv4
    // clients in as mapped addresses.
    int off = 0;
    ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }
  if (::bind(s, addr, len) != 0 || ::listen(s, SOMAXCONN) != 0) {
    // close() may overwrite errno, and the caller needs the reason bind or listen failed.
    const int err = errno;
    ::close(s);
    errno = err;
    return -1;
  }
  return s;
}

/// Every local address: IPv6 any with IPv4 mapped in, or IPv4 any where the
/// host has no IPv6.
int openAnyListener(int port) {
  sockaddr_in6 any6{};
  any6.sin6_family = AF_INET6;
  any6.sin6_addr = in6addr_any;
  any6.sin6_port = htons(static_cast<std::uint16_t>(port));
  const int s = openListener(reinterpret_cast<const sockaddr*>(&any6), sizeof any6, true);
  // Falls back to IPv4 only when IPv6 itself is missing. Other failures, such as a port in use, go
  // back to the caller with errno intact.
  if (s >= 0 || (errno != EAFNOSUPPORT && errno != EADDRNOTAVAIL)) return s;
  sockaddr_in any4{};
  any4.sin_family = AF_INET;
  any4.sin_addr.s_addr = htonl(INADDR_ANY);
  any4.sin_port = htons(static_cast<std::uint16_t>(port));
  return openListener(reinterpret_cast<const sockaddr*>(&any4), sizeof any4, false);
}

}  // namespace

/// Shared like TcpConnection::State: the watcher and the pause timer hold weak
/// references, a dispatch holds a strong one while it calls out.
struct TcpServer::State : std::enable_shared_from_this<TcpServer::State> {
  explicit State(loop::EventLoop& loop) : loop(loop) {}
  ~State() { release(); }

  loop::EventLoop& loop;
  int fd = -1;
  // 0 means that the listener is not watched: closed, or paused after a failed accept.
  loop::WatchId watch = 0;
  SocketState state = SocketState::kClosed;
  bool singleClient = false;
  bool destroyed = false;
  // Raised by each close(), and so by each listen() that gets past its checks. Code that remembers
  // an older value knows that its listener is gone.
  std::uint64_t generation = 0;
  std::uint64_t nextRequestId = 1;
  // Weak, so the server does not keep a connection alive that its owner has dropped.
  std::weak_ptr<TcpConnection::State> lastAccepted;
  std::unique_ptr<loop::Timer> pauseTimer;
  std::function<void(ConnectionRequest&)> onRequest;
  std::function<void(int, const std::string&)> onError;

  void listen(int port, const std::string& address);
  void close();
  void watchListener();
  void release();
  void onReady();
  void pauseAccepting();
  bool clientConnected() const;
};

void TcpServer::State::listen(int port, const std::string& address) {
  if (state == SocketState::kListening) throw SocketError(kErrBadState);
  // Port 0 is allowed: the kernel picks one and localPort() tells which. -1 and 65536 are refused.
  if (port < 0 || port > 65535) throw SocketError(kErrInvalidPropertyValue);
  // Starts from a clean slate: if a later step throws, the state is already kClosed and no
  // descriptor is held.
  close();
  int s = -1;
  if (address.empty()) {
    s = openAnyListener(port);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (rc != 0) throw SocketError(errorFromResolver(rc, errno));
    s = openListener(list->ai_addr, list->ai_addrlen, false);
    // Saved across freeaddrinfo, which may change errno before it is turned into a SocketError
    // below.
    const int err = errno;
    ::freeaddrinfo(list);
    errno = err;
  }
  if (s < 0) throw SocketError(errorFromErrno(errno));
  fd = s;
  state = SocketState::kListening;
  watchListener();
}

void TcpServer::State::close() {
  release();
  if (pauseTimer) pauseTimer->setEnabled(false);
  state = SocketState::kClosed;
  ++generation;
}

void TcpServer::State::watchListener() {
  // The loop keeps this callback; a strong reference in it would hold the State alive for as long
  // as the watch lasts.
  std::weak_ptr<State> weak = weak_from_this();
  watch = loop.watchFd(fd, loop::kReadable, [weak](unsigned) {
    if (auto self = weak.lock()) self->onReady();
  });
}

void TcpServer::State::release() {
  // Unwatched before the descriptor is closed, since the kernel may give the same number to the
  // next socket opened.
  if (watch != 0) loop.unwatchFd(watch);
  watch = 0;
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool TcpServer::State::clientConnected() const {
  auto last = lastAccepted.lock();
  // Only kConnected counts: once the peer has closed (kClosing) or the connection has failed, a
  // new client is let in, even if the owner still holds the old object.
  return last && !last->destroyed && last->state == SocketState::kConnected;
}

void TcpServer::State::onReady() {
  if (destroyed || fd < 0) return;
  // Keeps the State alive through the loop even if a handler destroys the server.
  auto self = shared_from_this();
  const std::uint64_t gen = generation;
  for (int i = 0; i < kMaxAcceptsPerEvent; ++i) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int c =
        ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) {
      // A connection that died in the queue is not the server's failure.
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      const SocketErrorInfo info = errorFromErrno(errno);
      // Pauses before calling out, because the handler may close the server or listen again;
      // pausing afterwards would stop the new listener.
      pauseAccepting();
      auto handler = onError;
      if (handler) handler(info.number, info.description);
      return;
    }
    // The surplus client is accepted and then closed; left in the queue, it would keep the
    // listener readable.
    if (singleClient && clientConnected()) {
      ::close(c);
      continue;
    }
    const detail::Endpoint ep =
        detail::endpointOf(std::string(reinterpret_cast<const char*>(&peer), len));
    ConnectionRequest request(loop, c, nextRequestId++, ep.ip, ep.port);
    // Called through a copy, so the handler may replace itself or destroy the server while it
    // runs.
    auto handler = onRequest;
    if (handler) handler(request);
    // Expired when the request was refused, or accepted and dropped at once; the earlier client is
    // then still the one that counts.
    if (!request.accepted_.expired()) lastAccepted = request.accepted_;
    // The handler may have closed the server or opened another listener, which this round must not
    // accept from.
    if (destroyed || generation != gen) return;
  }
}

// Out of descriptors and the like: the listener stays readable, so stop
// watching for a while rather than spin.
void TcpServer::State::pauseAccepting() {
  if (watch != 0) loop.unwatchFd(watch);
  watch = 0;
  if (!pauseTimer) pauseTimer = std::make_unique<loop::Timer>(loop);
  std::weak_ptr<State> weak = weak_from_this();
  const std::uint64_t gen = generation;
  // Holds a weak reference because the State owns the timer; a strong one would form a cycle and
  // neither would be freed.
  pauseTimer->setHandler([weak, gen] {
    auto self = weak.lock();
    if (!self) return;
    self->pauseTimer->setEnabled(false);
    // Resumes only the listener that was paused: a changed generation means it was closed
    // meanwhile, and a non-zero watch means it is already watched.
    if (self->generation == gen && self->fd >= 0 && self->watch == 0) self->watchListener();
  });
  pauseTimer->setInterval(kAcceptPauseMs);
  pauseTimer->setEnabled(true);
}

ConnectionRequest::ConnectionRequest(loop::EventLoop& loop, int fd, std::uint64_t id,
                                     std::string ip, int port)
    : loop_(loop), fd_(fd), id_(id), remoteIp_(std::move(ip)), remotePort_(port) {}

ConnectionRequest::~ConnectionRequest() {
  // A request the handler neither accepted nor refused is closed here; after accept() fd_ is -1
  // and nothing happens.
  refuse();
}

std::unique_ptr<TcpConnection> ConnectionRequest::accept() {
  // Raised on a second accept() and on one after refuse(), as the descriptor is gone in both
  // cases.
  if (fd_ < 0) throw SocketError(kErrBadState);
  auto state = std::make_shared<TcpConnection::State>(loop_);
  state->adopt(fd_, remoteIp_, remotePort_);
  fd_ = -1;
  accepted_ = state;
  // Uses new because the constructor is private, open to this class as a friend but not to
  // make_unique.
  return std::unique_ptr<TcpConnection>(new TcpConnection(std::move(state)));
}

void ConnectionRequest::refuse() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

TcpServer::TcpServer(loop::EventLoop& loop) : state_(std::make_shared<State>(loop)) {}

TcpServer::~TcpServer() {
  state_->close();
  // A dispatch further up the stack may still hold the State; the flag makes it stop once the
  // handler returns.
  state_->destroyed = true;
  state_->onRequest = nullptr;
  state_->onError = nullptr;
}

void TcpServer::setOnConnectionRequest(std::function<void(ConnectionRequest&)> handler) {
  state_->onRequest = std::move(handler);
}
void TcpServer::setOnError(std::function<void(int, const std::string&)> handler) {
  state_->onError = std::move(handler);
}
void TcpServer::setSingleClient(bool on) {
  state_->singleClient = on;
}
void TcpServer::listen(int port, const std::string& address) {
  state_->listen(port, address);
}
void TcpServer::close() {
  state_->close();
}
SocketState TcpServer::state() const {
  return state_->state;
}
int TcpServer::localPort() const {
  return detail::localPortOf(state_->fd);
}

std::string localHostIp() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return "127.0.0.1";
  std::string ip = "127.0.0.1";
  for (const ifaddrs* p = list; p != nullptr; p = p->ifa_next) {
    // An interface without an address has a null ifa_addr, so that is tested before the family is
    // read.
    if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET) continue;
    if ((p->ifa_flags & IFF_UP) == 0 || (p->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) {
      ip = text;
      break;
    }
  }
  ::freeifaddrs(list);
  return ip;
}

}  // namespace platform::net
