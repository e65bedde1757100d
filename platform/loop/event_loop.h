#pragma once
// The single-threaded event loop both programs run on.
//
// Everything of a program happens on the loop's thread: timer handlers, fd
// handlers and posted calls. Waits are nested loops: waitUntil() keeps
// dispatching while it waits, exactly as the original window programs pump
// their message queue while they wait for a reply. Only post(),
// synchronize(), wake() and the outside-work calls may be used from other
// threads. The loop's thread is the one that constructed the loop; the
// dispatching calls (doEvents, handleOne, waitUntil, watchFd,
// deferUntilWaitEnds) throw std::logic_error on any other thread.
//
// Usage, the shape of every wait:
//   Timer replyTimeout(loop, [&] { replyTimeout.setEnabled(false); }, 8000, true);
//   // Inside: frames, other timers' handlers, posted calls.
//   loop.waitUntil([&] { return replyArrived || !replyTimeout.enabled(); });
//
// The loop must outlive every timer, watch and thread that posts to it.
//
// Contract of this header (others build on it): names and signatures below
// stay; more may be added.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/loop/clock.h"

namespace platform::loop {

class Timer;

/// Readiness an fd watcher asks for and is told about.
enum FdEvents : unsigned { kReadable = 1u, kWritable = 2u, kHangup = 4u, kError = 8u };

using WatchId = std::uint64_t;

class EventLoop {
 public:
  /// The clock must outlive the loop. A virtual clock makes every wait jump
  /// straight to the next due timer when nothing else is ready.
  explicit EventLoop(Clock& clock);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  Clock& clock();

  /// Runs everything that is due or ready now, once, and returns without
  /// blocking (the runtime's DoEvents): the calls posted before it started,
  /// the fds ready at its start, the timers due at its start. Never moves a
  /// virtual clock. Loop thread only.
  /// Warning: a wait written as a loop on doEvents() spins a core and, with a
  /// virtual clock, never ends; use waitUntil().
  void doEvents();

  /// Handles one item (a posted call, a ready fd, a due timer); blocks until
  /// there is one. Returns false only when the loop was woken with nothing to
  /// do (an empty wake-up message, see wake()). Items are taken in the order
  /// posted calls, ready fds (in turn), due timers (earliest first).
  /// With a virtual clock it idles as waitUntil() does (and throws as it does).
  /// Loop thread only.
  bool handleOne();

  /// One turn of a pump that must not hang: handles one item as handleOne()
  /// does, waiting for it when none is ready yet, but returns false at once
  /// when nothing could come by itself (no posted call, no armed timer, no
  /// outside work, and on a real clock no fd watch). Loop thread only.
  bool pumpOne();

  /// Dispatches events until `done()` is true. Blocks in poll() between
  /// events until an fd is ready, a call is posted or the next timer is due;
  /// never spins. `done` is checked first and after every dispatched item.
  /// With a virtual clock, an idle wait advances the clock to the next due
  /// timer; an idle wait with no timer at all throws std::logic_error
  /// (it could never end). While outside work is pending (see
  /// beginOutsideWork()) a virtual clock is not advanced: the wait blocks until
  /// woken. An exception from a handler leaves the wait and propagates.
  /// Waits nest (see waitDepth()). Loop thread only.
  void waitUntil(const std::function<bool()>& done);

  /// Blocks for `ms` milliseconds without dispatching anything (Sleep); a
  /// synchronize() from a worker waits until it is over. With a virtual
  /// clock, advances the clock by `ms`.
  void sleep(int ms);

  /// Queues `call` to run on the loop's thread, in order. Any thread; wakes a
  /// blocked loop.
  void post(std::function<void()> call);

  /// From a worker thread: runs `call` on the loop's thread and returns when
  /// it has run. Works while the loop's thread is itself blocked in a wait
  /// (for that worker or anything else): the call is served by the wait.
  /// Throws std::logic_error when called on the loop's thread. An exception
  /// thrown by `call` is rethrown here, on the worker; std::runtime_error when
  /// the loop was destroyed before the call could run.
  void synchronize(const std::function<void()>& call);

