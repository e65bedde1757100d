/*
 * Checks TcpServer against real loopback sockets, with the server and its TcpClients on one event
 * loop. A test starts connections and then pumps that loop with runUntil until a condition holds,
 * so handlers run during the waits and can store their results in captured locals. Servers listen
 * on port 0 and the clients take the chosen port from localPort(), which avoids clashes with ports
 * already in use. The echo tests use the fixture's server, whose accepted connections, their logs
 * and the request count are kept apart from the server itself.
 */
#include "platform/net/tcp_server.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "platform/net/net_test_util.h"

namespace platform::net {
namespace {

using Events = std::vector<std::string>;
using TcpServerTest = NetTest;

// Gives 0 when the call returns normally, so a missing error fails the comparison with the
// expected number. Exceptions of other types pass through.
int raisedNumber(const std::function<void()>& call) {
  try {
    call();
  } catch (const SocketError& e) {
    return e.number();
  }
  return 0;
}

TEST_F(TcpServerTest, ListensOnAFreePortAndReportsIt) {
  TcpServer server(loop);
  EXPECT_EQ(SocketState::kClosed, server.state());
  server.listen(0, "127.0.0.1");
  EXPECT_EQ(SocketState::kListening, server.state());
  EXPECT_GT(server.localPort(), 0);
  server.close();
  EXPECT_EQ(SocketState::kClosed, server.state());
  EXPECT_EQ(0, server.localPort());
}

TEST_F(TcpServerTest, ListenFailuresRaiseTheControlsNumbers) {
  TcpServer first(loop);
  first.listen(0, "127.0.0.1");
  TcpServer second(loop);
  // SO_REUSEADDR does not let two sockets listen on the same address and port, so the second
  // listen fails while `first` holds it.
  EXPECT_EQ(kErrAddressInUse, raisedNumber([&] { second.listen(first.localPort(), "127.0.0.1"); }));
  EXPECT_EQ(SocketState::kClosed, second.state());
  EXPECT_EQ(kErrBadState, raisedNumber([&] { first.listen(0, "127.0.0.1"); }));
  // The failed listen left `second` closed, so the port range is what gets rejected here, not a
  // repeated listen. 65536 and -1 lie just outside either end.
  EXPECT_EQ(kErrInvalidPropertyValue, raisedNumber([&] { second.listen(65536); }));
  EXPECT_EQ(kErrInvalidPropertyValue, raisedNumber([&] { second.listen(-1); }));
}

TEST_F(TcpServerTest, EveryAddressListenerShowsIpv4ClientsAsIpv4) {
  TcpServer server(loop);
  std::string requestIp;
  int requestPort = 0;
  std::uint64_t requestId = 0;
  std::unique_ptr<TcpConnection> connection;
  server.setOnConnectionRequest([&](ConnectionRequest& request) {
    requestIp = request.remoteHostIp();
    requestPort = request.remotePort();
    requestId = request.id();
    connection = request.accept();
    EXPECT_THROW(request.accept(), SocketError);
  });
  server.listen(0);
  TcpClient client(loop);
  client.connect("127.0.0.1", server.localPort());
  ASSERT_TRUE(runUntil([&] { return connection != nullptr; }));
  EXPECT_EQ("127.0.0.1", requestIp);
  EXPECT_EQ(client.localPort(), requestPort);
  EXPECT_EQ(1u, requestId);
  EXPECT_EQ("127.0.0.1", connection->remoteHostIp());
}

TEST_F(TcpServerTest, RefusedOrUndecidedRequestsAreClosedAtOnce) {
  TcpServer server(loop);
  int requests = 0;
  server.setOnConnectionRequest([&](ConnectionRequest& request) {
    // The first is refused outright, the second left undecided.
    if (++requests == 1) request.refuse();
  });
  server.listen(0, "127.0.0.1");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    TcpClient client(loop);
    EventLog log;
    log.attach(client);
    client.connect("127.0.0.1", server.localPort());
    // An error ends the wait too, so a reset shows up in the comparison of events instead of as a
    // timeout.
    ASSERT_TRUE(runUntil([&] { return log.has("close") || log.errorNumber != 0; }));
    EXPECT_EQ((Events{"connect", "close"}), log.events);
  }
  EXPECT_EQ(2, requests);
}

TEST_F(TcpServerTest, SingleClientModeClosesAnExtraConnectionAtOnce) {
  const int port = startEchoServer(/*singleClient=*/true);
  TcpClient first(loop);
  EventLog firstLog;
  firstLog.attach(first);
  first.connect("127.0.0.1", port);
  ASSERT_TRUE(runUntil([&] { return accepted.size() == 1 && firstLog.has("connect"); }));

  TcpClient extra(loop);
  EventLog extraLog;
  extraLog.attach(extra);
  extra.connect("127.0.0.1", port);
  ASSERT_TRUE(runUntil([&] { return extraLog.has("close") || extraLog.errorNumber != 0; }));
  EXPECT_EQ((Events{"connect", "close"}), extraLog.events);
  // Still 1: the extra client was turned away without a request being raised.
  EXPECT_EQ(1, requests);

  // The first client is unaffected.
  first.send("still here");
  ASSERT_TRUE(runUntil([&] { return firstLog.data == "still here"; }));

  // Once the first client has gone and its connection is closed, the next
  // one is offered again.
  first.close();
  ASSERT_TRUE(runUntil([&] { return acceptedLogs[0]->has("close"); }));
  accepted[0]->close();
  TcpClient next(loop);
  EventLog nextLog;
  nextLog.attach(next);
  // Sending waits for the connect handler, because connect() only starts the connection and the
  // loop completes it.
  next.setOnConnect([&] { next.send("next"); });
  next.connect("127.0.0.1", port);
  ASSERT_TRUE(runUntil([&] { return nextLog.data == "next"; }));
  EXPECT_EQ(2, requests);
}

TEST_F(TcpServerTest, AcceptedConnectionsOutliveTheServer) {
  const int port = startEchoServer();
  TcpClient client(loop);
  EventLog log;
  log.attach(client);
  client.connect("127.0.0.1", port);
  ASSERT_TRUE(runUntil([&] { return accepted.size() == 1 && log.has("connect"); }));
  // Only the listener goes; the fixture still owns the accepted connection, and the echo below
  // shows that its handlers keep working.
  server.reset();
  client.send("ping");
  ASSERT_TRUE(runUntil([&] { return log.data == "ping"; }));
}

TEST_F(TcpServerTest, HandlerMayDestroyTheServer) {
  auto server = std::make_unique<TcpServer>(loop);
  std::unique_ptr<TcpConnection> connection;
  server->setOnConnectionRequest([&](ConnectionRequest& request) {
    connection = request.accept();
    // Destroys the server from inside its own handler, while the second client may still be
    // waiting to be accepted.
    server.reset();
  });
  server->listen(0, "127.0.0.1");
  const int port = server->localPort();
  TcpClient a(loop);
  TcpClient b(loop);
  EventLog bLog;
  bLog.attach(b);
  a.connect("127.0.0.1", port);
  b.connect("127.0.0.1", port);
  ASSERT_TRUE(runUntil([&] { return !server && (bLog.errorNumber != 0 || bLog.has("close")); }));
  EXPECT_NE(nullptr, connection);
  // The second was still queued when the server went: its peer sees a reset
  // or a close, never an acceptance into nothing.
  EXPECT_NE("connect", bLog.events.back());
}

TEST(LocalHostIp, IsAnIpv4Address) {
  in_addr addr{};
  // inet_pton returns 1 only for a well-formed dotted address, so the loopback fallback passes as
  // well.
  EXPECT_EQ(1, ::inet_pton(AF_INET, localHostIp().c_str(), &addr));
}

}  // namespace
}  // namespace platform::net
