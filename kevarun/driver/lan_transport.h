#pragma once
// A TCP connection to the register (or to a serial server in front of it).
// The connection is made in the background: open() returns at once, bytes sent
// meanwhile wait for it, and a connection that fails leaves the channel silent
// until the next send() tries again.

#include <memory>
#include <string>

#include "kevarun/driver/transport.h"
#include "platform/loop/event_loop.h"
#include "platform/net/tcp_connection.h"

namespace kevarun::driver {

/// Lost-link details: 10054 when the peer reset or closed an established
/// connection, 10053 for any other failure of it.
class LanTransport : public Transport {
 public:
  /// `connectTimeoutMs` > 0 gives up a connection attempt after that long.
  LanTransport(platform::loop::EventLoop& loop, std::string host, int port, int connectTimeoutMs);
  ~LanTransport() override;

  /// Starts connecting; never raises for a peer that cannot be reached.
  void open(TransportHandlers handlers) override;
  void close() override;
  bool send(std::string_view bytes) override;
  void dropLink() override;
  std::string whyDown() const override { return why_; }

  /// True while the connection is established.
  bool connected() const;

 private:
  enum class State { kClosed, kDown, kConnecting, kUp };

  void connect();
  void onConnected();
  void onEnded(int detail);
  void onFailed(int number, const std::string& description);

  platform::loop::EventLoop& loop_;
  std::string host_;
  int port_;
  int connectTimeoutMs_;
  TransportHandlers handlers_;
  std::unique_ptr<platform::net::TcpConnection> connection_;
  State state_ = State::kClosed;
  /// Bytes sent while the connection is being made.
  std::string pending_;
  std::string why_;
};

}  // namespace kevarun::driver
