// The bridge's register driver (ZenC over the host transports) against the
// register simulator running as its own process, over loopback TCP (channel
// 20) and over a pseudo-terminal reached as COM3 of a temporary machine root.
// Real clock: every wait has a ceiling.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "kevarun/driver/host_transports.h"
#include "kevarun/driver/wire_framing.h"
#include "kevarun/driver/zen_c.h"
#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "platform/machine/machine_root.h"
#include "tests/sim_process.h"
#include "tests/stream_tap.h"
#include "tools/ecrsim/frame_codec.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using ecrsim::decodeFields;
using ecrsim::encodeFrame;
using ecrsim::Fields;
using kevarun::driver::ZenC;

constexpr int kComPort = 3;
/// How long a reply may take before a test gives up on it.
constexpr int kReplyCeilingMs = 5000;
/// How long a silent register is listened to before the exchange counts as
/// timed out.
constexpr int kSilenceMs = 1000;

enum class Link { kLan, kSerial };

const char* linkName(Link link) {
  return link == Link::kLan ? "Lan" : "Serial";
}
void PrintTo(Link link, std::ostream* os) {
  *os << linkName(link);
}

std::string makeTempRoot() {
  std::string path = (fs::temp_directory_path() / "kevarun_e2e_XXXXXX").string();
  if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return path;
}

/// The command "1302" "10" TEXT, which the register answers with TEXT as the
/// reply's fourth field: an echo of any 0..223 bytes.
std::string echoCommand(const std::string& text) {
  return encodeFrame({"1302", "10", text});
}

/// The text the register echoed, or a note of what came instead.
std::string echoed(const std::optional<std::string>& reply) {
  if (!reply) return "<no reply>";
  std::optional<Fields> f = decodeFields(*reply);
  if (!f || f->size() < 4 || (*f)[0] != "1302" || (*f)[1] != "0") return "<not an echo>";
  return (*f)[3];
}

class DriverEndToEnd : public ::testing::TestWithParam<Link> {
 protected:
  DriverEndToEnd() {
    fs::create_directories(root_ + "/dosdevices");
    zen_.FRAMEMESSAGE = [this](int, const std::string& frame) { frames_.push_back(frame); };
    zen_.CmdRejected = [this] { ++rejected_; };
    zen_.CmdError = [this] { ++damaged_; };
  }
  ~DriverEndToEnd() override {
    zen_.ChannelOpen(false);
    tap_.reset();
    sim_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  bool lan() const { return GetParam() == Link::kLan; }
  std::string comLink() const { return root_ + "/dosdevices/com" + std::to_string(kComPort); }

  /// Starts the simulator on the link under test with the `extra` options;
  /// with `tapped` the driver's stream runs through a StreamTap.
  void startSim(std::vector<std::string> extra = {}, bool tapped = false) {
    std::vector<std::string> args;
    if (lan()) {
      args = {"--tcp", "0"};
    } else if (tapped) {
      args = {"--pty"};
    } else {
      args = {"--pty-link", comLink()};
    }
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = std::make_unique<SimProcess>(loop_, args);
    if (tapped) {
      tap_ = lan() ? StreamTap::overTcp(loop_, sim_->tcpPort())
                   : StreamTap::overPty(loop_, sim_->ptyPath(), comLink());
    }
  }

  void openChannel() {
    if (lan()) {
      const int port = tap_ ? tap_->port() : sim_->tcpPort();
      zen_.ChannelNumber(20);
      zen_.ChannelParameters("127.0.0.1," + std::to_string(port));
    } else {
      zen_.ChannelNumber(kComPort);
      zen_.ChannelParameters("9600,N,8,1");
    }
    zen_.ChannelOpen(true);
  }

  /// Sends a frame and returns the next frame that comes within `ceilingMs`.
  std::optional<std::string> exchange(const std::string& frame, int ceilingMs = kReplyCeilingMs) {
    const std::size_t before = frames_.size();
    EXPECT_TRUE(zen_.SendFrame(frame));
    if (!waitFor(loop_, ceilingMs, [&] { return frames_.size() > before; })) return std::nullopt;
    return frames_[before];
  }

  /// The detail of the first "514" event received, waiting for it.
  std::optional<std::string> lostLinkDetail() {
    std::optional<std::string> detail;
    waitFor(loop_, 10000, [&] {
      for (const std::string& frame : frames_) {
        std::optional<Fields> f = decodeFields(frame);
        if (f && f->size() >= 2 && (*f)[0] == "514") {
          detail = (*f)[1];
          return true;
        }
      }
      return false;
    });
    return detail;
  }

  std::string root_ = makeTempRoot();
  platform::machine::ScopedMachineRoot machine_{root_};
  platform::loop::RealClock clock_;
  platform::loop::EventLoop loop_{clock_};
  ZenC zen_{loop_, kevarun::driver::hostTransports(loop_)};
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<StreamTap> tap_;
  std::vector<std::string> frames_;
  int rejected_ = 0;
  int damaged_ = 0;
};

TEST_P(DriverEndToEnd, EveryFieldLengthAndByteValueCrossesIntact) {
  startSim();
  openChannel();
  std::set<unsigned char> seen;
  for (std::size_t length = 0; length <= ecrsim::kMaxFieldLength; ++length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>((length + i) % 256));
    seen.insert(text.begin(), text.end());
    SCOPED_TRACE("field length " + std::to_string(length));
    ASSERT_EQ(text, echoed(exchange(echoCommand(text))));
  }
  EXPECT_EQ(256u, seen.size());
  EXPECT_EQ(0, rejected_);
  EXPECT_EQ(0, damaged_);
}

