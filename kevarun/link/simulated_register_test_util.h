#pragma once
// Test helper: the register simulator behind the real driver control, put in
// place of a link bench's fake driver, on an open LAN channel (20).
//
//   class WithRegister : public LinkBench {
//     SimulatedRegister sim{*this};
//     ecrsim::Register& reg = sim.reg;
//   };

#include "kevarun/driver/zen_c.h"
#include "kevarun/link/link_test_fixture.h"
#include "tools/ecrsim/endpoint.h"
#include "tools/ecrsim/register.h"
#include "tools/ecrsim/simulated_transport.h"

namespace kevarun::testing {

/// The bench must outlive this object.
struct SimulatedRegister {
  explicit SimulatedRegister(LinkBench& bench)
      : endpoint(reg, bench.loop()),
        zen(bench.loop(), ecrsim::simulatedTransports(endpoint, bench.loop())) {
    bench.sendFrame = [this](const std::string& f) { return zen.SendFrame(f); };
    zen.FRAMEMESSAGE = [&bench](int unused, const std::string& f) {
      bench.handler.ZenC1_FRAMEMESSAGE(unused, f);
    };
    zen.CmdRejected = [&bench] { bench.handler.ZenC1_CmdRejected(); };
    zen.CmdError = [&bench] { bench.handler.ZenC1_CmdError(); };
    zen.ChannelNumber(20);
    zen.ChannelParameters("127.0.0.1,9100");
    zen.ChannelOpen(true);
  }
  ~SimulatedRegister() { zen.ChannelOpen(false); }

  ecrsim::Register reg;
  ecrsim::Endpoint endpoint;
  driver::ZenC zen;
};

}  // namespace kevarun::testing
