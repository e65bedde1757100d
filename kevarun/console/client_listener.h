#pragma once
// The client PCs' socket control, `Winsock1`: element 0 listens on the port
// the connection set-up gives it, at the settings' bind address; one client
// at a time becomes element 1. A connection from an address outside the
// settings' allow-list is refused and traced; a second client while one is
// connected is closed at once. What a client sends goes to onDataArrival;
// the protocol is the client server's (client_server.h).
//
// A client PC that vanishes without closing (cable pulled, switched off)
// would keep the one place for ever: the client's socket has the kernel's
// keep-alive (kClientKeepAlive), which ends it after the client has been
// silent and deaf to the probes for deadAfterSeconds(); the place is then
// free, with a trace line that says so. A live client is never cut off: its
// machine answers the probes whatever its program does.
//
// Errors: a failing client socket closes only the client; a failing
// listening socket listens again, and when it cannot, the listener counts as
// stopped (onListenerLost) so that the next connection set-up starts it.
//
// The main window's `Label14` is the client marker: dark green while a
// client is connected, the button-text colour otherwise.
//
// Loop thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kevarun/basic/error_trap.h"
#include "kevarun/link/polls.h"
#include "kevarun/settings/settings_record.h"
#include "platform/net/tcp_connection.h"

namespace platform::forms {
class Label;
}
namespace platform::loop {
class EventLoop;
}
namespace platform::net {
class TcpServer;
class ConnectionRequest;
}  // namespace platform::net

namespace kevarun {

/// The element number of the listening socket and of the one client.
inline constexpr int kListenerElement = 0;
inline constexpr int kClientElement = 1;

/// When a client PC that went silent is given up: probed after 5 s of
/// silence, then every second; gone after 8 s.
inline constexpr platform::net::KeepAlive kClientKeepAlive{5, 1, 3};

/// Whether `address` (as the socket shows a peer: "127.0.0.1", "::1") is
/// one of `allowList` (addresses separated by blanks, commas or
/// semicolons; IPv6 letters in any case).
bool clientAddressAllowed(const std::string& allowList, const std::string& address);

class ClientListener final : public ClientSocketsPort {
 public:
  /// The loop, `lamp` (`Label14`) and `settings` (the allow-list and the bind
  /// address, read at each use) must outlive the listener; `trace` takes the
  /// lines for the trace file; `keepAlive` finds a vanished client.
  ClientListener(platform::loop::EventLoop& loop, platform::forms::Label& lamp,
                 const ParametriConfigurazione& settings, TraceSink trace,
                 platform::net::KeepAlive keepAlive = kClientKeepAlive);
  ~ClientListener() override;
  ClientListener(const ClientListener&) = delete;
  ClientListener& operator=(const ClientListener&) = delete;

  /// `Winsock1(0).LocalPort` := `LocalPort`, then `Winsock1(0).Listen` at the
  /// bind address. Raises VbError with the socket control's number (a port
  /// it cannot take or listen on, an unknown address, already listening).
  void listen(std::int32_t LocalPort);
  /// The port listened on (the chosen one for port 0); 0 when not listening.
  int localPort() const;

  /// Sends `text` to the client, `Winsock1(NumeroClient)`. Raises VbError
  /// kErrSocketState without a client, the socket's error when the send
  /// fails.
  void send(const std::string& text) { sendTo(clientCount_, text); }
  /// Sends `text` to element `element`; the same errors.
  void sendTo(int element, const std::string& text);
  /// Which connection the client element holds: a new number for each
  /// client accepted (0 before the first).
  int clientConnection() const { return connection_; }
  /// Sends `text` to the client of connection `connection`; raises VbError
  /// kErrSocketState when that client has gone (another may be connected).
  void sendToConnection(int connection, const std::string& text);
  /// The socket state number of the client element (0 closed ... 9 error).
  /// Raises VbError kErrSocketState when no client element is loaded.
  int clientState() const;

  /// What one read of a client's socket delivered: (element, bytes).
  std::function<void(int element, const std::string& bytes)> onDataArrival;
  /// The listening socket failed and could not listen again.
  std::function<void()> onListenerLost;

  /// `Winsock1_Error`: element `element` failed with `number`.
  void Winsock1_Error(int element, int number, const std::string& description);

  // ---- ClientSocketsPort (element 1 only) ----
  int NumeroClient() const override { return clientCount_; }
  void setNumeroClient(int count) override { clientCount_ = count; }
  /// Raises VbError kErrSocketState for any element but a loaded 1.
  void closeClient(int i) override;
  void unloadClient(int i) override;

 private:
  /// `Winsock1_ConnectionRequest`.
  void Winsock1_ConnectionRequest(platform::net::ConnectionRequest& request);
  /// `Winsock1_Close`: the client closed its side.
  void Winsock1_Close();
  void dropClient();
  void startListening();

  platform::loop::EventLoop& loop_;
  platform::forms::Label& lamp_;
  const ParametriConfigurazione& settings_;
  TraceSink trace_;
  platform::net::KeepAlive keepAlive_;
  std::unique_ptr<platform::net::TcpServer> listener_;
  std::unique_ptr<platform::net::TcpConnection> client_;
  int clientCount_ = 0;
  int connection_ = 0;
  std::int32_t port_ = 0;
};

}  // namespace kevarun
