// The driver over real host links: serial lines on pseudo-terminals (COM
// ports through the machine root's links, USB devices through a small sysfs
// tree) and TCP on the loopback address, each with a tiny register peer that
// speaks the wire framing.

#include "kevarun/driver/host_transports.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "kevarun/basic/vb_error.h"
#include "kevarun/driver/lan_transport.h"
#include "kevarun/driver/wire_framing.h"
#include "kevarun/driver/zen_c.h"
#include "platform/loop/loop_test_util.h"
#include "platform/net/tcp_server.h"

namespace kevarun::driver {
namespace {

namespace fs = std::filesystem;
namespace loop = platform::loop;
namespace net = platform::net;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

/// A register that answers "#550!1" with "#550!0!1", ignores "#713" and
/// answers pings while `answersPings`. `write` sends bytes to the driver.
struct TinyRegister {
  // Has to be set before any bytes arrive, since calling an empty std::function throws
  // std::bad_function_call. PtyRegister and LanRegister set it in their constructors.
  std::function<void(const std::string&)> write;
  WireDecoder decoder;
  std::vector<std::string> framesReceived;
  bool answersPings = true;

  // Echoes the ping's body back in the answer. With `answersPings` off, a ping matches neither
  // branch and is dropped, while frames are still recorded and answered. Each frame is recorded
  // before the reply, so unanswered ones show up in `framesReceived` too.
  void received(std::string_view bytes) {
    for (const WireMessage& m : decoder.feed(bytes)) {
      if (m.kind == WireKind::kPing && answersPings) {
        write(encodeWire(WireKind::kPingAnswer, m.body));
      } else if (m.kind == WireKind::kFrame) {
        framesReceived.push_back(m.body);
        if (m.body == "#550!1") write(encodeWireFrame("#550!0!1"));
      }
    }
  }
};

/// A pseudo-terminal whose master end plays the register on the loop.
struct PtyRegister {
  // Only the master end stays open here. The slave is published by its path, so the driver opens
  // it by name as it would a real device. The callbacks hold `this`, so the object must stay where
  // it was built.
  explicit PtyRegister(loop::EventLoop& loop) : loop(loop) {
    int slave = -1;
    char name[256] = {};
    EXPECT_EQ(0, ::openpty(&master, &slave, name, nullptr, nullptr));
    slavePath = name;
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    peer.write = [this](const std::string& bytes) {
      EXPECT_EQ(static_cast<ssize_t>(bytes.size()), ::write(master, bytes.data(), bytes.size()));
    };
    watch = loop.watchFd(master, loop::kReadable, [this](unsigned) {
      char buffer[4096];
      // A result of 0 or an error is ignored: on Linux the master reports EIO while nobody holds
      // the slave end open.
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) peer.received(std::string_view(buffer, static_cast<std::size_t>(n)));
    });
  }
  ~PtyRegister() { unplug(); }
  /// Closes the master end: the driver's line hangs up.
  void unplug() {
    // Lets a test unplug early and the destructor run the same steps again without closing a
    // descriptor twice. The watch goes before the descriptor, whose number the system may hand out
    // again at once.
    if (master < 0) return;
    loop.unwatchFd(watch);
    ::close(master);
    master = -1;
  }

  loop::EventLoop& loop;
  int master = -1;
  loop::WatchId watch = 0;
  std::string slavePath;
  TinyRegister peer;
};

class HostLinkTest : public ::testing::Test {
 protected:
  static constexpr int kCeilingMs = 5000;

  HostLinkTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep parallel runs apart. Clearing the directory first covers
    // one left behind by an earlier process with the same id.
    root = fs::temp_directory_path() /
           ("kv-driver-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(root);
    fs::create_directories(root / "machine" / "dosdevices");
    fs::create_directories(root / "dev");
    fs::create_directories(root / "sys" / "class" / "tty");
    devices.machineRoot = (root / "machine").string();
    devices.sysRoot = (root / "sys").string();
    devices.devRoot = (root / "dev").string();
    // Shorter than kCeilingMs, so a connection attempt that hangs fails while runUntil() is still
    // waiting for its event.
    devices.lanConnectTimeoutMs = 2000;
  }
  ~HostLinkTest() override { fs::remove_all(root); }

