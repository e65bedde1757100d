/*
 * Drives ZenC from both ends without a device: calls go in through the control's public methods,
 * and a fake transport stands in for the register. Bytes the control sends reach FakeLink, which
 * decodes and records them and answers pings; bytes the test sends go straight into the control's
 * handlers. Events come back only once the virtual loop runs, so a test acts, advances the time
 * and then compares the recorded texts. The link is shared by successive transports, and its
 * counters and records carry over when a channel is reopened.
 */
#include "kevarun/driver/zen_c.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kevarun/basic/vb_error.h"
#include "kevarun/driver/wire_framing.h"
#include "platform/loop/loop_test_util.h"

namespace kevarun::driver {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

/// The far end of a fake transport, driven by the test.
struct FakeLink {
  platform::loop::EventLoop* loop = nullptr;
  TransportHandlers handlers;
  bool open = false;
  int opens = 0;
  int drops = 0;
  std::vector<ChannelConfig> configs;
  /// Raised by the next open().
  std::optional<int> openError;
  /// send() refuses while false.
  bool up = true;
  /// The peer answers each ping (from the loop, as a real peer would).
  bool answersPings = true;
  WireDecoder decoder;
  std::vector<std::string> framesSent;
  std::vector<std::string> pingAnswersSent;
  int pingsSent = 0;
  /// When the peer last sent anything (virtual ms).
  std::int64_t lastPeerMessageMs = -1;

  // Calls the control directly, as a transport would, so a channel must be open: after a close the
  // handlers are empty functions and calling one throws.
  void peerSends(std::string_view bytes) {
    lastPeerMessageMs = loop->clock().nowMs();
    handlers.onBytes(bytes);
  }
  void peerSendsFrame(std::string_view frame) { peerSends(encodeWireFrame(frame)); }
  // Sorts what the control sent by kind. Frames and ping answers are kept for the test to compare;
  // pings are counted and, unless answersPings is off, answered with the same token.
  void received(std::string_view bytes) {
    for (WireMessage& m : decoder.feed(bytes)) {
      if (m.kind == WireKind::kFrame) framesSent.push_back(m.body);
      if (m.kind == WireKind::kPingAnswer) pingAnswersSent.push_back(m.body);
      if (m.kind != WireKind::kPing) continue;
      ++pingsSent;
      if (answersPings) {
        // Posted, because a direct call would re-enter the control while it is still inside
        // send(). The token is copied since the task runs after this loop is done, and the channel
        // may be closed by then, hence the check of open.
        loop->post([this, token = m.body] {
          if (open) peerSends(encodeWire(WireKind::kPingAnswer, token));
        });
      }
    }
  }
};

class FakeTransport : public Transport {
 public:
  explicit FakeTransport(FakeLink& link) : link_(link) {}
  ~FakeTransport() override { close(); }
  void open(TransportHandlers handlers) override {
    // The exchange empties openError while throwing, so one set value fails one open and the next
    // succeeds.
    if (link_.openError) throw VbError(*std::exchange(link_.openError, std::nullopt));
    link_.handlers = std::move(handlers);
    link_.open = true;
    ++link_.opens;
  }
  // Also run by the destructor. As all transports share one link, an old transport must be gone
  // before a new one opens, or this would wipe the new one's handlers.
  void close() override {
    link_.open = false;
    link_.handlers = {};
  }
  // Hands the bytes over at once, so framesSent can be checked right after SendFrame, without
  // running the loop.
  bool send(std::string_view bytes) override {
    if (!link_.open || !link_.up) return false;
    link_.received(bytes);
    return true;
  }
  // Only counts. It does not call onLost, so a "514" event seen after a drop was made by the
  // control itself.
  void dropLink() override { ++link_.drops; }

 private:
  FakeLink& link_;
};

class ZenCTest : public ::testing::Test {
 protected:
  // The three handlers write into one list, so a test can check the order between different kinds
  // of event as well as their content.
  ZenCTest() {
    link.loop = &bench.loop;
    zen.FRAMEMESSAGE = [this](int channel, const std::string& frame) {
      events.push_back("frame " + std::to_string(channel) + " " + frame);
    };
    zen.CmdRejected = [this] { events.push_back("rejected"); };
    zen.CmdError = [this] { events.push_back("error"); };
  }

