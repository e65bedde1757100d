// The client-PC server of one bridge instance (the rig of
// bridge_e2e_support.h, real clock, the simulator as its own process) in a
// network namespace of its own, with a client PC in another behind a virtual
// cable. Pulling the cable drops the client's packets both ways: nothing
// tells the bridge, as when a PC is switched off. The keep-alive is
// shortened from kClientKeepAlive to 2 s so that the test is quick.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/bridge_e2e_support.h"
#include "tests/net_namespaces.h"

namespace e2e {
namespace {

constexpr int kClientPort = 1100;
constexpr platform::net::KeepAlive kShortKeepAlive{1, 1, 1};

/// A client PC: a plain blocking socket, read without blocking.
class ClientPc {
 public:
  explicit ClientPc(const char* serverAddress) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kClientPort);
    ::inet_pton(AF_INET, serverAddress, &a.sin_addr);
    timeval ceiling{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &ceiling, sizeof ceiling);
    // The server's kernel takes the connection whether or not its loop runs.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~ClientPc() { ::close(fd_); }
  ClientPc(const ClientPc&) = delete;
  ClientPc& operator=(const ClientPc&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& text) {
    ASSERT_EQ(static_cast<ssize_t>(text.size()), ::send(fd_, text.data(), text.size(), 0));
  }
  /// What came so far; `ended()` once the server closed the connection.
  const std::string& received() {
    char buffer[512];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        received_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) ended_ = true;
      return received_;
    }
  }
  bool ended() {
    received();
    return ended_;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool ended_ = false;
  std::string received_;
};

BridgeRigOptions clientServerOptions() {
  BridgeRigOptions options;
  options.verboseSimulator = false;
  options.clientKeepAlive = kShortKeepAlive;
  options.settings = {{"Abilitazione", "1"},
                      {"Porta", std::to_string(kClientPort)},
                      {"Risposta", "1"},
                      {"AllowedClients", std::string(NamespacePair::kThereAddress) + " 127.0.0.1"},
                      {"BindAddress", "0.0.0.0"}};
  return options;
}

/// Connected and free, the message "HELLO" is refused with '0;2' and
/// acknowledged: the client is served.
bool served(BridgeRig& rig, ClientPc& pc) {
  const std::size_t before = pc.received().size();
  pc.send("HELLO");
  return rig.runUntil([&] { return pc.received().find("0;2RECV", before) != std::string::npos; },
                      5000);
}

TEST(ClientPcEndToEnd, VanishedClientIsGivenUpAndTheNextOneServed) {
  if (const std::string why = NamespacePair::unavailable(); !why.empty()) GTEST_SKIP() << why;
  NamespacePair net;
  BridgeRig rig(clientServerOptions());
  rig.start();
  kevarun::Bridge& bridge = rig.bridge();

  net.enterThere();
  ClientPc vanishing(NamespacePair::kHereAddress);
  net.enterHere();
  ASSERT_TRUE(vanishing.connected());
  ASSERT_TRUE(rig.runUntil([&] { return bridge.clients.NumeroClient() == 1; }, 5000));
  ASSERT_TRUE(served(rig, vanishing));

  // A live client that keeps quiet longer than the keep-alive's time stays,
  // and a second client meanwhile is closed at once.
  ClientPc second("127.0.0.1");
  ASSERT_TRUE(rig.runUntil([&] { return second.ended(); }, 5000));
  rig.runFor(kShortKeepAlive.deadAfterSeconds() * 1000 + 1000);
  ASSERT_EQ(1, bridge.clients.NumeroClient());
  ASSERT_TRUE(served(rig, vanishing));

  net.cutThere();
  const auto cut = std::chrono::steady_clock::now();
  const int limitMs = kShortKeepAlive.deadAfterSeconds() * 1000 + 1500;
  ASSERT_TRUE(rig.runUntil([&] { return bridge.clients.NumeroClient() == 0; }, limitMs))
      << "the vanished client still holds the place; trace:\n"
      << rig.trace();
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cut)
          .count();
  EXPECT_LE(tookMs, limitMs);
  EXPECT_NE(std::string::npos,
            rig.trace().find(" STCP : client " + std::string(NamespacePair::kThereAddress) +
                             " silent for 2 s, deaf to the keep-alive: taken for gone"))
      << rig.trace();

  ClientPc next("127.0.0.1");
  ASSERT_TRUE(rig.runUntil([&] { return bridge.clients.NumeroClient() == 1; }, 5000));
  EXPECT_TRUE(served(rig, next));
  EXPECT_FALSE(next.ended());
}

}  // namespace
}  // namespace e2e
