// The link's own pieces together with the real driver control, talking to the
// register simulator through the driver's wire framing, in virtual time.

#include <gtest/gtest.h>

#include "kevarun/driver/zen_c.h"
#include "kevarun/link/link_test_fixture.h"
#include "kevarun/link/simulated_register_test_util.h"
#include "tools/ecrsim/register.h"

namespace kevarun::testing {
namespace {

class LinkWithRegister : public LinkBench {
 public:
  LinkWithRegister() {
    settings.ComPort = 20;
    state.StatoECR.Collegamento = true;
  }

  SimulatedRegister sim{*this};
  ecrsim::Register& reg = sim.reg;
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
