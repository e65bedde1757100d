/*
 * Drives the bridge's real driver control against the simulated register in one process, on a
 * clock that moves only when a test advances it. Frames and rejections are collected in order with
 * their virtual times, so delays and lost links can be checked to the millisecond.
 */
#include "tools/ecrsim/simulated_transport.h"

#include <gtest/gtest.h>

#include "kevarun/driver/zen_c.h"
#include "platform/loop/loop_test_util.h"

namespace ecrsim {
namespace {

/// The bridge's driver control on the simulated register, in virtual time;
/// what the control raised is written as "time: fields" lines.
class SimulatedTransportTest : public ::testing::Test {
 protected:
  SimulatedTransportTest() {
    zen.FRAMEMESSAGE = [this](int, const std::string& frame) {
      got.push_back(std::to_string(bench.now()) + ": " + describeFrame(frame));
    };
    zen.CmdRejected = [this] { got.push_back("rejected"); };
  }
  void open(int number, const std::string& parameters) {
    zen.ChannelNumber(number);
    zen.ChannelParameters(parameters);
    zen.ChannelOpen(true);
  }
  void send(const Fields& fields) { zen.SendFrame(encodeFrame(fields)); }

  platform::loop::VirtualLoop bench;
  Register reg;
  Endpoint endpoint{reg, bench.loop};
  kevarun::driver::ZenC zen{bench.loop, simulatedTransports(endpoint, bench.loop)};
  std::vector<std::string> got;
};

TEST_F(SimulatedTransportTest, BridgeDriverTalksToTheRegister) {
  open(20, "127.0.0.1,9100");
  send({"550", "1"});
  send({"1302", "2"});
  bench.advance(1);
  // Replies are posted to the loop rather than delivered inside the send, yet no virtual time
  // passes, hence both at 0.
  EXPECT_EQ((std::vector<std::string>{"0: 550;0;1", "0: 1302;0;2;KV110"}), got);
  EXPECT_EQ((std::vector<std::string>{"550", "1302"}), reg.receivedCodes());
}

TEST_F(SimulatedTransportTest, DropIsALostLanLinkAndSendBringsItBack) {
  open(20, "127.0.0.1,9100");
  endpoint.control("delay 1033 100");
  send({"1033"});
  endpoint.control("drop");
  bench.advance(500);
  EXPECT_EQ((std::vector<std::string>{"0: 514;10054"}), got);  // the late reply died with it
  // No reopening is needed: the transport finds no session and brings the link up before handing
  // over the bytes.
  send({"713"});
  bench.advance(1);
  EXPECT_EQ("500: 713;0", got.back());
}

TEST_F(SimulatedTransportTest, UnpluggedUsbRegisterRefusesFramesUntilPluggedIn) {
  open(10, "0A1F");
  endpoint.setPlugged(false);
  bench.advance(10);
  EXPECT_EQ((std::vector<std::string>{"0: 514;100"}), got);
  send({"713"});
  bench.advance(10);
  EXPECT_EQ("rejected", got.back());
  // Reopened while unplugged: the channel opens and waits.
  zen.ChannelOpen(true);
  // Opening made no session while unplugged, so the transport refuses this send too.
  send({"713"});
  bench.advance(10);
  EXPECT_EQ("rejected", got.back());

  endpoint.setPlugged(true);
  send({"713"});
  bench.advance(1);
  // Three advances of 10 ms put the clock at 30.
  EXPECT_EQ("30: 713;0", got.back());
  // The two rejected frames never reached the register.
  EXPECT_EQ((std::vector<std::string>{"713"}), reg.receivedCodes());
}

TEST_F(SimulatedTransportTest, SwitchedOffRegisterGoesSilentOnASerialLine) {
  open(1, "9600,N,8,1");
  send({"1033"});
  bench.advance(1000);
  endpoint.control("power off");
  bench.advance(10000);
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ("1000: 514;99", got[1]);
  // The session leaves pings unanswered while the power is off, and the driver reports the dead
  // link 7000 ms after the switch-off at 1000.
  EXPECT_EQ("8000: 514;102", got[2]);  // no answer to the keep-alive
}

}  // namespace
}  // namespace ecrsim
