#include "platform/net/tcp_connection.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/net/connection_state.h"
#include "platform/net/socket_util.h"

namespace platform::net {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// One readiness reads at most this much, so that a fast peer cannot hold the
// loop; the rest arrives with the next readiness.
constexpr std::size_t kMaxReadPerEvent = 256 * 1024;
// Sent output is dropped from the front of the buffer once it is this large.
constexpr std::size_t kCompactAt = 64 * 1024;
// A read buffer up to this size is kept for the next read.
constexpr std::size_t kMaxKeptReadBuffer = 4096;

}  // namespace

TcpConnection::State::~State() {
  releaseSocket();
}

void TcpConnection::State::adopt(int acceptedFd, std::string ip, int port) {
  fd = acceptedFd;
  remoteIp = std::move(ip);
  remotePort = port;
  state = SocketState::kConnected;
  detail::setNoDelay(fd);
  if (keepAlive) detail::setKeepAlive(fd, *keepAlive);
  updateWatch();
}

void TcpConnection::State::connect(const std::string& host, int port, int timeoutMs) {
  if (state != SocketState::kClosed && state != SocketState::kError) {
    throw SocketError(kErrBadState);
  }
  if (port < 1 || port > 65535) throw SocketError(kErrInvalidPropertyValue);
  close();
  remoteIp.clear();
  remotePort = 0;
  received = 0;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (rc != 0) {
    failLater(errorFromResolver(rc, errno));
    return;
  }
  for (const addrinfo* p = list; p != nullptr; p = p->ai_next) {
    candidates.emplace_back(reinterpret_cast<const char*>(p->ai_addr), p->ai_addrlen);
  }
  ::freeaddrinfo(list);
  lastConnectError = {kErrHostNotFound, errorDescription(kErrHostNotFound)};
  state = SocketState::kConnecting;

  if (timeoutMs > 0) {
    if (!connectTimer) connectTimer = std::make_unique<loop::Timer>(loop);
    std::weak_ptr<State> weak = weak_from_this();
    const std::uint64_t gen = generation;
    // The tick only posts the failure: the handlers it raises may destroy this
    // state, and with it the timer, which must not happen inside its own tick.
    connectTimer->setHandler([weak, gen] {
      auto self = weak.lock();
      if (!self) return;
      self->connectTimer->setEnabled(false);
      self->loop.post([weak, gen] {
        auto s = weak.lock();
        if (!s || s->destroyed || s->generation != gen || s->state != SocketState::kConnecting) {
          return;
        }
        s->failNow({kErrTimedOut, errorDescription(kErrTimedOut)});
      });
    });
    connectTimer->setEnabled(false);
    connectTimer->setInterval(timeoutMs);
    connectTimer->setEnabled(true);
  }
  tryNextCandidate();
}

void TcpConnection::State::tryNextCandidate() {
  while (nextCandidate < candidates.size()) {
    const std::string& raw = candidates[nextCandidate++];
    sockaddr_storage addr{};
    std::memcpy(&addr, raw.data(), std::min(raw.size(), sizeof addr));
    const int s = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
      lastConnectError = errorFromErrno(errno);
      continue;
    }
    detail::setNoDelay(s);
    if (keepAlive) detail::setKeepAlive(s, *keepAlive);
    // EINTR leaves a non-blocking connect going on, like EINPROGRESS.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&addr),
                  static_cast<socklen_t>(raw.size())) == 0 ||
        errno == EINPROGRESS || errno == EINTR) {
      fd = s;
      updateWatch();
      return;
    }
    lastConnectError = errorFromErrno(errno);
    ::close(s);
  }
  failLater(lastConnectError);
}

void TcpConnection::State::onReady(unsigned events) {
  if (destroyed || fd < 0) return;
  if (state == SocketState::kConnecting) {
    finishConnect(events);
    return;
  }
  const bool failed = (events & (loop::kHangup | loop::kError)) != 0;
  if ((events & loop::kWritable) != 0 || (failed && readClosed)) {
    if (auto err = flush()) {
      failNow(*err);
      return;
    }
  }
  if (!readClosed && (events & (loop::kReadable | loop::kHangup | loop::kError)) != 0) {
    handleReadable();
  }
}