  void openChannel(int number, const std::string& parameters) {
    zen.ChannelNumber(number);
    zen.ChannelParameters(parameters);
    zen.ChannelOpen(true);
  }
  // Returns the number of the VbError raised by opening, or 0 when the channel opened. Unlike
  // link.openError, it injects nothing.
  int openError(int number, const std::string& parameters) {
    try {
      openChannel(number, parameters);
    } catch (const VbError& e) {
      return e.number();
    }
    return 0;
  }
  /// Runs the loop for `ms` of virtual time.
  void advance(int ms) { bench.advance(ms); }

  // The order of these members matters: zen is destroyed before link and bench, and closing its
  // transport still writes to link.
  platform::loop::VirtualLoop bench;
  FakeLink link;
  ZenC zen{bench.loop,
           [this](const ChannelConfig& config) {
             // Recorded before the transport is made, so configs also shows whether a refused
             // channel got as far as the factory.
             link.configs.push_back(config);
             return std::make_unique<FakeTransport>(link);
           },
           KeepAliveTiming{2000, 7000}};
  std::vector<std::string> events;
};

TEST_F(ZenCTest, RefusesChannelsItCannotUse) {
  struct Case {
    int number;
    const char* parameters;
  };
  // The first three rows pair a number outside the ranges with parameters that suit a neighbouring
  // kind, so the number alone is at fault. The others have a valid number and bad parameters, such
  // as port 65536, one above the highest.
  const Case cases[] = {{0, "9600,N,8,1"}, {13, "0A1F"},      {21, "1.2.3.4,9100"},
                        {1, "9600,N,8"},   {1, "9600,X,8,1"}, {1, "9600,N,9,1"},
                        {1, "abc,N,8,1"},  {1, "9600,N,8,3"}, {10, "12345"},
                        {10, "XYZ"},       {10, ""},          {20, "1.2.3.4"},
                        {20, ",9100"},     {20, "host,0"},    {20, "host,65536"},
                        {20, "host,91a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " " + c.parameters);
    EXPECT_EQ(kErrInvalidPropertyValue, openError(c.number, c.parameters));
    EXPECT_FALSE(zen.ChannelOpen());
  }
  // Refusal has to come before any transport is made.
  EXPECT_THAT(link.configs, IsEmpty());
}

TEST_F(ZenCTest, ReadsEachKindOfChannel) {
  // Blanks around the parts and lower case are accepted: "e" is read as 'E'. Below, channel 11
  // gives USB index 1 (11 - 10), and " 0a1F " is read as hexadecimal 0x0A1F.
  openChannel(3, " 19200 , e , 7 , 1.5 ");
  openChannel(11, " 0a1F ");
  openChannel(20, " 192.168.1.50 , 9100 ");
  ASSERT_EQ(3u, link.configs.size());
  EXPECT_EQ(ChannelKind::kSerial, link.configs[0].kind);
  EXPECT_EQ(3, link.configs[0].comPort);
  EXPECT_EQ((SerialSettings{19200, 'E', 7, StopBits::kOneAndHalf}), link.configs[0].serial);
  EXPECT_EQ(ChannelKind::kUsb, link.configs[1].kind);
  EXPECT_EQ(0x0A1F, link.configs[1].usbProductId);
  EXPECT_EQ(1, link.configs[1].usbIndex);
  EXPECT_EQ(ChannelKind::kLan, link.configs[2].kind);
  EXPECT_EQ("192.168.1.50", link.configs[2].lanHost);
  EXPECT_EQ(9100, link.configs[2].lanPort);
  EXPECT_EQ(3, link.opens);
}

TEST_F(ZenCTest, AnInvalidChannelLeavesTheOpenOneOpen) {
  openChannel(1, "9600,N,8,1");
  // 14 belongs to no kind of channel. The check must precede the closing of the old channel, or
  // channel 1 would be lost to a mistyped number.
  zen.ChannelNumber(14);
  EXPECT_THROW(zen.ChannelOpen(true), VbError);
  EXPECT_TRUE(zen.ChannelOpen());
  EXPECT_TRUE(link.open);
}

TEST_F(ZenCTest, ADeviceThatCannotBeOpenedRaisesAndLeavesTheChannelClosed) {
  openChannel(1, "9600,N,8,1");
  link.openError = kErrDeviceUnavailable;
  // Here the settings are valid, so channel 1 is closed before the device of channel 2 fails to
  // open, and neither is left open.
  EXPECT_EQ(kErrDeviceUnavailable, openError(2, "9600,N,8,1"));
  EXPECT_FALSE(zen.ChannelOpen());
  EXPECT_FALSE(link.open);
}

TEST_F(ZenCTest, FramesGoOutWrappedAndComeInAsEventsFromTheLoop) {
  openChannel(20, "127.0.0.1,9100");
  EXPECT_TRUE(zen.SendFrame("#550!1"));
  // Control bytes and a byte above 127 must pass through the framing unchanged.
  EXPECT_TRUE(zen.SendFrame(std::string("\x02\x03\x10\xff", 4)));
  EXPECT_THAT(link.framesSent, ElementsAre("#550!1", std::string("\x02\x03\x10\xff", 4)));

  const std::string two = encodeWireFrame("#550!0!1") + encodeWireFrame("#414!1");
  // The first frame's text alone has 8 bytes, so a cut after 5 leaves it incomplete; the second
  // piece brings its rest and the whole second frame.
  link.peerSends(two.substr(0, 5));
  link.peerSends(two.substr(5));
  EXPECT_THAT(events, IsEmpty());  // nothing is raised inside a call
  advance(0);
  EXPECT_THAT(events, ElementsAre("frame 20 #550!0!1", "frame 20 #414!1"));
}

TEST_F(ZenCTest, EachEventRunsInItsOwnDispatch) {
  openChannel(1, "9600,N,8,1");
  link.peerSends(encodeWireFrame("#1") + encodeWireFrame("#2"));
  // Starts at -1, so the check for 1 passes only if "#2" really ran inside one wait. Were both
  // frames raised in a single dispatch, the wait in "#1" would not see the second.
  int depth = -1;
  zen.FRAMEMESSAGE = [&](int, const std::string& frame) {
    events.push_back(frame);
    // A handler that waits (as an exchange does) sees the next frame inside.
    if (frame == "#1") bench.loop.waitUntil([&] { return events.size() == 2; });
    if (frame == "#2") depth = bench.loop.waitDepth();
  };
  advance(0);
  EXPECT_THAT(events, ElementsAre("#1", "#2"));
  EXPECT_EQ(1, depth);
}

TEST_F(ZenCTest, SendingWithoutALinkIsRejected) {
  EXPECT_FALSE(zen.SendFrame("#550!1"));
  openChannel(1, "9600,N,8,1");
  link.up = false;
  EXPECT_FALSE(zen.SendFrame("#550!1"));
  link.up = true;
  EXPECT_FALSE(zen.SendFrame(std::string(wire::kMaxBody + 1, 'x')));
  EXPECT_TRUE(zen.SendFrame(std::string(wire::kMaxBody, 'x')));
  // A failure reported later by the transport. With the closed channel, the downed link and the
  // body one byte too long it makes four rejections; the body of exactly kMaxBody adds none.
  link.handlers.onSendFailed();
  advance(0);
  EXPECT_THAT(events, ElementsAre("rejected", "rejected", "rejected", "rejected"));
}

TEST_F(ZenCTest, DamagedMessagesRaiseCmdErrorAndTheNextFrameStillComes) {
  openChannel(1, "9600,N,8,1");
  std::string damaged = encodeWireFrame("#550!1");
  damaged[3] ^= 1;
  // The noise raises nothing by itself: the single "error" is for the message with the flipped
  // bit.
  link.peerSends("noise" + damaged + encodeWireFrame("#550!0"));
  advance(0);
  EXPECT_THAT(events, ElementsAre("error", "frame 1 #550!0"));
}

TEST_F(ZenCTest, PingsFromThePeerAreAnsweredAndNotDelivered) {
  openChannel(1, "9600,N,8,1");
  link.peerSends(encodeWire(WireKind::kPing, "42") + encodeWire(WireKind::kPingAnswer, "7"));
  // Checked before the loop runs: the answer goes out while the ping is being handled, with its
  // token echoed.
  EXPECT_THAT(link.pingAnswersSent, ElementsAre("42"));
  advance(0);
  EXPECT_THAT(events, IsEmpty());
}

TEST_F(ZenCTest, ALostLinkArrivesAsTheRegistersEvent) {
  openChannel(10, "0A1F");
  link.peerSendsFrame("#550!0");
  link.handlers.onLost(detail514::kDeviceGone);
  advance(0);
  EXPECT_THAT(events, ElementsAre("frame 10 #550!0", "frame 10 #514#100"));
  EXPECT_TRUE(zen.ChannelOpen());  // open until the bridge closes it

  openChannel(20, "host,9100");
  link.handlers.onLost(detail514::kLanReset);
  advance(0);
  // The LAN detail follows "%", where the USB one above follows "#".
  EXPECT_EQ("frame 20 #514%10054", events.back());
}

TEST_F(ZenCTest, EventsOfAClosedChannelAreDropped) {
  openChannel(20, "host,9100");
  link.peerSendsFrame("#550!0");
  // Both events are already queued when the channel closes, so they must be dropped at dispatch.
  link.handlers.onLost(detail514::kLanAborted);
  zen.ChannelOpen(false);
  EXPECT_FALSE(zen.ChannelOpen());
  advance(0);
  EXPECT_THAT(events, IsEmpty());
  zen.ChannelOpen(false);  // closing a closed channel does nothing
}

TEST_F(ZenCTest, ASilentRegisterStaysSilent) {
  openChannel(1, "9600,N,8,1");
  EXPECT_TRUE(zen.SendFrame("#550!1"));
  // An hour, far beyond the 2 s and 7 s limits: the watch starts only once the peer has been
  // heard.
  advance(3'600'000);
  EXPECT_THAT(events, IsEmpty());
  EXPECT_EQ(0, link.pingsSent);
}

TEST_F(ZenCTest, ALivePeerIsPingedWhenQuietAndStaysAlive) {
  openChannel(1, "9600,N,8,1");
  link.peerSendsFrame("#550!0");
  advance(60'000);
  EXPECT_THAT(events, ElementsAre("frame 1 #550!0"));
  EXPECT_EQ(30, link.pingsSent);  // one every 2 s of quiet
}

TEST_F(ZenCTest, APeerThatStopsAnsweringIsALostLink) {
  struct Case {
    int number;
    const char* parameters;
    const char* event;
    int drops;
  };
  const Case cases[] = {{1, "9600,N,8,1", "frame 1 #514#102", 1},
                        {12, "0A1F", "frame 12 #514#102", 1},
                        {20, "host,9100", "frame 20 #514%10053", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    events.clear();
    link.drops = 0;
    link.answersPings = true;
    openChannel(c.number, c.parameters);
    link.peerSendsFrame("#550!0");
    advance(10'000);
    link.answersPings = false;
    advance(0);  // an answer already on its way still arrives
    // Stops 1 ms short of the 7000 ms limit, counted from the peer's last message and not from the
    // last ping.
    advance(static_cast<int>(link.lastPeerMessageMs + 6'999 - bench.now()));
    EXPECT_THAT(events, ElementsAre("frame " + std::to_string(c.number) + " #550!0"));
    advance(1);
    EXPECT_THAT(events, ElementsAre("frame " + std::to_string(c.number) + " #550!0", c.event));
    EXPECT_EQ(c.drops, link.drops);
    // Reported once; the watch waits for the register to be heard again.
    advance(600'000);
    EXPECT_EQ(2u, events.size());
  }
}

TEST_F(ZenCTest, AHandlerMayDestroyTheControl) {
  auto owned = std::make_unique<ZenC>(
      bench.loop, [this](const ChannelConfig&) { return std::make_unique<FakeTransport>(link); });
  owned->ChannelNumber(1);
  owned->ChannelParameters("9600,N,8,1");
  owned->ChannelOpen(true);
  int calls = 0;
  owned->FRAMEMESSAGE = [&](int, const std::string&) {
    ++calls;
    owned.reset();
  };
  // The second frame is still queued when the first one's handler destroys the control, so it must
  // not be delivered.
  link.peerSends(encodeWireFrame("#1") + encodeWireFrame("#2"));
  advance(0);
  EXPECT_EQ(1, calls);
  EXPECT_FALSE(link.open);
}

}  // namespace
}  // namespace kevarun::driver
