/*
 * Carries bytes over a TCP connection that is made in the background and re-made on demand. open()
 * starts an attempt, and bytes sent before it succeeds wait in `pending_` until onConnected()
 * passes them on. An attempt that fails drops those bytes and reports onSendFailed, while an
 * established connection that ends reports onLost; both leave the link down until the next send()
 * connects again.
 */
#include "kevarun/driver/lan_transport.h"

#include <utility>

#include "platform/net/socket_error.h"

namespace kevarun::driver {

namespace net = platform::net;

LanTransport::LanTransport(platform::loop::EventLoop& loop, std::string host, int port,
                           int connectTimeoutMs)
    : loop_(loop), host_(std::move(host)), port_(port), connectTimeoutMs_(connectTimeoutMs) {}

LanTransport::~LanTransport() {
  close();
}

void LanTransport::open(TransportHandlers handlers) {
  close();
  handlers_ = std::move(handlers);
  state_ = State::kDown;
  why_.clear();
  connect();
}

void LanTransport::close() {
  state_ = State::kClosed;
  // Destroying the connection drops every event it still had queued.
  connection_.reset();
  pending_.clear();
  handlers_ = {};
}

bool LanTransport::send(std::string_view bytes) {
  switch (state_) {
    case State::kClosed:
      return false;
    case State::kDown:
      connect();
      // connect() catches an immediate SocketError and leaves the state at kDown, so the bytes are
      // refused rather than queued for an attempt that does not exist.
      if (state_ != State::kConnecting) return false;
      [[fallthrough]];
    case State::kConnecting:
      pending_.append(bytes);
      return true;
    case State::kUp:
      try {
        connection_->send(bytes);
      } catch (const net::SocketError&) {
        // Already failed; the failure is on its way as an event.
        return false;
      }
      return true;
  }
  return false;
}

void LanTransport::dropLink() {
  if (state_ == State::kClosed) return;
  connection_.reset();
  pending_.clear();
  state_ = State::kDown;
}

bool LanTransport::connected() const {
  return state_ == State::kUp;
}

void LanTransport::connect() {
  connection_ = std::make_unique<net::TcpConnection>(loop_);
  connection_->setOnConnect([this] { onConnected(); });
  connection_->setOnData([this](const std::string& bytes) {
    // Called through a copy, because the handler may call close(), which empties `handlers_` while
    // the function is still running.
    auto onBytes = handlers_.onBytes;
    if (onBytes) onBytes(bytes);
  });
  connection_->setOnClose([this] { onEnded(detail514::kLanReset); });
  connection_->setOnError(
      [this](int number, const std::string& description) { onFailed(number, description); });
  try {
    connection_->connect(host_, port_, connectTimeoutMs_);
    state_ = State::kConnecting;
  } catch (const net::SocketError& e) {
    connection_.reset();
    state_ = State::kDown;
    why_ = e.description();
  }
}

void LanTransport::onConnected() {
  state_ = State::kUp;
  why_.clear();
  if (!pending_.empty()) {
    std::string bytes = std::move(pending_);
    pending_.clear();
    connection_->send(bytes);
  }
}

void LanTransport::onEnded(int detail) {
  if (detail == detail514::kLanReset && why_.empty()) why_ = "the register closed the connection";
  // The connection object is not destroyed inside its own handler: close()
  // releases the socket and nothing of it is raised again.
  connection_->close();
  state_ = State::kDown;
  pending_.clear();
  auto onLost = handlers_.onLost;
  if (onLost) onLost(detail);
}

void LanTransport::onFailed(int number, const std::string& description) {
  why_ = description;
  // The link was never up, so this is not a loss. The owner hears of it only if bytes were
  // waiting.
  if (state_ == State::kConnecting) {
    connection_->close();
    state_ = State::kDown;
    // Noted before `pending_` is cleared, since the answer decides whether onSendFailed is due.
    const bool dropped = !pending_.empty();
    pending_.clear();
    auto onSendFailed = handlers_.onSendFailed;
    if (dropped && onSendFailed) onSendFailed();
    return;
  }
  onEnded(number == net::kErrConnectionReset ? detail514::kLanReset : detail514::kLanAborted);
}

}  // namespace kevarun::driver