  /// synchronize() for a call that returns a value: the value comes back to
  /// the worker.
  template <class F>
  std::invoke_result_t<F&> synchronizeResult(F&& call) {
    std::optional<std::invoke_result_t<F&>> result;
    synchronize([&] { result.emplace(call()); });
    return std::move(*result);
  }

  /// Wakes a blocked loop with nothing to do: handleOne() returns false, a
  /// wait checks its predicate again. Any thread.
  void wake();

  /// Outside work is anything that will wake the loop by itself later: a
  /// worker thread that will post, a peer process that will write to a watched
  /// fd. Real time does not care; with a virtual clock an idle wait must not
  /// jump to the next timer while such work is pending, or a time-out would
  /// fire before the worker could answer. Counted; any thread.
  /// endOutsideWork() wakes the loop.
  void beginOutsideWork();
  void endOutsideWork();

  /// Keeps `call` until the innermost active waitUntil() ends, then posts it
  /// (it runs at the next dispatch, after the waiting code has gone on).
  /// Outside any wait it is posted at once. For handlers that must not start
  /// a second exchange inside another's wait. Loop thread only.
  void deferUntilWaitEnds(std::function<void()> call);

  /// Runs `call` once, the next time the loop has nothing to dispatch and is
  /// about to wait for something (block in poll(), or move a virtual clock):
  /// in a waitUntil(), handleOne() or pumpOne(), never in doEvents(). For
  /// work that may gather while the loop is busy and must be done before it
  /// sleeps, such as lines kept for a file to write them in one go. Calls
  /// run in the order given; one given while they run runs too before the
  /// loop waits (so a call must not give itself again each time). Loop
  /// thread only.
  void beforeWaiting(std::function<void()> call);

  /// Watches an fd (level-triggered, as poll()); `onReady` gets the FdEvents
  /// that occurred (kHangup and kError are reported whether asked or not).
  /// A watch asking for no events is paused. The fd stays the caller's: close
  /// it after unwatchFd(). Loop thread only; a handler may change or remove
  /// any watch, its own included.
  WatchId watchFd(int fd, unsigned events, std::function<void(unsigned)> onReady);
  /// Changing or removing an unknown (already removed) watch does nothing.
  void changeWatch(WatchId id, unsigned events);
  void unwatchFd(WatchId id);

  /// True on the loop's own thread.
  bool onLoopThread() const;

  /// How many waitUntil() calls are active on the stack (0 outside waits).
  int waitDepth() const;

 private:
  friend class Timer;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// A timer with the semantics of a forms-runtime timer control:
/// - setEnabled(true) on an enabled timer keeps its running period;
/// - disabled then enabled starts a full period;
/// - setInterval() on a running timer restarts its period;
/// - interval 0 never fires;
/// - missed ticks do not pile up (one tick, then the next full period);
/// - the handler is never re-entered while it runs (a tick that falls due
///   while the handler runs inside a nested wait is skipped; the next tick
///   keeps the timer's cadence).
/// A tick is due `interval` after the timer was enabled, its interval set, or
/// its previous tick was dispatched. Timers due together tick in creation
/// order. A timer may be destroyed anywhere, its own handler included.
/// Loop thread only. The loop must outlive the timer.
class Timer {
 public:
  Timer(EventLoop& loop, std::function<void()> onTick = {}, int intervalMs = 0,
        bool enabled = false);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void setHandler(std::function<void()> onTick);
  void setEnabled(bool enabled);
  bool enabled() const;
  /// Throws std::invalid_argument for a negative interval.
  void setInterval(int ms);
  int interval() const;
  /// Lets a tick come up to `ms` early (at most half the interval) when the
  /// loop is awake anyway and about to wait: for work that only needs doing
  /// about then (a keep-alive), so that it does not wake an idle program by
  /// itself. The loop never wakes early for it. 0, the default, ticks on
  /// time. Throws std::invalid_argument for a negative slack.
  void setSlack(int ms);
  /// True while the handler runs.
  bool running() const;

 private:
  friend class EventLoop;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform::loop