void TcpConnection::State::finishConnect(unsigned events) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) {
    lastConnectError = errorFromErrno(err);
    releaseSocket();
    tryNextCandidate();
    return;
  }
  const detail::Endpoint peer = detail::peerOf(fd);
  if (peer.ip.empty()) {
    // Without a failure this is a readiness before the handshake ended; with
    // one, the peer dropped the connection before it was seen as made.
    if ((events & (loop::kHangup | loop::kError)) == 0) return;
    lastConnectError = errorFromErrno(ECONNRESET);
    releaseSocket();
    tryNextCandidate();
    return;
  }
  if (connectTimer) connectTimer->setEnabled(false);
  candidates.clear();
  nextCandidate = 0;
  remoteIp = peer.ip;
  remotePort = peer.port;
  state = SocketState::kConnected;
  updateWatch();
  auto handler = onConnect;
  if (handler) handler();
}

void TcpConnection::State::handleReadable() {
  // One chunk buffer per thread: growing a fresh string by a whole chunk for
  // every message costs a large allocation and page faults per exchange.
  static thread_local std::string chunk(kReadChunk, '\0');
  // The buffer of the last read, taken over with its room (a handler that
  // reads again inside its own wait takes a fresh one).
  std::string data = std::move(spareRead);
  data.clear();
  bool eof = false;
  int err = 0;
  while (data.size() < kMaxReadPerEvent) {
    const ssize_t n = ::recv(fd, chunk.data(), kReadChunk, 0);
    if (n > 0) {
      data.append(chunk.data(), static_cast<std::size_t>(n));
      // A short read drained the socket; the end of stream, if any, shows up
      // as readable again at the next poll.
      if (static_cast<std::size_t>(n) < kReadChunk) break;
      continue;
    }
    if (n == 0) {
      eof = true;
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      err = errno;
    }
    break;
  }
  // Stop asking for readability before calling out: a handler that waits
  // (nested loop) must not be handed the same end of stream again.
  if (eof || err != 0) {
    readClosed = true;
    updateWatch();
  }

  auto self = shared_from_this();
  const std::uint64_t gen = generation;
  if (!data.empty()) {
    received += data.size();
    auto handler = onData;
    if (handler) handler(data);
    if (data.capacity() <= kMaxKeptReadBuffer) spareRead = std::move(data);
    if (destroyed || generation != gen) return;
  }
  if (err != 0) {
    // A send inside the data handler may have met the failure first.
    if (state == SocketState::kConnected || state == SocketState::kClosing) {
      failNow(errorFromErrno(err));
    }
    return;
  }
  if (eof && state == SocketState::kConnected) {
    state = SocketState::kClosing;
    auto handler = onClose;
    if (handler) handler();
  }
}

