#pragma once
// A non-blocking TCP connection on the event loop, shaped like the socket
// control the programs were written against: connect, send, close, and the
// events connect, data arrival, close by the peer and error, with the
// control's state numbers and error numbers.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/loop/event_loop.h"
#include "platform/net/socket_error.h"

namespace platform::net {

/// The socket control's states, with its numbers: traces and the client
/// server's connection test read them as numbers.
enum class SocketState : int {
  kClosed = 0,
  kOpen = 1,
  kListening = 2,
  kConnectionPending = 3,
  kResolvingHost = 4,
  kHostResolved = 5,
  kConnecting = 6,
  kConnected = 7,
  /// The peer closed its side (onClose was raised); close() ends it.
  kClosing = 8,
  /// A failure was raised (onError); the socket is released; close() ends it.
  kError = 9,
};

class TcpServer;
class ConnectionRequest;

/// TCP keep-alive: the kernel probes a peer that has been quiet for
/// `idleSeconds`, every `intervalSeconds`, and ends the connection with
/// 10060 (timed out) when `probes` of them go unanswered, or when data sent
/// has gone unacknowledged as long. A peer whose machine is up answers the
/// probes whatever its program does, so only a peer that has vanished
/// (cable pulled, switched off) is ended; the probes carry no byte its
/// program reads.
struct KeepAlive {
  int idleSeconds = 0;
  int intervalSeconds = 0;
  int probes = 0;

  /// How long after the peer's last word it is given up.
  int deadAfterSeconds() const { return idleSeconds + intervalSeconds * probes; }
  bool operator==(const KeepAlive&) const = default;
};

/// One TCP connection: a client made by connect(), or an accepted socket
/// handed out by a TcpServer.
///
/// Loop thread only; the loop must outlive the object. Events come from the
/// loop (while it is idle or inside a wait), never from inside a call of this
/// class. A handler may close, reconnect or destroy the object; nothing of the
/// old connection is raised after that.
class TcpConnection {
 public:
  explicit TcpConnection(loop::EventLoop& loop);
  /// Releases the socket as close() does; no event follows.
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  /// The connection is established (connect() only; accepted sockets start
  /// connected).
  void setOnConnect(std::function<void()> handler);
  /// The bytes one readiness of the socket delivered, as they came: no
  /// framing, several sends of the peer may arrive joined or split.
  void setOnData(std::function<void(const std::string& bytes)> handler);
  /// The peer closed the connection; state is kClosing. Data it sent before
  /// has been delivered first.
  void setOnClose(std::function<void()> handler);
  /// A failure (refused, reset, timed out, host not found...); state is kError
  /// and the socket is released.
  void setOnError(std::function<void(int number, const std::string& description)> handler);

  /// Starts connecting to `host` (numeric IPv4 or IPv6, or a name) at `port`;
  /// every address the name resolves to is tried in turn. Returns at once in
  /// kConnecting; then onConnect, or onError with the failure of the last
  /// address tried (10061 refused, 11001 host not found...). `timeoutMs` > 0
  /// gives up after that long with 10060; 0 leaves it to the system.
  /// Raises SocketError 40006 unless the state is kClosed or kError, 380 for a
  /// port outside 1..65535. Name lookup blocks the loop (numeric addresses and
  /// "localhost" do not).
  void connect(const std::string& host, int port, int timeoutMs = 0);

  /// Queues `bytes`; they go out in order as the socket takes them. Raises
  /// SocketError 40006 unless kConnected. A failure met while sending (peer
  /// reset: 10054) sets kError at once and is raised by onError after send()
  /// has returned. Never raises SIGPIPE.
  void send(std::string_view bytes);

  /// Probes the peer as `timing` says, on the socket held now and on those a
  /// later connect() makes. Raises SocketError 380 for a timing below 1 s or
  /// 1 probe, or with the system's error when the socket refuses it.
  void setKeepAlive(const KeepAlive& timing);
  /// The keep-alive the socket holds, read back from it; nothing when it has
  /// none or there is no socket.
  std::optional<KeepAlive> keepAlive() const;

  /// Hands the kernel what it takes at once of the queued output (the rest is
  /// dropped), releases the socket; state kClosed; no event follows. Any state.
  void close();

  SocketState state() const;
  /// The peer's address ("127.0.0.1", "::1"; IPv4 clients of a dual-stack
  /// server show as IPv4) and port; empty and 0 before a connection.
  std::string remoteHostIp() const;
  int remotePort() const;
  /// The local port of the socket, 0 when there is none.
  int localPort() const;
  /// Bytes queued by send() and not yet taken by the kernel.
  std::size_t pendingOutput() const;
  /// Bytes delivered by onData since the connection was made.
  std::uint64_t bytesReceived() const;

 private:
  friend class ConnectionRequest;
  friend class TcpServer;
  struct State;
  explicit TcpConnection(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

/// The name the programs' client side uses; one class serves both ends.
using TcpClient = TcpConnection;

}  // namespace platform::net
