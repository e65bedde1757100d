#pragma once
// Inside of TcpConnection, shared with TcpServer (which makes connections from
// accepted sockets and watches whether its last one is still connected).
// Not for use outside platform/net.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/loop/event_loop.h"
#include "platform/net/tcp_connection.h"

namespace platform::net {

/// Held by shared_ptr: the fd watcher, posted calls and the connect timer hold
/// weak references, and a dispatch holds a strong one while it calls out, so
/// the owner may destroy the TcpConnection inside any handler.
/// Invariant: `watch` is 0 whenever `fd` is -1.
struct TcpConnection::State : std::enable_shared_from_this<TcpConnection::State> {
  explicit State(loop::EventLoop& loop) : loop(loop) {}
  ~State();

  loop::EventLoop& loop;
  int fd = -1;
  loop::WatchId watch = 0;
  unsigned watchedEvents = 0;
  SocketState state = SocketState::kClosed;
  /// EOF or a read error was met: stop asking for readability.
  bool readClosed = false;
  /// The owner is gone: no handler runs any more.
  bool destroyed = false;
  /// Bumped by close() and connect(): a dispatch or posted report that sees
  /// another generation than the one it started with stops.
  std::uint64_t generation = 0;

  std::string out;
  std::size_t outPos = 0;
  std::uint64_t received = 0;
  /// The buffer of the last read, kept for the next one.
  std::string spareRead;
  std::string remoteIp;
  int remotePort = 0;

  /// Raw socket addresses still to try while connecting.
  std::vector<std::string> candidates;
  std::size_t nextCandidate = 0;
  SocketErrorInfo lastConnectError;
  std::unique_ptr<loop::Timer> connectTimer;
  /// Put on every socket this state holds.
  std::optional<KeepAlive> keepAlive;

  std::function<void()> onConnect;
  std::function<void(const std::string&)> onData;
  std::function<void()> onClose;
  std::function<void(int, const std::string&)> onError;

  /// Takes over a connected socket (from accept()).
  void adopt(int acceptedFd, std::string ip, int port);
  void connect(const std::string& host, int port, int timeoutMs);
  void send(std::string_view bytes);
  void close();
  /// close() and forget the handlers.
  void destroy();

 private:
  void tryNextCandidate();
  void onReady(unsigned events);
  void finishConnect(unsigned events);
  void handleReadable();
  /// Writes queued output until the socket would block; the failure, if any.
  std::optional<SocketErrorInfo> flush();
  void updateWatch();
  void releaseSocket();
  /// Sets kError, releases the socket and raises onError now.
  void failNow(const SocketErrorInfo& info);
  /// Sets kError, releases the socket and raises onError from a posted call.
  void failLater(const SocketErrorInfo& info);
  void raiseError(const SocketErrorInfo& info);
};

}  // namespace platform::net
