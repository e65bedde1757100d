/*
 * Runs the server on a real event loop and plays the bridge's side over a local TCP connection or
 * the slave end of a pseudo-terminal. Requests go out as wire frames; what comes back passes
 * through take() into a list of readable lines that the tests compare. Since the sockets and the
 * terminal work asynchronously, a test waits for a frame count or a flag before it checks anything
 * that the loop has to deliver.
 */
#include "tools/ecrsim/server.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kevarun/driver/wire_test_util.h"
#include "platform/loop/loop_test_util.h"
#include "platform/net/tcp_connection.h"

namespace ecrsim {
namespace {

using kevarun::driver::encodeWireFrame;
using kevarun::driver::WireDecoder;
using kevarun::driver::WireKind;

/// The simulator's links on a real loop, talked to as the bridge would.
class ServerTest : public ::testing::Test {
 protected:
  void start(ServerOptions options) {
    server = std::make_unique<Server>(endpoint, bench.loop, std::move(options),
                                      [this](const std::string& l) { log.push_back(l); });
    server->start();
  }
  /// Collects the frames decoded from `bytes`.
  void take(std::string_view bytes) {
    for (auto& m : decoder.feed(bytes)) {
      if (m.kind == WireKind::kFrame) frames.push_back(describeFrame(m.body));
    }
  }
  // The list is not emptied between connections, so n is the running total for the test, not the
  // number of new frames.
  void waitForFrames(std::size_t n) {
    bench.waitUntil([&] { return frames.size() >= n; });
  }

