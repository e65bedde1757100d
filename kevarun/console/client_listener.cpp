#include "kevarun/console/client_listener.h"

#include "kevarun/basic/vb_error.h"
#include "platform/forms/colors.h"
#include "platform/forms/controls.h"
#include "platform/net/tcp_connection.h"
#include "platform/net/tcp_server.h"

namespace kevarun {

namespace {

constexpr platform::forms::Color kClientConnected = platform::forms::rgb(0, 255, 0);
constexpr platform::forms::Color kClientGone = platform::forms::rgb(0, 0, 0);

}  // namespace

ClientListener::ClientListener(platform::loop::EventLoop& loop, platform::forms::Label& lamp,
                               TraceSink trace)
    : loop_(loop), lamp_(lamp), trace_(std::move(trace)) {}

ClientListener::~ClientListener() {
  client_.reset();
  listener_.reset();
}

void ClientListener::listen(std::int32_t LocalPort) {
  try {
    if (!listener_) {
      listener_ = std::make_unique<platform::net::TcpServer>(loop_);
      listener_->setSingleClient(true);
      listener_->setOnConnectionRequest([this](platform::net::ConnectionRequest& request) {
        client_ = request.accept();
        accepted();
      });
    }
    listener_->listen(LocalPort);
  } catch (const std::exception& e) {
    throw toVbError(e);
  }
}

void ClientListener::accepted() {
  clientCount_ = 1;
  lamp_.setForeColor(kClientConnected);
  client_->setOnData([this](const std::string& bytes) { trace_(" RTCP : " + bytes); });
  client_->setOnClose([this] {
    clientCount_ = 0;
    lamp_.setForeColor(kClientGone);
  });
}

void ClientListener::send(const std::string& text) {
  if (!client_ || clientCount_ == 0) throw VbError(kErrSocketState);
  try {
    client_->send(text);
  } catch (const std::exception& e) {
    throw toVbError(e);
  }
}

void ClientListener::closeClient(int i) {
  if (i != 1 || !client_) throw VbError(kErrSocketState);
  client_->close();
}

void ClientListener::unloadClient(int i) {
  if (i != 1 || !client_) throw VbError(kErrSocketState);
  client_.reset();
}

}  // namespace kevarun
