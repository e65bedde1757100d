#pragma once
// Internal to platform/loop: the engine behind EventLoop and Timer.
// Everything here belongs to the loop's thread except the members marked
// otherwise.

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/loop/event_loop.h"

namespace platform::loop {

/// Shared between a Timer and the loop, so that neither's end leaves the
/// other with a dangling pointer: a handler that destroys its own timer, or a
/// loop dispatching a timer that goes away meanwhile.
struct Timer::State {
  EventLoop::Impl* loop = nullptr;  // null once the timer or the loop is gone
  std::shared_ptr<std::function<void()>> onTick;
  int interval = 0;
  bool enabled = false;
  bool running = false;
  std::int64_t due = 0;     // next tick, in the clock's milliseconds
  std::uint64_t order = 0;  // creation order, for timers due together
  int slack = 0;            // Timer::setSlack()

  /// Can tick at all (a running timer is armed but not dispatched).
  bool armed() const { return loop != nullptr && enabled && interval > 0; }
  /// May tick at `now`, early within its slack though not due yet: at most
  /// half its interval early, so that it cannot tick at every turn.
  bool inSlack(std::int64_t now) const {
    const int early = std::min(slack, interval / 2);
    return early > 0 && due > now && due - early <= now;
  }
};

struct EventLoop::Impl {
  struct Watch {
    int fd = -1;
    unsigned events = 0;
    std::shared_ptr<std::function<void(unsigned)>> onReady;
  };
  struct Ready {
    WatchId id = 0;
    unsigned events = 0;
  };

  explicit Impl(Clock& clock);
  ~Impl();

  /// One item, as handleOne(); `block` false returns false when nothing is
  /// due or ready, and sets `woke` when it drained a wake-up on the way.
  bool step(bool block, bool* wokeOut = nullptr);
  /// Everything due or ready now, once.
  void runDue();
  /// Runs the calls kept for the loop's next wait; false when there were
  /// none.
  bool runBeforeWaiting();

  bool runOnePosted();
  std::vector<Ready> pollFds(int timeoutMs, bool& woke);
  /// Dispatches one of `ready`, taking the watches in turn; false when none of
  /// them is still wanted.
  bool dispatchOneReady(const std::vector<Ready>& ready);
  bool dispatchFd(const Ready& ready);
  std::shared_ptr<Timer::State> dueTimer(std::int64_t now) const;
  /// A timer that may tick early now (Timer::setSlack), the earliest due.
  std::shared_ptr<Timer::State> slackTimer(std::int64_t now) const;
  std::optional<std::int64_t> nextDue() const;
  void fire(const std::shared_ptr<Timer::State>& timer);
  void signalWake();
  void removeTimer(const Timer::State* timer);

  Clock& clock;
  const std::thread::id thread;
  int wakeFd = -1;

  std::mutex postMutex;  // guards posted; any thread
  std::deque<std::function<void()>> posted;
  std::atomic<bool> wakeSignalled{false};  // a wake-up is in wakeFd; any thread
  std::atomic<int> outsideWork{0};         // any thread
  std::atomic<int> depth{0};

  std::vector<std::shared_ptr<Timer::State>> timers;
  std::uint64_t nextTimerOrder = 0;

  std::map<WatchId, Watch> watches;
  WatchId nextWatchId = 1;
  WatchId lastServed = 0;
  /// pollFds()'s buffers, reused (it is never re-entered while it polls).
  std::vector<pollfd> pollSet;
  std::vector<WatchId> pollIds;

  /// Calls deferred until a wait ends, one list per active waitUntil().
  std::vector<std::vector<std::function<void()>>> deferred;
  /// Calls for the next time the loop is about to wait (beforeWaiting()).
  std::vector<std::function<void()>> beforeWaiting;
};

}  // namespace platform::loop
