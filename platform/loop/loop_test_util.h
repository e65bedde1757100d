#pragma once
// Test benches for loop tests: a loop on a virtual or real clock with a
// ceiling, so that a wait that would hang fails the test instead.

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"

namespace platform::loop {

/// Thrown by a bench's ceiling timer out of whatever wait is running.
struct CeilingReached : std::runtime_error {
  CeilingReached() : std::runtime_error("test wait reached its ceiling") {}
};

/// Runs `loop` until `ms` of its clock have passed (a deadline timer).
inline void runFor(EventLoop& loop, int ms) {
  if (ms <= 0) {
    loop.doEvents();
    return;
  }
  bool reached = false;
  Timer deadline(loop, {}, ms, true);
  deadline.setHandler([&] {
    reached = true;
    deadline.setEnabled(false);
  });
  loop.waitUntil([&] { return reached; });
}

/// A loop on a virtual clock; any wait still going after a virtual day fails.
struct VirtualLoop {
  static constexpr int kCeilingMs = 24 * 3600 * 1000;
  VirtualClock clock;
  EventLoop loop{clock};
  Timer ceiling{loop, [] { throw CeilingReached(); }, kCeilingMs, true};

  /// Runs the loop for `ms` of virtual time.
  void advance(int ms) { runFor(loop, ms); }
  std::int64_t now() const { return clock.nowMs(); }
};

/// A loop on the real clock; any wait still going after 30 s fails.
struct RealLoop {
  static constexpr int kCeilingMs = 30 * 1000;
  RealClock clock;
  EventLoop loop{clock};
  Timer ceiling{loop, [] { throw CeilingReached(); }, kCeilingMs, true};

  void waitUntil(const std::function<bool()>& done) { loop.waitUntil(done); }
};

/// Polls `done` (set by another thread that does not wake the loop) for up
/// to 30 s of real time.
inline bool eventually(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace platform::loop
