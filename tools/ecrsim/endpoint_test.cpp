/*
 * Runs an Endpoint with a real Register on a virtual clock and compares the frames and drops that
 * come out, each stamped with its time. The fixture's handlers fill `sent`, and a test moves time
 * by hand, so delays are checked to the millisecond. The last test puts a WireSession on top and
 * checks framing, noise and a switched-off register.
 */
#include "tools/ecrsim/endpoint.h"

#include <gtest/gtest.h>

#include "platform/loop/loop_test_util.h"
#include "tools/ecrsim/wire_session.h"

namespace ecrsim {
namespace {

using kevarun::driver::encodeWire;
using kevarun::driver::encodeWireFrame;
using kevarun::driver::WireDecoder;
using kevarun::driver::WireKind;

/// A register on a virtual loop, with what it sent written as
/// "time: fields" lines.
class EndpointTest : public ::testing::Test {
 protected:
  EndpointTest() {
    endpoint.setOnFrame([this](const std::string& f) {
      sent.push_back(std::to_string(bench.now()) + ": " + describeFrame(f));
    });
    endpoint.setOnDrop([this] { sent.push_back(std::to_string(bench.now()) + ": drop"); });
  }
  void send(const Fields& fields) { endpoint.deliver(encodeFrame(fields)); }
  void control(const std::string& line) {
    ControlOutcome o = endpoint.control(line);
    ASSERT_TRUE(o.ok) << line << ": " << o.message;
  }

  // The loop and the register come before the endpoint, which keeps references to both and so must
  // be destroyed first.
  platform::loop::VirtualLoop bench;
  Register reg;
  Endpoint endpoint{reg, bench.loop};
  std::vector<std::string> sent;
};

TEST_F(EndpointTest, RepliesComeThroughTheLoop) {
  send({"1302", "2"});
  EXPECT_TRUE(sent.empty());  // never from inside deliver()
  bench.loop.doEvents();
  EXPECT_EQ((std::vector<std::string>{"0: 1302;0;2;KV110"}), sent);
}

TEST_F(EndpointTest, LateRepliesKeepVirtualTime) {
  control("delay 1033 4000");
  send({"1033"});
  send({"713"});
  // One millisecond short of the delay: 713, sent second, is already out while 1033 still waits.
  bench.advance(3999);
  EXPECT_EQ((std::vector<std::string>{"0: 713;0"}), sent);
  bench.advance(1);
  EXPECT_EQ((std::vector<std::string>{"0: 713;0", "4000: 1033;0;41;0;000000003000"}), sent);
}

TEST_F(EndpointTest, TwiceSilentAndDrop) {
  control("twice 550 once");
  control("silent 713");
  // The doubling is spent on the first 550, which gives two replies; the second 550 gives one and
  // the silenced 713 none, three lines in all.
  send({"550", "1"});
  send({"713"});
  send({"550", "1"});
  bench.advance(10);
  EXPECT_EQ((std::vector<std::string>{"0: 550;0;1", "0: 550;0;1", "0: 550;0;1"}), sent);

  sent.clear();
  control("delay 1302 500");
  // Due at 10 + 500 = 510, but the drop at 10 raises the generation, so nothing comes out although
  // the clock runs on to 1010.
  send({"1302", "1"});  // late reply, lost with the link
  control("drop-on 1033");
  send({"1033"});
  bench.advance(1000);
  EXPECT_EQ((std::vector<std::string>{"10: drop"}), sent);
}

TEST_F(EndpointTest, EventsNowAndLater) {
  control("event 514 1");
  control("after 5000 key off");
  control("after 6000 drop");
  // Called directly because the helper asserts success; a delay that is no number is refused at
  // once, not when due.
  EXPECT_FALSE(endpoint.control("after soon drop").ok);
  bench.advance(4999);
  EXPECT_EQ((std::vector<std::string>{"0: 514;1"}), sent);
  bench.advance(2000);
  EXPECT_EQ((std::vector<std::string>{"0: 514;1", "5000: 514;2", "6000: drop"}), sent);
  // The clock stands at 4999 + 2000 = 6999, and posted calls run before the next step moves it,
  // hence the stamps below.
  send({"512", "1"});
  bench.advance(1);
  EXPECT_EQ("6999: 514;1", sent.back());
  EXPECT_EQ("6999: 512;0", sent[sent.size() - 2]);  // the reply before its event
}

TEST_F(EndpointTest, AfterReportsLinesThatFailLater) {
  // Accepted now, since only the delay is parsed at this point; the command itself is refused when
  // it is applied at 10.
  control("after 10 fiscal 99");
  bench.advance(10);
  ASSERT_EQ(1u, endpoint.controlErrors().size());
  EXPECT_EQ("fiscal 99: fiscal state 40..49 expected", endpoint.controlErrors()[0]);
}

TEST_F(EndpointTest, WireSessionSpeaksTheDriversFraming) {
  std::string wire;
  WireSession session(endpoint, [&](std::string_view b) { wire.append(b); });
  const std::string bytes =
      "noise" + encodeWireFrame(encodeFrame({"1302", "6"})) + encodeWire(WireKind::kPing, "t1");
  // The cut falls two bytes into the first wire frame, after the five noise bytes, so the session
  // must keep a partial frame between calls.
  session.onBytes(bytes.substr(0, 7));
  session.onBytes(bytes.substr(7));
  bench.loop.doEvents();
  WireDecoder decoder;
  std::vector<kevarun::driver::WireMessage> got = decoder.feed(wire);
  // The ping came last but is answered first: its answer is written directly, while the register's
  // reply waits for the loop.
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(WireKind::kPingAnswer, got[0].kind);  // answered at once
  EXPECT_EQ("t1", got[0].body);
  EXPECT_EQ("1302;0;6;ITALIA", describeFrame(got[1].body));
  EXPECT_EQ(5u, session.stats().noiseBytes);

  wire.clear();
  control("power off");
  session.onBytes(encodeWire(WireKind::kPing, "t2") + encodeWireFrame(encodeFrame({"1033"})));
  bench.loop.doEvents();
  got = decoder.feed(wire);
  ASSERT_EQ(1u, got.size());  // the switch-off event, then silence
  EXPECT_EQ("514;99", describeFrame(got[0].body));
}

}  // namespace
}  // namespace ecrsim