  // Frames, rejections and errors go into one list, so a test can check their order as well as
  // their content.
  std::unique_ptr<ZenC> makeZen(KeepAliveTiming timing = {}) {
    auto zen = std::make_unique<ZenC>(loop, hostTransports(loop, devices), timing);
    zen->FRAMEMESSAGE = [this](int, const std::string& frame) { events.push_back(frame); };
    zen->CmdRejected = [this] { events.push_back("rejected"); };
    zen->CmdError = [this] { events.push_back("error"); };
    return zen;
  }
  static void open(ZenC& zen, int number, const std::string& parameters) {
    zen.ChannelNumber(number);
    zen.ChannelParameters(parameters);
    zen.ChannelOpen(true);
  }
  // Gives the number of the VbError that opening raised, or 0 when it raised none, so expecting 0
  // means the open succeeded. Other exceptions pass through and fail the test.
  static int openError(ZenC& zen, int number, const std::string& parameters) {
    try {
      open(zen, number, parameters);
    } catch (const VbError& e) {
      return e.number();
    }
    return 0;
  }
  /// Runs the loop until `done`; false when the ceiling came first.
  bool runUntil(const std::function<bool()>& done) {
    // The fixture's loop runs on the real clock, so a condition that never comes true costs 5
    // seconds and then fails the caller's ASSERT_TRUE instead of hanging the run.
    bool reached = false;
    loop::Timer ceiling(
        loop, [&] { reached = true; }, kCeilingMs, true);
    loop.waitUntil([&] { return reached || done(); });
    return !reached;
  }
  /// Lets late events show for a short real time.
  void settle(int ms = 100) {
    // Called after the expected event has come, to catch a second one that should not follow.
    bool over = false;
    loop::Timer stop(
        loop, [&] { over = true; }, ms, true);
    loop.waitUntil([&] { return over; });
  }
  /// Makes the sysfs tree list `name` as a USB serial device with `pid`,
  /// whose device file is a link to `target`.
  void plugUsb(const std::string& name, const std::string& pid, const std::string& target) {
    // The product id sits one level above the directory that `device` links to, so a lookup has to
    // climb. For ttyACM0, class/tty/ttyACM0/device leads to usb1/1-ttyACM0/1-1:1.0, while the id
    // is in usb1/1-ttyACM0/idProduct.
    const fs::path usb = root / "sys" / "devices" / "usb1" / ("1-" + name);
    fs::create_directories(usb / "1-1:1.0");
    std::ofstream(usb / "idProduct") << pid << "\n";
    fs::create_directories(root / "sys" / "class" / "tty" / name);
    fs::create_directory_symlink(usb / "1-1:1.0", root / "sys" / "class" / "tty" / name / "device");
    fs::create_symlink(target, root / "dev" / name);
  }
  // Removes the class entry and the link in the device root; the link's target is left alone. An
  // open line does not hang up from this, so a test also calls PtyRegister::unplug().
  void unplugUsb(const std::string& name) {
    fs::remove_all(root / "sys" / "class" / "tty" / name);
    fs::remove(root / "dev" / name);
  }

