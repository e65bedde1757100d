#include "tools/ecrsim/simulated_transport.h"

#include "tools/ecrsim/wire_session.h"

namespace ecrsim {

using kevarun::driver::ChannelConfig;
using kevarun::driver::ChannelKind;
using kevarun::driver::TransportHandlers;

struct SimulatedTransport::Core : std::enable_shared_from_this<SimulatedTransport::Core> {
  Core(Endpoint& endpoint, platform::loop::EventLoop& loop, int lostDetail)
      : endpoint(endpoint), loop(loop), lostDetail(lostDetail) {}

  Endpoint& endpoint;
  platform::loop::EventLoop& loop;
  int lostDetail;
  bool lan() const { return lostDetail == kevarun::driver::detail514::kLanReset; }
  /// Why the link went down or could not be made, as the host transports
  /// say it; empty while it is up.
  std::string why;
  TransportHandlers handlers;
  bool closed = true;
  /// The link is up while a session exists.
  std::unique_ptr<WireSession> session;
  /// Bumped when the link goes down or is closed: bytes posted for the old
  /// link are not delivered.
  std::uint64_t generation = 0;

  void up() {
    why.clear();
    std::weak_ptr<Core> weak = weak_from_this();
    session = std::make_unique<WireSession>(endpoint, [weak](std::string_view bytes) {
      std::shared_ptr<Core> core = weak.lock();
      if (!core) return;
      const std::uint64_t gen = core->generation;
      core->loop.post([weak, gen, data = std::string(bytes)] {
        std::shared_ptr<Core> c = weak.lock();
        if (c && !c->closed && c->generation == gen && c->handlers.onBytes) {
          c->handlers.onBytes(data);
        }
      });
    });
    session->claim();
    endpoint.setOnDrop([weak] {
      if (std::shared_ptr<Core> core = weak.lock()) core->lost();
    });
  }

  void down() {
    if (!session) return;
    ++generation;
    session.reset();
    endpoint.forgetPending();
  }

  /// The register dropped the link (the endpoint calls this from the loop).
  void lost() {
    if (closed || !session) return;
    down();
    why = lan() ? "the register closed the connection" : "the device went away";
    if (handlers.onLost) handlers.onLost(lostDetail);
  }
};

SimulatedTransport::SimulatedTransport(Endpoint& endpoint, platform::loop::EventLoop& loop,
                                       int lostDetail)
    : core_(std::make_shared<Core>(endpoint, loop, lostDetail)) {}

SimulatedTransport::~SimulatedTransport() {
  close();
}

void SimulatedTransport::open(TransportHandlers handlers) {
  core_->handlers = std::move(handlers);
  core_->closed = false;
  // A device not plugged in opens all the same and waits, as a real one.
  if (core_->endpoint.plugged()) core_->up();
}

void SimulatedTransport::close() {
  if (core_->closed) return;
  core_->closed = true;
  core_->down();
  core_->handlers = {};
}

bool SimulatedTransport::send(std::string_view bytes) {
  if (core_->closed) return false;
  if (!core_->endpoint.plugged() && core_->lan()) {
    // A LAN register that is away refuses the connection a moment later.
    core_->why = "Connection refused by the remote host";
    std::weak_ptr<Core> weak = core_;
    const std::uint64_t gen = core_->generation;
    core_->loop.post([weak, gen] {
      std::shared_ptr<Core> c = weak.lock();
      if (c && !c->closed && c->generation == gen && c->handlers.onSendFailed) {
        c->handlers.onSendFailed();
      }
    });
    return true;
  }
  if (!core_->endpoint.plugged()) {
    core_->why = "the device is not there";
    return false;
  }
  if (!core_->session) core_->up();
  core_->session->onBytes(bytes);
  return true;
}

void SimulatedTransport::dropLink() {
  core_->down();
}

std::string SimulatedTransport::whyDown() const {
  return core_->why;
}

kevarun::driver::TransportFactory simulatedTransports(Endpoint& endpoint,
                                                      platform::loop::EventLoop& loop) {
  return [&endpoint, &loop](const ChannelConfig& config) {
    const int detail = config.kind == ChannelKind::kLan ? kevarun::driver::detail514::kLanReset
                                                        : kevarun::driver::detail514::kDeviceGone;
    return std::make_unique<SimulatedTransport>(endpoint, loop, detail);
  };
}

}  // namespace ecrsim