TEST_P(DriverEndToEnd, NoiseAndCutMessagesAreSurvivedBothWays) {
  startSim({}, true);
  openChannel();
  ASSERT_EQ("first", echoed(exchange(echoCommand("first"))));
  ASSERT_TRUE(tap_->linked());

  // Noise with stray markers and escapes, a message of unknown kind, one with
  // a bad escape, one with a wrong crc, and at the end a message cut short
  // (the STX of the next good message ends it).
  const std::string cut = kevarun::driver::encodeWireFrame(echoCommand("cut"));
  std::string badCrc = kevarun::driver::encodeWireFrame(echoCommand("crc"));
  badCrc[badCrc.size() - 2] ^= 0x01;
  const std::string noise = std::string("line noise \x03\x10\x41\xff\x00", 16) + "\x02Zjunk\x03" +
                            "\x02"
                            "F\x10\x99xx\x03" +
                            badCrc + cut.substr(0, cut.size() / 2);

  tap_->toSim(noise);
  EXPECT_EQ("to the register", echoed(exchange(echoCommand("to the register"))));

  const std::string cutReply =
      kevarun::driver::encodeWireFrame(encodeFrame({"1302", "0", "10", "forged", "0001"}));
  tap_->toDriver(noise + cutReply.substr(0, cutReply.size() - 3));
  EXPECT_EQ("to the bridge", echoed(exchange(echoCommand("to the bridge"))));
  EXPECT_EQ("after", echoed(exchange(echoCommand("after"))));

  // Only the good frames came: nothing forged, nothing of the cut commands.
  std::vector<std::string> texts;
  for (const std::string& frame : frames_) texts.push_back(echoed(frame));
  EXPECT_EQ((std::vector<std::string>{"first", "to the register", "to the bridge", "after"}),
            texts);
  // The damaged messages toward the bridge were noticed.
  EXPECT_GE(damaged_, 1);
  EXPECT_EQ(0, rejected_);
}