  platform::loop::RealLoop bench;
  Register reg;
  Endpoint endpoint{reg, bench.loop};
  // Declared after the loop and the endpoint so that it is destroyed before them: its destructor
  // still calls the endpoint.
  std::unique_ptr<Server> server;
  std::vector<std::string> log;
  WireDecoder decoder;
  std::vector<std::string> frames;
};

TEST_F(ServerTest, TcpClientIsAnsweredAndDropped) {
  ServerOptions options;
  options.tcpPort = 0;
  start(options);
  // The options asked for port 0, so the system picks a free one; a zero here would mean that
  // there is no listener.
  ASSERT_NE(0, server->tcpPort());

  platform::net::TcpConnection bridge(bench.loop);
  bool closed = false;
  bridge.setOnData([&](const std::string& b) { take(b); });
  bridge.setOnClose([&] { closed = true; });
  bridge.setOnConnect([&] { bridge.send(encodeWireFrame(encodeFrame({"1302", "2"}))); });
  bridge.connect("127.0.0.1", server->tcpPort());
  waitForFrames(1);
  EXPECT_EQ("1302;0;2;KV110", frames[0]);

  // An event has no request to answer; it goes to the session that owns the register's frames,
  // here the TCP client's.
  ASSERT_TRUE(endpoint.control("event 414").ok);
  waitForFrames(2);
  EXPECT_EQ("414;44", frames[1]);

  ASSERT_TRUE(endpoint.control("drop").ok);
  bench.waitUntil([&] { return closed; });
  EXPECT_FALSE(server->tcpClientConnected());

  // The drop ended the client but not the listener, so a new connection is accepted and claims the
  // frames at once.
  platform::net::TcpConnection again(bench.loop);
  again.setOnData([&](const std::string& b) { take(b); });
  again.setOnConnect([&] { again.send(encodeWireFrame(encodeFrame({"1033"}))); });
  again.connect("127.0.0.1", server->tcpPort());
  waitForFrames(3);
  EXPECT_EQ("1033;0;41;0;000000003000", frames[2]);
}

TEST_F(ServerTest, OverlongPingFromAClientIsDroppedAndTheLinkGoesOn) {
  ServerOptions options;
  options.tcpPort = 0;
  start(options);
  platform::net::TcpConnection bridge(bench.loop);
  bridge.setOnData([&](const std::string& b) { take(b); });
  // All three messages go in one write, so the answer to the last one shows that the decoder got
  // past both 40-byte bodies ahead of it.
  bridge.setOnConnect([&] {
    bridge.send(kevarun::driver::testing::rawWireMessage('P', std::string(40, 't')) +
                kevarun::driver::testing::rawWireMessage('A', std::string(40, 't')) +
                encodeWireFrame(encodeFrame({"1302", "2"})));
  });
  bridge.connect("127.0.0.1", server->tcpPort());
  waitForFrames(1);
  EXPECT_EQ("1302;0;2;KV110", frames[0]);
  EXPECT_TRUE(server->tcpClientConnected());
}

// A bridge whose link went silent connects again; the old connection, whose
// end never reached the register, must not keep it out.
TEST_F(ServerTest, NewTcpClientReplacesTheOneStillConnected) {
  ServerOptions options;
  options.tcpPort = 0;
  start(options);

  platform::net::TcpConnection old(bench.loop);
  bool oldClosed = false;
  old.setOnData([&](const std::string& b) { take(b); });
  old.setOnClose([&] { oldClosed = true; });
  old.setOnConnect([&] { old.send(encodeWireFrame(encodeFrame({"1302", "2"}))); });
  old.connect("127.0.0.1", server->tcpPort());
  waitForFrames(1);

  // The first connection is still open here; the server closes it before it accepts this one.
  platform::net::TcpConnection again(bench.loop);
  again.setOnData([&](const std::string& b) { take(b); });
  again.setOnConnect([&] { again.send(encodeWireFrame(encodeFrame({"1033"}))); });
  again.connect("127.0.0.1", server->tcpPort());
  waitForFrames(2);
  EXPECT_EQ("1033;0;41;0;000000003000", frames[1]);
  bench.waitUntil([&] { return oldClosed; });
  // The old client was ended before the new one was stored, so its end does not take the new
  // connection down.
  EXPECT_TRUE(server->tcpClientConnected());
}

TEST_F(ServerTest, PseudoTerminalIsASerialPort) {
  const std::string link = ::testing::TempDir() + "ecrsim_pty_link";
  ServerOptions options;
  options.pty = true;
  options.ptyLink = link;
  start(options);
  const std::string first = server->ptyPath();
  ASSERT_FALSE(first.empty());

  // Opened through the link, as a bridge would. O_NOCTTY keeps it from becoming the controlling
  // terminal, and O_NONBLOCK keeps a read from stalling the loop.
  const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // Raw mode turns off echo, line buffering and character translation, which would hold back or
  // alter the framed bytes.
  termios tio{};
  ASSERT_EQ(0, ::tcgetattr(fd, &tio));
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  bool hungUp = false;
  platform::loop::WatchId watch = bench.loop.watchFd(fd, platform::loop::kReadable, [&](unsigned) {
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      take(std::string_view(buf, static_cast<std::size_t>(n)));
    } else {
      // Once the master side is gone, a read gives end of file or an error instead of data.
      hungUp = true;
      // The read interest is withdrawn because a hung-up terminal stays readable.
      bench.loop.changeWatch(watch, 0);
    }
  });
  const std::string request = encodeWireFrame(encodeFrame({"002", "7"}));
  ASSERT_EQ(static_cast<ssize_t>(request.size()), ::write(fd, request.data(), request.size()));
  waitForFrames(1);
  EXPECT_EQ("002;0;7;R1.2.0I V90;", frames[0]);

  ASSERT_TRUE(endpoint.control("drop").ok);
  bench.waitUntil([&] { return hungUp; });
  // Pulling the cable makes a new slave under another path, and the link must follow it.
  EXPECT_NE(first, server->ptyPath());
  // readlink() writes no terminating zero; the zeroed buffer and the size less one provide it.
  char target[256] = {};
  ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(server->ptyPath(), target);
  // The watch goes before the descriptor is closed, so the loop is not left watching a number that
  // may be reused.
  bench.loop.unwatchFd(watch);
  ::close(fd);
  ::unlink(link.c_str());
}

}  // namespace
}  // namespace ecrsim