std::optional<SocketErrorInfo> TcpConnection::State::flush() {
  while (outPos < out.size()) {
    const ssize_t n = ::send(fd, out.data() + outPos, out.size() - outPos, MSG_NOSIGNAL);
    if (n >= 0) {
      outPos += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    return errorFromErrno(errno);
  }
  if (outPos == out.size()) {
    out.clear();
    outPos = 0;
  } else if (outPos >= kCompactAt && outPos * 2 >= out.size()) {
    out.erase(0, outPos);
    outPos = 0;
  }
  updateWatch();
  return std::nullopt;
}

void TcpConnection::State::send(std::string_view bytes) {
  if (state != SocketState::kConnected) throw SocketError(kErrBadState);
  if (bytes.empty()) return;
  out.append(bytes);
  if ((watchedEvents & loop::kWritable) != 0) return;  // the loop flushes when writable
  if (auto err = flush()) failLater(*err);
}

void TcpConnection::State::close() {
  if (fd >= 0 && state != SocketState::kConnecting) {
    while (outPos < out.size()) {
      const ssize_t n = ::send(fd, out.data() + outPos, out.size() - outPos, MSG_NOSIGNAL);
      if (n <= 0) break;
      outPos += static_cast<std::size_t>(n);
    }
  }
  releaseSocket();
  if (connectTimer) connectTimer->setEnabled(false);
  state = SocketState::kClosed;
  ++generation;
  out.clear();
  outPos = 0;
  readClosed = false;
  candidates.clear();
  nextCandidate = 0;
}

void TcpConnection::State::destroy() {
  close();
  destroyed = true;
  onConnect = nullptr;
  onData = nullptr;
  onClose = nullptr;
  onError = nullptr;
}

void TcpConnection::State::updateWatch() {
  unsigned want = 0;
  if (fd >= 0) {
    if (state == SocketState::kConnecting) {
      want = loop::kWritable;
    } else {
      if (!readClosed) want |= loop::kReadable;
      if (outPos < out.size()) want |= loop::kWritable;
    }
  }
  if (want == 0) {
    if (watch != 0) loop.unwatchFd(watch);
    watch = 0;
  } else if (watch == 0) {
    std::weak_ptr<State> weak = weak_from_this();
    watch = loop.watchFd(fd, want, [weak](unsigned events) {
      if (auto self = weak.lock()) self->onReady(events);
    });
  } else if (want != watchedEvents) {
    loop.changeWatch(watch, want);
  }
  watchedEvents = want;
}

void TcpConnection::State::releaseSocket() {
  if (watch != 0) loop.unwatchFd(watch);
  watch = 0;
  watchedEvents = 0;
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void TcpConnection::State::failNow(const SocketErrorInfo& info) {
  releaseSocket();
  if (connectTimer) connectTimer->setEnabled(false);
  state = SocketState::kError;
  raiseError(info);
}

void TcpConnection::State::failLater(const SocketErrorInfo& info) {
  releaseSocket();
  if (connectTimer) connectTimer->setEnabled(false);
  state = SocketState::kError;
  std::weak_ptr<State> weak = weak_from_this();
  const std::uint64_t gen = generation;
  loop.post([weak, gen, info] {
    auto self = weak.lock();
    if (!self || self->destroyed || self->generation != gen) return;
    self->raiseError(info);
  });
}

void TcpConnection::State::raiseError(const SocketErrorInfo& info) {
  auto handler = onError;
  if (handler) handler(info.number, info.description);
}

TcpConnection::TcpConnection(loop::EventLoop& loop) : state_(std::make_shared<State>(loop)) {}

TcpConnection::TcpConnection(std::shared_ptr<State> state) : state_(std::move(state)) {}

TcpConnection::~TcpConnection() {
  state_->destroy();
}

void TcpConnection::setOnConnect(std::function<void()> handler) {
  state_->onConnect = std::move(handler);
}
void TcpConnection::setOnData(std::function<void(const std::string&)> handler) {
  state_->onData = std::move(handler);
}
void TcpConnection::setOnClose(std::function<void()> handler) {
  state_->onClose = std::move(handler);
}
void TcpConnection::setOnError(std::function<void(int, const std::string&)> handler) {
  state_->onError = std::move(handler);
}

void TcpConnection::connect(const std::string& host, int port, int timeoutMs) {
  state_->connect(host, port, timeoutMs);
}
void TcpConnection::send(std::string_view bytes) {
  state_->send(bytes);
}
void TcpConnection::setKeepAlive(const KeepAlive& timing) {
  if (timing.idleSeconds < 1 || timing.intervalSeconds < 1 || timing.probes < 1) {
    throw SocketError(kErrInvalidPropertyValue);
  }
  if (state_->fd >= 0) {
    if (const int err = detail::setKeepAlive(state_->fd, timing)) {
      throw SocketError(errorFromErrno(err));
    }
  }
  state_->keepAlive = timing;
}
std::optional<KeepAlive> TcpConnection::keepAlive() const {
  return detail::keepAliveOf(state_->fd);
}
void TcpConnection::close() {
  state_->close();
}

SocketState TcpConnection::state() const {
  return state_->state;
}
std::string TcpConnection::remoteHostIp() const {
  return state_->remoteIp;
}
int TcpConnection::remotePort() const {
  return state_->remotePort;
}
int TcpConnection::localPort() const {
  return detail::localPortOf(state_->fd);
}
std::size_t TcpConnection::pendingOutput() const {
  return state_->out.size() - state_->outPos;
}
std::uint64_t TcpConnection::bytesReceived() const {
  return state_->received;
}

}  // namespace platform::net
