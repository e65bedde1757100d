#pragma once
// The client PCs' socket control, `Winsock1`: element 0 listens on the port
// the connection set-up gives it, and one client at a time becomes element
// 1. The client protocol is not served in this build: what a client sends is
// traced (" RTCP : " + bytes) and dropped. The main window's `Label14` is
// the client lamp: light green while a client is connected, black once it
// has gone.
//
// Loop thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "kevarun/basic/error_trap.h"
#include "kevarun/link/polls.h"

namespace platform::forms {
class Label;
}
namespace platform::loop {
class EventLoop;
}
namespace platform::net {
class TcpServer;
class TcpConnection;
}  // namespace platform::net

namespace kevarun {

class ClientListener final : public ClientSocketsPort {
 public:
  /// The loop and `lamp` (`Label14`) must outlive the listener; `trace`
  /// takes the lines for the trace file.
  ClientListener(platform::loop::EventLoop& loop, platform::forms::Label& lamp, TraceSink trace);
  ~ClientListener() override;
  ClientListener(const ClientListener&) = delete;
  ClientListener& operator=(const ClientListener&) = delete;

  /// `Winsock1(0).LocalPort` := `LocalPort`, then `Winsock1(0).Listen`.
  /// Raises VbError with the socket control's number (a port it cannot take
  /// or listen on, already listening).
  void listen(std::int32_t LocalPort);
  /// Sends `text` to the client, `Winsock1(NumeroClient)`. Raises VbError
  /// kErrSocketState without a client, the socket's error when the send
  /// fails.
  void send(const std::string& text);

  // ---- ClientSocketsPort (element 1 only) ----
  int NumeroClient() const override { return clientCount_; }
  void setNumeroClient(int count) override { clientCount_ = count; }
  /// Raises VbError kErrSocketState for any element but a loaded 1.
  void closeClient(int i) override;
  void unloadClient(int i) override;

 private:
  /// `Winsock1_ConnectionRequest`: the client becomes element 1.
  void accepted();

  platform::loop::EventLoop& loop_;
  platform::forms::Label& lamp_;
  TraceSink trace_;
  std::unique_ptr<platform::net::TcpServer> listener_;
  std::unique_ptr<platform::net::TcpConnection> client_;
  int clientCount_ = 0;
};

}  // namespace kevarun