  loop::RealClock clock;
  // Declared after `clock`, because members are built in order of declaration and the loop is
  // constructed from the clock.
  loop::EventLoop loop{clock};
  fs::path root;
  HostDevices devices;
  std::vector<std::string> events;
};

TEST_F(HostLinkTest, SerialPortExchangesFramesWithTheRegister) {
  PtyRegister reg(loop);
  fs::create_symlink(reg.slavePath, root / "machine" / "dosdevices" / "com3");
  auto zen = makeZen();
  open(*zen, 3, "115200,N,8,1");
  EXPECT_TRUE(zen->SendFrame("#550!1"));
  ASSERT_TRUE(runUntil([&] { return !events.empty(); }));
  EXPECT_THAT(events, ElementsAre("#550!0!1"));
  EXPECT_THAT(reg.peer.framesReceived, ElementsAre("#550!1"));

  // Every byte value crosses the raw line unchanged.
  std::string all;
  // The payload includes 0x03, 0x0D, 0x11 and 0x13, which a terminal outside raw mode can take as
  // interrupt, carriage return and flow control.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_TRUE(zen->SendFrame(all));
  ASSERT_TRUE(runUntil([&] { return reg.peer.framesReceived.size() == 2; }));
  EXPECT_EQ(all, reg.peer.framesReceived[1]);
}

TEST_F(HostLinkTest, SerialLineThatHangsUpIsALostLink) {
  PtyRegister reg(loop);
  fs::create_symlink(reg.slavePath, root / "machine" / "dosdevices" / "com1");
  auto zen = makeZen();
  open(*zen, 1, "9600,E,7,2");
  // Closing the master hangs up the slave end, which SerialTransport reports as kDeviceGone, the
  // 100 in the event below.
  reg.unplug();
  ASSERT_TRUE(runUntil([&] { return !events.empty(); }));
  settle();
  EXPECT_THAT(events, ElementsAre("#514#100"));
  // Losing the link does not close the channel, so a later send can still bring the line back.
  EXPECT_TRUE(zen->ChannelOpen());
}

TEST_F(HostLinkTest, SilentSerialRegisterStaysSilent) {
  // Virtual time: nothing the register could do would be missed, and the
  // keep-alive has all the time it wants to (wrongly) speak up.
  loop::VirtualLoop bench;
  PtyRegister reg(bench.loop);
  reg.peer.write = [](const std::string&) {};  // hears, never answers
  fs::create_symlink(reg.slavePath, root / "machine" / "dosdevices" / "com2");
  // Built by hand because makeZen() would tie the driver to the fixture's real-time loop instead
  // of the virtual one.
  ZenC zen(bench.loop, hostTransports(bench.loop, devices));
  zen.FRAMEMESSAGE = [this](int, const std::string& frame) { events.push_back(frame); };
  open(zen, 2, "9600,N,8,1");
  EXPECT_TRUE(zen.SendFrame("#550!1"));
  // One hour, against a default deadAfterMs of 7 seconds. As the peer was never heard, KeepAlive
  // has nothing due, neither a ping nor a verdict.
  bench.advance(3'600'000);
  EXPECT_THAT(events, IsEmpty());
  EXPECT_TRUE(zen.ChannelOpen());
}

TEST_F(HostLinkTest, SerialPortsThatCannotBeOpenedRaise) {
  auto zen = makeZen();
  // Two ways to fail with the same error: com4 is a dangling link, so open() itself fails, while
  // com5 opens as a plain file and is turned down by tcgetattr().
  fs::create_symlink(root / "dev" / "missing", root / "machine" / "dosdevices" / "com4");
  std::ofstream(root / "dev" / "plainfile") << "x";
  fs::create_symlink(root / "dev" / "plainfile", root / "machine" / "dosdevices" / "com5");
  EXPECT_EQ(kErrDeviceUnavailable, openError(*zen, 4, "9600,N,8,1"));
  EXPECT_EQ(kErrDeviceUnavailable, openError(*zen, 5, "9600,N,8,1"));
  // No link: the host's ttyS<n-1> under the device root, missing here.
  EXPECT_EQ(kErrDeviceUnavailable, openError(*zen, 6, "9600,N,8,1"));
  EXPECT_FALSE(zen->ChannelOpen());

  // A real terminal is needed from here on. configureSerialLine() asks for the terminal attributes
  // before it looks up the speed, so without one the bad speed would show as an unavailable
  // device.
  PtyRegister reg(loop);
  fs::create_symlink(reg.slavePath, root / "machine" / "dosdevices" / "com7");
  EXPECT_EQ(kErrInvalidPropertyValue, openError(*zen, 7, "14400,N,8,1"));
  EXPECT_EQ(0, openError(*zen, 7, "9600,M,8,1"));
  EXPECT_EQ(0, openError(*zen, 7, "9600,S,5,1.5"));
}

TEST_F(HostLinkTest, UsbDeviceIsFoundByProductIdAndRank) {
  PtyRegister first(loop);
  PtyRegister second(loop);
  plugUsb("ttyACM0", "0a1f", first.slavePath);
  plugUsb("ttyACM1", "0a1f", second.slavePath);
  auto zen = makeZen();
  // Both devices carry the same product id and channel 11 takes the second of them, ttyACM1. The
  // upper-case parameter also has to match the lower-case id in the tree.
  open(*zen, 11, "0A1F");
  EXPECT_TRUE(zen->SendFrame("#550!1"));
  ASSERT_TRUE(runUntil([&] { return !events.empty(); }));
  EXPECT_THAT(second.peer.framesReceived, ElementsAre("#550!1"));
  EXPECT_THAT(first.peer.framesReceived, IsEmpty());

  second.unplug();
  unplugUsb("ttyACM1");
  ASSERT_TRUE(runUntil([&] { return events.size() == 2; }));
  EXPECT_THAT(events, ElementsAre("#550!0!1", "#514#100"));
}

TEST_F(HostLinkTest, AbsentUsbDeviceOpensSilentAndIsTakenWhenPluggedIn) {
  auto zen = makeZen();
  open(*zen, 10, "0A1F");
  EXPECT_TRUE(zen->ChannelOpen());
  // The locator finds nothing, so the send is refused at once and leaves the "rejected" entry
  // checked at the end.
  EXPECT_FALSE(zen->SendFrame("#550!1"));
  PtyRegister reg(loop);
  plugUsb("ttyUSB0", "0A1F", reg.slavePath);
  // The channel is not opened again: send() runs the locator anew and opens the device that has
  // appeared since.
  EXPECT_TRUE(zen->SendFrame("#550!1"));
  ASSERT_TRUE(runUntil([&] { return events.size() == 2; }));
  EXPECT_THAT(events, ElementsAre("rejected", "#550!0!1"));
}

/// A TCP register on the loopback address.
class LanRegister {
 public:
  explicit LanRegister(loop::EventLoop& loop) : server_(loop) {
    server_.setOnConnectionRequest([this](net::ConnectionRequest& request) {
      ++connections;
      // Holds one connection; a newer one replaces it. Until the first is accepted, `peer.write`
      // does nothing.
      connection = request.accept();
      connection->setOnData([this](const std::string& bytes) { peer.received(bytes); });
      connection->setOnClose([this] { closedByDriver = true; });
    });
    // Port 0 lets the system pick a free port, which port() then reports.
    server_.listen(0, "127.0.0.1");
    peer.write = [this](const std::string& bytes) {
      if (connection) connection->send(bytes);
    };
  }
  int port() const { return server_.localPort(); }
  void stopListening() { server_.close(); }

