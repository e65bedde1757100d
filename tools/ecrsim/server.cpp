#include "tools/ecrsim/server.h"

#include <stdexcept>

namespace ecrsim {

using platform::net::ConnectionRequest;
using platform::net::SocketError;
using platform::net::TcpConnection;

Server::Server(Endpoint& endpoint, platform::loop::EventLoop& loop, ServerOptions options,
               std::function<void(const std::string&)> log)
    : endpoint_(endpoint), loop_(loop), options_(std::move(options)), log_(std::move(log)) {
  endpoint_.setOnDrop([this] { drop(); });
}

Server::~Server() {
  endpoint_.setOnDrop(nullptr);
  tcpSession_.reset();
  ptySession_.reset();
}

void Server::start() {
  if (options_.tcpPort) {
    listener_ = std::make_unique<platform::net::TcpServer>(loop_);
    // A new connection takes the place of the old one (onConnection), as a
    // register does: a bridge whose link went silent gives up on it and
    // connects again, and the old connection, whose end this side never
    // heard of, must not keep it out.
    listener_->setOnConnectionRequest([this](ConnectionRequest& r) { onConnection(r); });
    try {
      listener_->listen(*options_.tcpPort, options_.address);
    } catch (const SocketError& e) {
      throw std::runtime_error("cannot listen on " + options_.address + ":" +
                               std::to_string(*options_.tcpPort) + ": " + e.what());
    }
  }
  if (options_.pty) {
    pty_ = std::make_unique<PtyPort>(loop_, options_.ptyLink);
    pty_->open();
    ptySession_ = std::make_unique<WireSession>(
        endpoint_, [this](std::string_view b) { pty_->write(b); }, sessionTrace("pty "));
    pty_->setOnBytes([this](std::string_view b) { ptySession_->onBytes(b); });
  }
}

int Server::tcpPort() const {
  return listener_ ? listener_->localPort() : 0;
}

std::string Server::ptyPath() const {
  return pty_ ? pty_->slavePath() : "";
}

bool Server::tcpClientConnected() const {
  return client_ != nullptr;
}

void Server::onConnection(ConnectionRequest& request) {
  if (client_) endTcpClient("replaced");
  client_ = request.accept();
  trace("tcp client " + client_->remoteHostIp() + ":" + std::to_string(client_->remotePort()));
  tcpSession_ = std::make_unique<WireSession>(
      endpoint_, [this](std::string_view b) { client_->send(b); }, sessionTrace("tcp "));
  tcpSession_->claim();
  client_->setOnData([this](const std::string& b) { tcpSession_->onBytes(b); });
  client_->setOnClose([this] { endTcpClient("closed by the bridge"); });
  client_->setOnError([this](int n, const std::string& d) {
    endTcpClient("error " + std::to_string(n) + " " + d);
  });
}

void Server::endTcpClient(const std::string& why) {
  if (!client_) return;
  trace("tcp client gone: " + why);
  const bool wasActive = tcpSession_ && tcpSession_->active();
  tcpSession_.reset();
  client_->close();
  client_.reset();
  if (wasActive) endpoint_.forgetPending();
}

void Server::drop() {
  if (tcpSession_ && tcpSession_->active()) {
    endTcpClient("dropped by the register");
    return;
  }
  if (ptySession_ && ptySession_->active()) {
    ptySession_->claim();  // keeps the frames coming here after the reopen
    pty_->reopen();
    trace("pty cable pulled; now " + pty_->slavePath());
    if (log_) log_("ecrsim: pty " + pty_->slavePath());
  }
}

std::function<void(const std::string&)> Server::sessionTrace(std::string prefix) {
  // Without --verbose the sessions are given no trace, so that they do not
  // describe every frame for nothing.
  if (!options_.verbose || !log_) return nullptr;
  return [this, prefix = std::move(prefix)](const std::string& l) { trace(prefix + l); };
}

void Server::trace(const std::string& line) {
  if (options_.verbose && log_) log_("ecrsim: " + line);
}

}  // namespace ecrsim
