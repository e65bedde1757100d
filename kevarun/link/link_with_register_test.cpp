// The link's own pieces together with the real driver control, talking to the
// register simulator through the driver's wire framing, in virtual time.

#include <gtest/gtest.h>

#include "kevarun/driver/zen_c.h"
#include "kevarun/link/link_test_fixture.h"
#include "tools/ecrsim/endpoint.h"
#include "tools/ecrsim/register.h"
#include "tools/ecrsim/simulated_transport.h"

namespace kevarun::testing {
namespace {

class LinkWithRegister : public LinkBench {
 protected:
  LinkWithRegister() {
    sendFrame = [this](const std::string& f) { return zen.SendFrame(f); };
    zen.FRAMEMESSAGE = [this](int unused, const std::string& f) {
      handler.ZenC1_FRAMEMESSAGE(unused, f);
    };
    zen.CmdRejected = [this] { handler.ZenC1_CmdRejected(); };
    zen.CmdError = [this] { handler.ZenC1_CmdError(); };
    settings.ComPort = 20;
    zen.ChannelNumber(20);
    zen.ChannelParameters("127.0.0.1,9100");
    zen.ChannelOpen(true);
    state.StatoECR.Collegamento = true;
  }
  ~LinkWithRegister() override { zen.ChannelOpen(false); }

  ecrsim::Register reg;
  ecrsim::Endpoint endpoint{reg, loop()};
  driver::ZenC zen{loop(), ecrsim::simulatedTransports(endpoint, loop())};
};

TEST_F(LinkWithRegister, StatusRequestIsAnsweredThroughTheDriver) {
  ASSERT_TRUE(send("$1033", "1033", 10000));
  EXPECT_EQ("1033", fields()[0]);
  EXPECT_EQ("0", fields()[1]);
  EXPECT_EQ(std::vector<std::string>{"1033"}, reg.receivedCodes());
}

TEST_F(LinkWithRegister, SilentRegisterTimesOutAndItsLateReplyIsNotTakenForTheNext) {
  reg.delay("1033", 12000, 1);
  const auto start = now();
  EXPECT_FALSE(send("$1033", "1033", 10000));
  EXPECT_EQ(10000, now() - start);
  EXPECT_EQ("", state.CodiceComandoInAttesa);
  // The late 1033 reply arrives during the next exchange and must not end it.
  ASSERT_TRUE(send("#100", "100", 10000));
  EXPECT_EQ("100", fields()[0]);
}

TEST_F(LinkWithRegister, LinkDroppedDuringAWaitEndsTheExchangeAsFailedAndDisconnects) {
  reg.dropOn("1033", 1);
  const auto start = now();
  EXPECT_FALSE(send("$1033", "1033", 10000));
  EXPECT_LT(now() - start, 10000);
  EXPECT_NE(std::find(console.calls.begin(), console.calls.end(), "Termina"), console.calls.end());
  EXPECT_FALSE(state.StatoECR.Collegamento);
}

}  // namespace
}  // namespace kevarun::testing