  TinyRegister peer;
  std::unique_ptr<net::TcpConnection> connection;
  int connections = 0;
  bool closedByDriver = false;

 private:
  net::TcpServer server_;
};

TEST_F(HostLinkTest, LanExchangesFramesAndLosesTheLinkWhenTheRegisterCloses) {
  LanRegister reg(loop);
  auto zen = makeZen();
  open(*zen, 20, "127.0.0.1," + std::to_string(reg.port()));
  // Sent while the connection is still being made.
  EXPECT_TRUE(zen->SendFrame("#550!1"));
  // An answer shows that the bytes held back during the connection attempt went out once it was
  // established.
  ASSERT_TRUE(runUntil([&] { return !events.empty(); }));
  EXPECT_THAT(events, ElementsAre("#550!0!1"));

  // A close by the peer of an established connection counts as a reset, hence 10054.
  reg.connection->close();
  ASSERT_TRUE(runUntil([&] { return events.size() == 2; }));
  EXPECT_EQ("#514%10054", events[1]);
}

TEST_F(HostLinkTest, LanRegisterThatRefusesStaysSilentAndIsRetriedOnSend) {
  int port = 0;
  {
    // Listening briefly and going away yields a port number that was free a moment ago and now has
    // no listener, so connecting to it is refused.
    LanRegister gone(loop);
    port = gone.port();
  }
  auto zen = makeZen();
  // The blanks around the address and the port must not keep the channel from opening.
  open(*zen, 20, " 127.0.0.1 , " + std::to_string(port) + " ");
  EXPECT_TRUE(zen->ChannelOpen());
  // Accepted because the attempt is still under way. The refusal comes later through onSendFailed
  // and becomes "rejected".
  EXPECT_TRUE(zen->SendFrame("#550!1"));
  ASSERT_TRUE(runUntil([&] { return !events.empty(); }));
  settle();
  EXPECT_THAT(events, ElementsAre("rejected"));  // never a lost link
}

TEST_F(HostLinkTest, LanPeerThatStopsAnsweringIsDroppedAsAborted) {
  LanRegister reg(loop);
  // Pings after 100 ms of quiet and gives up after 600 ms, so the test need not wait out the
  // default 7 seconds.
  auto zen = makeZen(KeepAliveTiming{100, 600});
  open(*zen, 20, "127.0.0.1," + std::to_string(reg.port()));
  // The peer must be heard once, or the keep-alive would never start watching it.
  EXPECT_TRUE(zen->SendFrame("#550!1"));
  ASSERT_TRUE(runUntil([&] { return !events.empty(); }));
  // The TCP connection itself stays up, so only the missing ping answers can reveal the silence.
  // That is why the detail is 10053 and not the 10054 of a peer that closed.
  reg.peer.answersPings = false;
  ASSERT_TRUE(runUntil([&] { return events.size() == 2; }));
  EXPECT_EQ("#514%10053", events[1]);
  ASSERT_TRUE(runUntil([&] { return reg.closedByDriver; }));
}

}  // namespace
}  // namespace kevarun::driver
