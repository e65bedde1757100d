#pragma once
// Test bench for socket tests: a real-clock loop whose waits fail after 5 s,
// and an echo server on 127.0.0.1.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "platform/net/tcp_connection.h"
#include "platform/net/tcp_server.h"

namespace platform::net {

/// What a connection's handlers saw, in order: "connect", "data:<bytes>",
/// "close", "error:<number>".
struct EventLog {
  std::vector<std::string> events;
  std::string data;
  int errorNumber = 0;

  void attach(TcpConnection& connection) {
    connection.setOnConnect([this] { events.push_back("connect"); });
    connection.setOnData([this](const std::string& bytes) { data += bytes; });
    connection.setOnClose([this] { events.push_back("close"); });
    connection.setOnError([this](int number, const std::string& description) {
      EXPECT_FALSE(description.empty());
      errorNumber = number;
      events.push_back("error:" + std::to_string(number));
    });
  }
  bool has(const std::string& event) const {
    for (const std::string& e : events)
      if (e == event) return true;
    return false;
  }
};

class NetTest : public ::testing::Test {
 protected:
  static constexpr int kCeilingMs = 5000;

  /// Runs the loop until `done`; false when the ceiling came first.
  bool runUntil(const std::function<bool()>& done) {
    loop.waitUntil([&] { return ceilingReached || done(); });
    return !ceilingReached;
  }

  /// Runs the loop for a short real time, to let late events show.
  void settle(int ms = 50) {
    bool over = false;
    loop::Timer stop(
        loop, [&] { over = true; }, ms, true);
    loop.waitUntil([&] { return over; });
  }

  /// Listens on 127.0.0.1 at a free port; every accepted connection echoes
  /// what it receives and is kept in `accepted` with its log.
  int startEchoServer(bool singleClient = false) {
    server = std::make_unique<TcpServer>(loop);
    server->setSingleClient(singleClient);
    server->setOnConnectionRequest([this](ConnectionRequest& request) {
      ++requests;
      auto connection = request.accept();
      TcpConnection* raw = connection.get();
      auto log = std::make_unique<EventLog>();
      log->attach(*raw);
      raw->setOnData([raw, log = log.get()](const std::string& bytes) {
        log->data += bytes;
        raw->send(bytes);
      });
      accepted.push_back(std::move(connection));
      acceptedLogs.push_back(std::move(log));
    });
    server->listen(0, "127.0.0.1");
    return server->localPort();
  }

  loop::RealClock clock;
  loop::EventLoop loop{clock};
  bool ceilingReached = false;
  loop::Timer ceiling{loop, [this] { ceilingReached = true; }, kCeilingMs, true};

  std::unique_ptr<TcpServer> server;
  int requests = 0;
  std::vector<std::unique_ptr<TcpConnection>> accepted;
  std::vector<std::unique_ptr<EventLog>> acceptedLogs;
};

}  // namespace platform::net