TEST_P(DriverEndToEnd, KilledSimulatorGivesTheLostLinkEvent) {
  startSim();
  openChannel();
  ASSERT_EQ("up", echoed(exchange(echoCommand("up"))));

  sim_->kill();
  const std::optional<std::string> detail = lostLinkDetail();
  ASSERT_TRUE(detail.has_value()) << "no \"514\" event after the simulator was killed";
  if (lan()) {
    EXPECT_TRUE(*detail == "10054" || *detail == "10053") << *detail;
  } else {
    EXPECT_EQ("100", *detail);
  }
  EXPECT_TRUE(zen_.ChannelOpen());

  // Nothing is there to take a frame any more. (The dead pseudo-terminal's
  // name may be given to another one meanwhile: the cable now leads nowhere.)
  if (!lan()) {
    fs::remove(comLink());
    fs::create_symlink(root_ + "/unplugged", comLink());
  }
  const int before = rejected_;
  zen_.SendFrame(echoCommand("gone"));
  EXPECT_TRUE(waitFor(loop_, 10000, [&] { return rejected_ > before; }));
}

TEST_P(DriverEndToEnd, SilentSimulatorLetsTheWaitTimeOut) {
  startSim({"--do", "silent all"});
  openChannel();
  EXPECT_EQ(std::nullopt, exchange(encodeFrame({"1033"}), kSilenceMs));

  // Silence scripted at run time, and taken back.
  sim_->control("clear");
  std::optional<std::string> status = exchange(encodeFrame({"1033"}));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ("1033", decodeFields(*status).value_or(Fields{""})[0]);
  sim_->control("silent 1033");
  EXPECT_EQ(std::nullopt, exchange(encodeFrame({"1033"}), kSilenceMs));
  // The link itself stayed up.
  EXPECT_EQ("still", echoed(exchange(echoCommand("still"))));
}

// The network to a LAN register goes silent (it drops everything; neither
// end hears of the other's closing): the driver gives the link up as lost,
// and its next frame connects again, which the register takes in place of
// the connection whose end it never heard of.
TEST(DriverSilentOutage, NextFrameConnectsAgainAndTheRegisterTakesIt) {
  platform::loop::RealClock clock;
  platform::loop::EventLoop loop{clock};
  SimProcess sim(loop, {"--tcp", "0", "--verbose"});
  std::unique_ptr<StreamTap> tap = StreamTap::overTcp(loop, sim.tcpPort());
  ZenC zen(loop, kevarun::driver::hostTransports(loop), {.pingAfterMs = 300, .deadAfterMs = 1500});
  std::vector<std::string> frames;
  zen.FRAMEMESSAGE = [&](int, const std::string& frame) { frames.push_back(frame); };
  zen.ChannelNumber(20);
  zen.ChannelParameters("127.0.0.1," + std::to_string(tap->port()));
  zen.ChannelOpen(true);
  const auto exchange = [&](const std::string& text) -> std::optional<std::string> {
    const std::size_t before = frames.size();
    zen.SendFrame(echoCommand(text));
    if (!waitFor(loop, kReplyCeilingMs, [&] { return frames.size() > before; })) return {};
    return frames[before];
  };
  ASSERT_EQ("before", echoed(exchange("before")));

  tap->goSilent();
  ASSERT_TRUE(waitFor(loop, 10000, [&] {
    return !frames.empty() && decodeFields(frames.back()).value_or(Fields{""})[0] == "514";
  })) << "the silent link was not given up";

  EXPECT_EQ("after", echoed(exchange("after")));
  bool replaced = false;
  for (const std::string& line : sim.output()) {
    replaced = replaced || line.find("tcp client gone: replaced") != std::string::npos;
  }
  EXPECT_TRUE(replaced);
  zen.ChannelOpen(false);
}

INSTANTIATE_TEST_SUITE_P(Links, DriverEndToEnd, ::testing::Values(Link::kLan, Link::kSerial),
                         [](const ::testing::TestParamInfo<Link>& info) {
                           return std::string(linkName(info.param));
                         });

}  // namespace
}  // namespace e2e
