/*
 * Exercises TcpConnection over real loopback sockets: connecting by address and by name, echoing,
 * closing from either end, resets, misuse, keep-alive and the connect timeout. Tests built on
 * NetTest share its loop, echo server and list of accepted connections. A test starts something,
 * runs the loop with runUntil until a condition holds, then compares the event log and the state.
 * Events come only from the loop, so checks placed before it runs see what the call itself did,
 * and later checks see what was raised. The timeout test builds its own loop on a virtual clock.
 */
#include "platform/net/tcp_connection.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/net/net_test_util.h"

namespace platform::net {
namespace {

using Events = std::vector<std::string>;

/// A port on 127.0.0.1 where nothing listens.
int closedPort(loop::EventLoop& loop) {
  // The probe listens on port 0, so the kernel picks a free port. The number is read before the
  // probe is destroyed on return, which releases the port again.
  TcpServer probe(loop);
  probe.listen(0, "127.0.0.1");
  return probe.localPort();
}

/// A bytes pattern that shows a lost, doubled or reordered block.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The factor 7 alone repeats every 256 bytes; adding i / 251 breaks that. Byte 0 is 0, while
  // byte 256 is (1792 + 1) & 0xff = 1, so neighbouring 256-byte blocks differ and a swapped one
  // shows.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

using TcpConnectionTest = NetTest;

TEST_F(TcpConnectionTest, ConnectsAndEchoes) {
  const int port = startEchoServer();
  TcpClient client(loop);
  EventLog log;
  log.attach(client);
  // Replaces the connect handler the log attached, so it records "connect" itself to keep the log
  // complete.
  client.setOnConnect([&] {
    log.events.push_back("connect");
    client.send("hello");
  });
  EXPECT_EQ(SocketState::kClosed, client.state());
  client.connect("127.0.0.1", port);
  // The loop has not run since connect(), so the state cannot have moved past kConnecting, even on
  // loopback.
  EXPECT_EQ(SocketState::kConnecting, client.state());

  ASSERT_TRUE(runUntil([&] { return log.data == "hello"; }));
  EXPECT_EQ(Events{"connect"}, log.events);
  EXPECT_EQ(SocketState::kConnected, client.state());
  EXPECT_EQ("127.0.0.1", client.remoteHostIp());
  EXPECT_EQ(port, client.remotePort());
  EXPECT_EQ(5u, client.bytesReceived());

  ASSERT_EQ(1u, accepted.size());
  EXPECT_EQ(SocketState::kConnected, accepted[0]->state());
  EXPECT_EQ("127.0.0.1", accepted[0]->remoteHostIp());
  // Each end must name the other's port: the client's local port is the accepted socket's remote
  // port.
  EXPECT_EQ(client.localPort(), accepted[0]->remotePort());
  EXPECT_EQ(port, accepted[0]->localPort());
}

TEST_F(TcpConnectionTest, ConnectsByName) {
  const int port = startEchoServer();
  TcpClient client(loop);
  EventLog log;
  log.attach(client);
  client.connect("localhost", port);
  // Waits for any event, an error included, so a failure shows with its number in the comparison
  // below.
  ASSERT_TRUE(runUntil([&] { return !log.events.empty(); }));
  EXPECT_EQ(Events{"connect"}, log.events);
  EXPECT_EQ("127.0.0.1", client.remoteHostIp());
}

TEST_F(TcpConnectionTest, TransfersOneMegabyteBothWays) {
  const int port = startEchoServer();
  const std::string bytes = pattern(1 << 20);
  TcpClient client(loop);
  EventLog log;
  log.attach(client);
  // Sends 1048576 bytes in one call; whatever the kernel does not take at once stays queued and
  // goes out as the loop runs.
  client.setOnConnect([&] { client.send(bytes); });
  client.connect("127.0.0.1", port);

  ASSERT_TRUE(runUntil([&] { return log.data.size() >= bytes.size(); }));
  EXPECT_TRUE(log.data == bytes) << "echoed bytes differ";
  EXPECT_EQ(0u, client.pendingOutput());
  // Checked on the accepted side too, so that a loss on the way there is told apart from one on
  // the way back.
  EXPECT_EQ(bytes.size(), accepted.at(0)->bytesReceived());
  EXPECT_EQ(0u, accepted.at(0)->pendingOutput());
}

TEST_F(TcpConnectionTest, PeerCloseIsReportedAfterItsData) {
  startEchoServer();
  TcpClient client(loop);
  EventLog log;
  log.attach(client);
  client.connect("127.0.0.1", server->localPort());
  // Both conditions are needed: the two ends learn of the connection through separate events, in
  // no fixed order.
  ASSERT_TRUE(runUntil([&] { return accepted.size() == 1 && log.has("connect"); }));

  accepted[0]->send("bye");
  // close() hands the kernel what it will take and drops the rest; three bytes fit an empty send
  // buffer, so "bye" must still arrive.
  accepted[0]->close();
  EXPECT_EQ(SocketState::kClosed, accepted[0]->state());
  ASSERT_TRUE(runUntil([&] { return log.has("close"); }));
  EXPECT_EQ("bye", log.data);
  EXPECT_EQ(SocketState::kClosing, client.state());

  try {
    // kClosing is not kConnected, so send() raises even though only the peer has closed its side.
    client.send("late");
    ADD_FAILURE() << "send on a closing connection must raise";
  } catch (const SocketError& e) {
    EXPECT_EQ(kErrBadState, e.number());
  }
  client.close();
  EXPECT_EQ(SocketState::kClosed, client.state());
  settle();
  // The client's own close() must add nothing to the log; "close" stands only for the peer's.
  EXPECT_EQ((Events{"connect", "close"}), log.events);
}

TEST_F(TcpConnectionTest, RefusedConnectionReports10061) {
  TcpClient client(loop);
  EventLog log;
  log.attach(client);
  client.connect("127.0.0.1", closedPort(loop));
  ASSERT_TRUE(runUntil([&] { return !log.events.empty(); }));
  EXPECT_EQ(Events{"error:10061"}, log.events);
  EXPECT_EQ(SocketState::kError, client.state());

  // A failed client connects again once something listens.
  const int port = startEchoServer();
  // Emptied so that the old error does not satisfy the next wait at once.
  log.events.clear();
  client.connect("127.0.0.1", port);
  ASSERT_TRUE(runUntil([&] { return !log.events.empty(); }));
  EXPECT_EQ(Events{"connect"}, log.events);
}

/// A raw peer socket connected to a TcpConnection that the echo server
/// accepted, so that a test can close or reset the connection from the
/// peer's side without the loop seeing it yet.
class PeerResetTest : public NetTest {
 protected:
  void SetUp() override {
    const int port = startEchoServer();
    peer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // A blocking connect works here although the loop is not running: the kernel completes the
    // handshake from the listen queue. The loop then has to run for the server to accept it.
    ASSERT_EQ(0, ::connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    ASSERT_TRUE(runUntil([&] { return accepted.size() == 1; }));
  }
  void TearDown() override {
    // Tests that close the peer themselves set it to -1, so a descriptor number that has since
    // been reused is not closed here.
    if (peer >= 0) ::close(peer);
  }
  /// Closes the peer with a reset instead of an orderly close.
  void resetPeer() {
    // Lingering switched on with a time of 0 makes close() drop the connection with a reset.
    linger abort{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(peer);
    peer = -1;
  }
  int peer = -1;
};

TEST_F(PeerResetTest, SendAfterResetReportsAnErrorNotSigpipe) {
  // The peer closes; the first send reaches a closed socket, which answers
  // with a reset; the next send then meets EPIPE, which would raise SIGPIPE
  // and end the test program if it were not suppressed.
  ::close(peer);
  peer = -1;
  TcpConnection& connection = *accepted[0];
  connection.send("one");
  ASSERT_EQ(SocketState::kConnected, connection.state());
  // The loop is not run here, so only send() can discover the failure. The 1 ms sleeps give the
  // reset time to arrive, and 100 rounds bound the wait.
  for (int i = 0; i < 100 && connection.state() == SocketState::kConnected; ++i) {
    ::usleep(1000);
    connection.send("two");
  }
  EXPECT_EQ(SocketState::kError, connection.state());
  EXPECT_TRUE(acceptedLogs[0]->events.empty()) << "the error is raised after send() returned";
  ASSERT_TRUE(runUntil([&] { return !acceptedLogs[0]->events.empty(); }));
  // Reported as 10054, connection reset, although the failing send may have met EPIPE.
  EXPECT_EQ(Events{"error:10054"}, acceptedLogs[0]->events);
  EXPECT_THROW(connection.send("three"), SocketError);
}

TEST_F(PeerResetTest, ResetWhileIdleReports10054) {
  resetPeer();
  // Nothing is sent, so the reset has to be noticed by the loop's watch on the socket.
  ASSERT_TRUE(runUntil([&] { return !acceptedLogs[0]->events.empty(); }));
  EXPECT_EQ(Events{"error:10054"}, acceptedLogs[0]->events);
  EXPECT_EQ(SocketState::kError, accepted[0]->state());
}

TEST_F(TcpConnectionTest, HandlersMayDestroyTheirConnection) {
  const int port = startEchoServer();
  int calls = 0;

  auto onData = std::make_unique<TcpClient>(loop);
  // The echo of this byte is what brings the data event that destroys the client.
  onData->setOnConnect([&] { onData->send("x"); });
  onData->setOnData([&](const std::string&) {
    ++calls;
    onData.reset();
  });
  onData->connect("127.0.0.1", port);

  auto onError = std::make_unique<TcpClient>(loop);
  onError->setOnError([&](int, const std::string&) {
    ++calls;
    onError.reset();
  });
  onError->connect("127.0.0.1", closedPort(loop));

  auto onClose = std::make_unique<TcpClient>(loop);
  onClose->setOnClose([&] {
    ++calls;
    onClose.reset();
  });
  onClose->connect("127.0.0.1", port);
  // Two connections are accepted, those of onData and onClose; the onError client never reaches
  // the server. Both must be in the list before the next step closes them.
  ASSERT_TRUE(runUntil([&] { return !onData && !onError && accepted.size() == 2; }));
  for (auto& connection : accepted) connection->close();

  ASSERT_TRUE(runUntil([&] { return !onClose; }));
  settle();
  // Three means that each handler ran exactly once, with no second event after its connection was
  // destroyed.
  EXPECT_EQ(3, calls);
}

TEST_F(TcpConnectionTest, CloseInsideAHandlerStopsFurtherEvents) {
  const int port = startEchoServer();
  TcpClient client(loop);
  EventLog log;
  log.attach(client);
  // Large enough that the echo is likely to need several reads, so data may still be waiting when
  // the first data event closes the client.
  client.setOnConnect([&] { client.send(pattern(300000)); });
  client.setOnData([&](const std::string&) {
    log.events.push_back("data");
    client.close();
  });
  client.connect("127.0.0.1", port);
  ASSERT_TRUE(runUntil([&] { return !log.events.empty(); }));
  settle();
  // A single "data" shows that nothing more was raised after close(). The connect handler replaced
  // above records nothing, so no "connect" is expected.
  EXPECT_EQ(Events{"data"}, log.events);
  EXPECT_EQ(SocketState::kClosed, client.state());
}

TEST_F(TcpConnectionTest, MisuseRaisesTheControlsNumbers) {
  TcpClient client(loop);
  struct Case {
    const char* what;
    std::function<void()> call;
    int number;
  };
  const Case cases[] = {
      {"send while closed", [&] { client.send("x"); }, kErrBadState},
      {"port 0", [&] { client.connect("127.0.0.1", 0); }, kErrInvalidPropertyValue},
      {"port 65536", [&] { client.connect("127.0.0.1", 65536); }, kErrInvalidPropertyValue},
      {"keep-alive without probes",
       [&] {
         // Only the probe count is out of range; 5 and 1 seconds would be accepted.
         client.setKeepAlive({5, 1, 0});
       },
       kErrInvalidPropertyValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      ADD_FAILURE() << "no error raised";
    } catch (const SocketError& e) {
      EXPECT_EQ(c.number, e.number());
    }
  }
  // Nothing listens on the port, but the refusal is raised from the loop, which does not run here,
  // so the client stays in kConnecting for the checks below.
  client.connect("127.0.0.1", closedPort(loop));
  EXPECT_THROW(client.send("x"), SocketError);
  try {
    // Port 1 is in range, so the state is the only ground for an error.
    client.connect("127.0.0.1", 1);
    ADD_FAILURE() << "connect while connecting must raise";
  } catch (const SocketError& e) {
    EXPECT_EQ(kErrBadState, e.number());
  }
}

// Whether a vanished peer is found is the kernel's business (the end-to-end
// tests drop its packets); here, that the times reach both kinds of socket.
TEST_F(TcpConnectionTest, KeepAliveReachesConnectedAndAcceptedSockets) {
  const int port = startEchoServer();
  const KeepAlive timing{5, 1, 3};
  TcpClient client(loop);
  // There is no socket yet to read the timing from.
  EXPECT_EQ(std::nullopt, client.keepAlive());
  client.setKeepAlive(timing);  // before connect(): for the sockets it makes
  bool connected = false;
  client.setOnConnect([&] { connected = true; });
  client.connect("127.0.0.1", port);
  ASSERT_TRUE(runUntil([&] { return connected && accepted.size() == 1; }));
  EXPECT_EQ(timing, client.keepAlive());

  // Keep-alive belongs to one socket: the client's setting does not show on the accepted end,
  // which needs its own call.
  EXPECT_EQ(std::nullopt, accepted[0]->keepAlive());
  accepted[0]->setKeepAlive({2, 2, 2});
  EXPECT_EQ((KeepAlive{2, 2, 2}), accepted[0]->keepAlive());
  // 5 s of quiet plus 3 probes 1 s apart gives 5 + 1 * 3 = 8.
  EXPECT_EQ(8, timing.deadAfterSeconds());
}

TEST(TcpConnectionTimeout, GivesUpWith10060InVirtualTime) {
  loop::VirtualClock clock;
  loop::EventLoop loop(clock);
  bool ceilingReached = false;
  // Ends the wait after 60000 virtual ms if no event comes, so a missing timeout fails the
  // comparison instead of hanging the test.
  loop::Timer ceiling(
      loop, [&] { ceilingReached = true; }, 60000, true);

  // A listener whose accept queue is full drops further handshakes, so a
  // connection to it stays in progress.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ASSERT_EQ(0, ::listen(listener, 0));
  // The address was bound with port 0; getsockname fills in the port the kernel chose.
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  // This connection is never accepted, so it keeps its place in the queue and leaves no room for
  // the client.
  ASSERT_EQ(0, ::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr));

  TcpClient client(loop);
  EventLog log;
  log.attach(client);
  client.connect("127.0.0.1", ntohs(addr.sin_port), 3000);
  loop.waitUntil([&] { return ceilingReached || !log.events.empty(); });
  EXPECT_EQ(Events{"error:10060"}, log.events);
  // The clock stands exactly at the 3000 ms limit: virtual time went straight to the client's
  // deadline, well short of the ceiling.
  EXPECT_EQ(3000, clock.nowMs());
  EXPECT_EQ(SocketState::kError, client.state());
  ::close(filler);
  ::close(listener);
}

}  // namespace
}  // namespace platform::net
