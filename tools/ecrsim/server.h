#pragma once
// The simulator's links to the bridge: a TCP listener (one client at a time:
// a new connection replaces the one before) and/or a pseudo-terminal, each speaking the driver's
// wire framing to the register's endpoint. A drop asked by the register closes the TCP client, or
// pulls the pseudo-terminal's cable (a new slave path, see PtyPort::reopen).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/loop/event_loop.h"
#include "platform/net/tcp_server.h"
#include "tools/ecrsim/endpoint.h"
#include "tools/ecrsim/pty_port.h"
#include "tools/ecrsim/wire_session.h"

namespace ecrsim {

struct ServerOptions {
  /// Listen on this TCP port (0: any free port); nullopt: no TCP.
  std::optional<int> tcpPort;
  std::string address = "127.0.0.1";
  bool pty = false;
  /// A symbolic link kept pointing at the pseudo-terminal's slave.
  std::string ptyLink;
  /// Trace every frame and connection through the log.
  bool verbose = false;
};

/// Loop thread only. The endpoint and loop must outlive the server.
class Server {
 public:
  Server(Endpoint& endpoint, platform::loop::EventLoop& loop, ServerOptions options,
         std::function<void(const std::string& line)> log);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Starts listening and makes the pseudo-terminal. Throws
  /// std::runtime_error (port taken, no pseudo-terminal) with the reason.
  void start();

  /// The TCP port listened on (0 when none); the slave path ("" when none).
  int tcpPort() const;
  std::string ptyPath() const;
  bool tcpClientConnected() const;

 private:
  void onConnection(platform::net::ConnectionRequest& request);
  void endTcpClient(const std::string& why);
  void drop();
  void trace(const std::string& line);
  /// The per-frame trace of a session; none unless verbose.
  std::function<void(const std::string& line)> sessionTrace(std::string prefix);

  Endpoint& endpoint_;
  platform::loop::EventLoop& loop_;
  ServerOptions options_;
  std::function<void(const std::string&)> log_;
  std::unique_ptr<platform::net::TcpServer> listener_;
  std::unique_ptr<platform::net::TcpConnection> client_;
  std::unique_ptr<WireSession> tcpSession_;
  std::unique_ptr<PtyPort> pty_;
  std::unique_ptr<WireSession> ptySession_;
};

}  // namespace ecrsim
