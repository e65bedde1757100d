// The link of a bridge nobody watches, in virtual time against the simulated
// register: a register that goes away comes back by itself, within one
// retry period of its return, without a string of refused frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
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
  bool markerThere() { return exists("KR_OUT/ECR_NU.TXT"); }

  /// Watches, every 10 ms of loop time, that the unavailable marker is there
  /// while the register is not connected.
  struct MarkerWatch {
    MarkerWatch(UnattendedLink& test) {
      watch = std::make_unique<platform::loop::Timer>(
          test.forms.loop,
          [this, &test] {
            if (test.connected()) return;
            ++looks;
            if (!test.markerThere()) ++missing;
          },
          10, true);
    }
    int looks = 0;
    int missing = 0;
    std::unique_ptr<platform::loop::Timer> watch;
  };

  /// Drops a receipt and lets it be answered; the answer.
  std::string answerOneFile() {
    dropCommandFile("back.txt", "1301;PANE;120;1;1\r\n1320;0;1\r\n");
    if (!runUntil([&] { return exists("KR_OUT/back.out"); }, 60000)) return "no answer";
    return read("KR_OUT/back.out");
  }

  /// The register comes back: connected within 20 s, a file answered, and
  /// the marker was there at each of the (more than `looks`) looks until then.
  void backWithin20sAndServing(const MarkerWatch& marker, int looks) {
    endpoint.setPlugged(true);
    const std::int64_t back = now();
    ASSERT_TRUE(runUntil([&] { return connected(); }, 60000));
    EXPECT_LE(now() - back, 20000);
    EXPECT_GT(marker.looks, looks);
    EXPECT_EQ(marker.missing, 0);
    EXPECT_NE(answerOneFile().find("ESITO : OK."), std::string::npos);
    EXPECT_FALSE(markerThere());
  }

  /// The notice lines that contain `part`.
  int noticesWith(const std::string& part) const {
    return static_cast<int>(std::count_if(
        noticeLines.begin(), noticeLines.end(),
        [&](const std::string& line) { return line.find(part) != std::string::npos; }));
  }
};

// A register that is not there when the service starts: named once on
// standard error, sought every retry period (each refused connection fails
// at once, without waiting out the exchanges' time-outs), unavailable to the
// shop software all the while, and connected within 20 s of its return.
TEST_F(UnattendedLink, RegisterAwayAtStartIsConnectedWithin20sOfItsReturn) {
  headless = true;
  settings({{"AutoStart", "1"}});
  endpoint.setPlugged(false);
  ASSERT_FALSE(start("1"));
  MarkerWatch marker(*this);
  EXPECT_TRUE(markerThere()) << "made by the start-up";

  forms.advance(30000);
  EXPECT_FALSE(connected());
  EXPECT_EQ(tracedCount(" -----> ATTIVACONNESSIONE : collegamento perso, connessione interrotta."),
            2)
      << "the start-up's pause and a retry 15 s later, each stopped at its first refused frame";
  EXPECT_EQ(noticeLines,
            Lines({"instance 1, register on LAN 127.0.0.1:9100: not connected: Connection "
                   "refused by the remote host; the instance tries again every 15 s"}));
  EXPECT_TRUE(reg.receivedCodes().empty());

  backWithin20sAndServing(marker, 2000);
  EXPECT_EQ(noticeLines.back(), "instance 1, register on LAN 127.0.0.1:9100: connected again (" +
                                    bridge().state.ModelloECR + ")");
}

// A connected register that goes away for four minutes: one line for the
// loss, retries without end (not the operator's three), the marker there all
// the while, connected within 20 s of its return.
TEST_F(UnattendedLink, RegisterAwayFourMinutesAfterALostLinkIsConnectedWithin20sOfItsReturn) {
  headless = true;
  startConnected({{"Regola_13", "1"}});
  ASSERT_FALSE(markerThere());
  endpoint.setPlugged(false);
  ASSERT_TRUE(runUntil([&] { return !connected(); }, 10000));
  MarkerWatch marker(*this);

  forms.advance(4 * 60 * 1000);
  EXPECT_FALSE(connected());
  EXPECT_GE(bridge().connection.reconnectAttempts, 14);
  EXPECT_EQ(noticesWith("link lost: the register closed the connection"), 1);
  EXPECT_EQ(noticesWith("not connected: Connection refused by the remote host"), 1);
  EXPECT_TRUE(bridge().Main.enabled()) << "the control channel can still click";

  // Back just after an attempt has failed: the longest wait there is.
  const std::int16_t attempts = bridge().connection.reconnectAttempts;
  ASSERT_TRUE(runUntil([&] {
    return bridge().connection.reconnectAttempts > attempts &&
           bridge().Main.RetrayConnessione.enabled();
  }));
  backWithin20sAndServing(marker, 20000);
  EXPECT_FALSE(bridge().Main.RetrayConnessione.enabled());
}

// A serial line stays open after a switch-off for the operator to look at;
// without one it is let go and the register sought again like any other.
TEST_F(UnattendedLink, SerialRegisterSwitchedOffAndOnIsConnectedAgain) {
  headless = true;
  startConnected({{"ComPort", "3"}});
  reg.setPowered(false);
  endpoint.flush();
  forms.advance(60000);
  EXPECT_FALSE(connected());
  EXPECT_TRUE(markerThere());
  reg.setPowered(true);
  ASSERT_TRUE(runUntil([&] { return connected(); }, 120000));
  EXPECT_FALSE(markerThere());
  const std::string serial = "instance 1, register on serial port COM3 (9600,N,8,1): ";
  EXPECT_EQ(noticeLines,
            Lines({serial + "link lost: the register was switched off; the instance tries again "
                            "every 15 s",
                   serial + "not connected: the register does not answer; the instance tries "
                            "again every 15 s",
                   serial + "connected again (KV-110)"}));
}

// With an operator at the window the operator's rules hold: no retries
// without Regola_13, nothing on standard error.
TEST_F(UnattendedLink, WithAWindowAFailedStartWaitsForTheOperator) {
  settings({{"AutoStart", "1"}});
  endpoint.setPlugged(false);
  ASSERT_FALSE(start("1"));
  forms.advance(60000);
  EXPECT_FALSE(connected());
  EXPECT_FALSE(bridge().Main.RetrayConnessione.enabled());
  EXPECT_TRUE(noticeLines.empty());
  EXPECT_TRUE(reg.receivedCodes().empty());
}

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
