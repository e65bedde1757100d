// The link of a bridge nobody watches, in virtual time against the simulated
// register: a register that goes away comes back by itself, within one
// retry period of its return, without a string of refused frames.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kevarun/console/bridge_test_bench.h"

namespace kevarun::testing {
namespace {

/// A register is connected again within this long of its return.
constexpr std::int64_t kBackWithinMs = 25000;
const std::string kRefused = " -----> ZENC : CmdRejected....";

class UnattendedLink : public BridgeBench {
 protected:
  std::int64_t now() const { return forms.clock.nowMs(); }

  /// The moment `happened` first holds, looked at every 10 ms of loop time
  /// (inside the bridge's own waits too).
  struct Moment {
    Moment(platform::loop::EventLoop& loop, std::function<bool()> happened) {
      watch = std::make_unique<platform::loop::Timer>(
          loop,
          [this, &loop, happened = std::move(happened)] {
            if (at || !happened()) return;
            at = loop.clock().nowMs();
          },
          10, true);
    }
    std::optional<std::int64_t> at;
    std::unique_ptr<platform::loop::Timer> watch;
  };

  bool connected() { return bridge().state.StatoECR.Collegamento; }
};

TEST_F(UnattendedLink, LanRegisterDroppedAtTheTableQueryIsConnectedAgainAtOnce) {
  settings({{"AutoStart", "1"}});
  reg.dropOn("3213", 1);  // the first department row; back at the next frame
  Moment dropped(forms.loop,
                 [&] { return !codesSince().empty() && codesSince().back() == "3213"; });
  ASSERT_FALSE(start("1"));

  ASSERT_TRUE(runUntil([&] { return dropped.at && connected(); }, 120000));
  EXPECT_LE(now() - *dropped.at, kBackWithinMs);
  EXPECT_LE(tracedCount(kRefused), 1);
  EXPECT_TRUE(traced(std::string(ConnectionSetup::kLinkLost)));
  EXPECT_TRUE(bridge().Main.RicercaFileInFolder.enabled());
}

TEST_F(UnattendedLink, UsbRegisterUnpluggedAndPluggedInIsConnectedAgain) {
  startConnected({{"ComPort", "10"}, {"PID", "0A1F"}});
  endpoint.setPlugged(false);
  forms.advance(10000);  // the first link retry finds no register
  ASSERT_FALSE(connected());
  endpoint.setPlugged(true);
  const std::int64_t pluggedIn = now();

  ASSERT_TRUE(runUntil([&] { return connected(); }, 60000));
  EXPECT_LE(now() - pluggedIn, kBackWithinMs);
  EXPECT_LE(tracedCount(kRefused), 1);
  EXPECT_TRUE(bridge().Main.RicercaFileInFolder.enabled());
}

struct SwitchOffCase {
  const char* name;
  bool headless;
  bool reconnects;
};

class SwitchOffAndOn : public UnattendedLink,
                       public ::testing::WithParamInterface<SwitchOffCase> {};

TEST_P(SwitchOffAndOn, HeadlessRunConnectsAgainAfterPowerOn) {
  headless = GetParam().headless;
  startConnected();
  reg.setPowered(false);
  endpoint.flush();
  forms.advance(40000);  // past the first attempt, which the register ignores
  ASSERT_FALSE(connected());
  reg.setPowered(true);
  const std::int64_t poweredOn = now();

  if (!GetParam().reconnects) {
    // The operator at the window connects again, as the message asks.
    forms.advance(120000);
    EXPECT_FALSE(connected());
    EXPECT_TRUE(traced(msg(176)));
    return;
  }
  ASSERT_TRUE(runUntil([&] { return connected(); }, 60000));
  EXPECT_LE(now() - poweredOn, kBackWithinMs);
  EXPECT_TRUE(traced(msg(333)));  // the LAN link retry, as after a lost link
  EXPECT_TRUE(bridge().Main.RicercaFileInFolder.enabled());
}

INSTANTIATE_TEST_SUITE_P(Runs, SwitchOffAndOn,
                         ::testing::Values(SwitchOffCase{"Headless", true, true},
                                           SwitchOffCase{"WithAnOperator", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kevarun::testing
