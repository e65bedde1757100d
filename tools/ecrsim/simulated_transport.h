#pragma once
// The simulated register as a transport of the bridge's own driver control:
// an in-process test gives the driver's ZenC a factory from
// simulatedTransports() and the bridge talks to the register through its real
// driver and wire framing, with no socket, device or second process.
//
//   platform::loop::VirtualLoop bench;
//   ecrsim::Register reg;
//   ecrsim::Endpoint endpoint(reg, bench.loop);
//   kevarun::driver::ZenC zen(bench.loop, ecrsim::simulatedTransports(endpoint, bench.loop));
//
// A drop asked by the register (control "drop", a drop-on rule) reaches the
// driver as a lost link: "514" 10054 on a LAN channel, 100 (device gone) on a
// serial or USB channel, as does unplugging its cable (Endpoint::setPlugged),
// after which sends fail until it is plugged in again: on a serial or USB
// channel at once, on a LAN channel as a refused connection (the send is
// taken, then reported as undelivered, as by the LAN transport). A
// switched-off register stops answering the keep-alive, so the driver finds
// the link dead by itself.

#include <memory>

#include "kevarun/driver/transport.h"
#include "platform/loop/event_loop.h"
#include "tools/ecrsim/endpoint.h"

namespace ecrsim {

/// Loop thread only; the endpoint and the loop must outlive the transport.
/// Handlers are called through the loop, never from inside a call.
class SimulatedTransport : public kevarun::driver::Transport {
 public:
  SimulatedTransport(Endpoint& endpoint, platform::loop::EventLoop& loop, int lostDetail);
  ~SimulatedTransport() override;

  void open(kevarun::driver::TransportHandlers handlers) override;
  void close() override;
  /// Hands the bytes to the register at once; brings a dropped link up.
  /// False once closed, and while a serial or USB register is unplugged.
  bool send(std::string_view bytes) override;
  void dropLink() override;
  std::string whyDown() const override;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

/// A factory serving every channel the driver opens from `endpoint`. One
/// channel at a time: a new transport takes the register's frames.
kevarun::driver::TransportFactory simulatedTransports(Endpoint& endpoint,
                                                      platform::loop::EventLoop& loop);

}  // namespace ecrsim
