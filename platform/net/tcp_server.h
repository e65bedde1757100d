#pragma once
// A listening TCP socket on the event loop, shaped like the socket control the
// programs listen with: each incoming connection is a request that the owner
// accepts into a TcpConnection or refuses.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/loop/event_loop.h"
#include "platform/net/socket_error.h"
#include "platform/net/tcp_connection.h"

namespace platform::net {

/// An incoming connection waiting for the server's owner to decide. It lives
/// only during onConnectionRequest; one left undecided is refused.
class ConnectionRequest {
 public:
  ~ConnectionRequest();
  ConnectionRequest(const ConnectionRequest&) = delete;
  ConnectionRequest& operator=(const ConnectionRequest&) = delete;

  /// The request identifier: counts from 1 for each server.
  std::uint64_t id() const { return id_; }
  const std::string& remoteHostIp() const { return remoteIp_; }
  int remotePort() const { return remotePort_; }

  /// Takes the connection: a TcpConnection in kConnected on the server's
  /// loop, whose handlers the caller sets. Raises SocketError 40006 when the
  /// request was already accepted or refused.
  std::unique_ptr<TcpConnection> accept();
  /// Closes the incoming connection at once: the peer sees it connect and be
  /// closed. Nothing when already decided.
  void refuse();
  bool decided() const { return fd_ < 0; }

 private:
  friend class TcpServer;
  ConnectionRequest(loop::EventLoop& loop, int fd, std::uint64_t id, std::string ip, int port);
  loop::EventLoop& loop_;
  int fd_;
  std::uint64_t id_;
  std::string remoteIp_;
  int remotePort_;
  std::weak_ptr<TcpConnection::State> accepted_;
};

/// A listening socket. Loop thread only; the loop must outlive the server.
/// Handlers may close or destroy the server; no request is raised after that.
/// Accepted connections are owned by the caller and outlive the server freely.
class TcpServer {
 public:
  explicit TcpServer(loop::EventLoop& loop);
  /// Stops listening as close() does.
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  /// A connection came in; the handler accepts or refuses it (undecided is
  /// refused). Without a handler every connection is refused.
  void setOnConnectionRequest(std::function<void(ConnectionRequest& request)> handler);
  /// Accepting failed (out of descriptors...); the server pauses 100 ms and
  /// goes on listening.
  void setOnError(std::function<void(int number, const std::string& description)> handler);

  /// One client at a time: while the connection last accepted from this server
  /// exists and is kConnected, a further connection is accepted and closed at
  /// once, without raising onConnectionRequest. Off by default.
  void setSingleClient(bool on);

  /// Listens on `port` (0 picks a free one, see localPort()) at `address`: a
  /// numeric address or name, or "" for every local address (IPv6 and IPv4
  /// where the host has IPv6, else IPv4). SO_REUSEADDR is set.
  /// Raises SocketError: 40006 when already listening, 380 for a port outside
  /// 0..65535, 10048 when the port is taken, 11001 for an unknown address...
  void listen(int port, const std::string& address = "");

  /// Stops listening; accepted connections stay as they are. Any state.
  void close();

  /// kClosed or kListening.
  SocketState state() const;
  /// The bound port (the chosen one after listen(0)); 0 when not listening.
  int localPort() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

/// This machine's address as the socket control shows it as local address: the
/// first IPv4 address of an interface that is up and not loopback, else
/// "127.0.0.1".
std::string localHostIp();

}  // namespace platform::net
