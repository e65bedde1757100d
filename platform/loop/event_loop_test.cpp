#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/loop/event_loop.h"
#include "platform/loop/loop_test_util.h"

namespace platform::loop {
namespace {

using std::chrono::steady_clock;

double realSecondsSince(steady_clock::time_point start) {
  return std::chrono::duration<double>(steady_clock::now() - start).count();
}

/// The shape of the bridge's one exchange: a frame goes out on a socket, the
/// reply handler (an fd watcher) sets the pending flag and switches the reply
/// timer off, the reply timer switches itself off at its tick, and the wait
/// ends on either. The far end of the socket plays the register.
class SendAndWaitTest : public ::testing::Test {
 protected:
  SendAndWaitTest() {
    EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link_));
    watch_ = v.loop.watchFd(link_[0], kReadable, [this](unsigned) { onFrame(); });
  }
  ~SendAndWaitTest() override {
    v.loop.unwatchFd(watch_);
    ::close(link_[0]);
    ::close(link_[1]);
  }

  /// Sends `code`, waits for its reply or the time-out; a time-out of none
  /// keeps the reply timer's interval in force.
  bool sendAndWait(const std::string& code, std::optional<int> timeoutMs = std::nullopt) {
    if (timeoutMs) replyTimer.setInterval(*timeoutMs);
    pending_ = code;
    replied_ = false;
    replyTimer.setEnabled(true);
    EXPECT_EQ(static_cast<ssize_t>(code.size()), ::write(link_[0], code.data(), code.size()));
    // Inside: frames, other timers' handlers, posted calls.
    v.loop.waitUntil([this] { return replied_ || !replyTimer.enabled(); });
    replyTimer.setEnabled(false);
    return replied_;
  }

  /// The register answers `code` after `ms` of virtual time.
  void registerRepliesAfter(int ms, const std::string& code) {
    auto reply = std::make_shared<Timer>(v.loop, nullptr, ms, true);
    replies_.push_back(reply);
    reply->setHandler([this, code, raw = reply.get()] {
      raw->setEnabled(false);
      EXPECT_EQ(static_cast<ssize_t>(code.size()), ::write(link_[1], code.data(), code.size()));
    });
  }

  void onFrame() {
    char buffer[64];
    ssize_t n = ::read(link_[0], buffer, sizeof buffer);
    if (n <= 0) return;
    if (std::string(buffer, n) == pending_ && !replied_) {
      replied_ = true;
      replyTimer.setEnabled(false);
    }
  }

  VirtualLoop v;
  Timer replyTimer{v.loop, [this] { replyTimer.setEnabled(false); }, 8000};

 private:
  int link_[2] = {-1, -1};
  WatchId watch_ = 0;
  std::string pending_;
  bool replied_ = false;
  std::vector<std::shared_ptr<Timer>> replies_;
};

TEST_F(SendAndWaitTest, ReplyAlreadyThereEndsTheWaitAtOnce) {
  registerRepliesAfter(1, "1033");
  v.clock.advance(1);  // the reply is in the socket before the wait
  v.loop.doEvents();
  EXPECT_TRUE(sendAndWait("1033"));
  EXPECT_EQ(1, v.now());
}

TEST_F(SendAndWaitTest, ReplyAfterThreeSecondsEndsTheWaitThen) {
  registerRepliesAfter(3000, "1033");
  EXPECT_TRUE(sendAndWait("1033"));
  EXPECT_EQ(3000, v.now());
  EXPECT_FALSE(replyTimer.enabled());
}

TEST_F(SendAndWaitTest, PostedReplyEndsTheWait) {
  bool flag = false;
  Timer sender(v.loop, nullptr, 1500, true);
  sender.setHandler([&] {
    sender.setEnabled(false);
    v.loop.post([&] { flag = true; });
  });
  replyTimer.setEnabled(true);
  v.loop.waitUntil([&] { return flag || !replyTimer.enabled(); });
  EXPECT_TRUE(flag);
  EXPECT_EQ(1500, v.now());
}

TEST_F(SendAndWaitTest, NoReplyTimesOutAfter8000WithHandlersRunningInside) {
  auto realStart = steady_clock::now();
  int polls = 0;
  Timer poll(v.loop, nullptr, 3000, true);
  poll.setHandler([&] {
    ++polls;
    EXPECT_EQ(1, v.loop.waitDepth());
  });
  registerRepliesAfter(5000, "9999");  // another code: does not end the wait
  EXPECT_FALSE(sendAndWait("1033"));
  EXPECT_EQ(8000, v.now());
  EXPECT_EQ(2, polls);  // at 3000 and 6000
  EXPECT_EQ(0, v.loop.waitDepth());
  EXPECT_LT(realSecondsSince(realStart), 4.0);  // 8 s or more if the clock were real
}

TEST_F(SendAndWaitTest, OmittedTimeOutKeepsTheLastOne) {
  EXPECT_FALSE(sendAndWait("1", 4500));
  EXPECT_FALSE(sendAndWait("2"));
  EXPECT_EQ(9000, v.now());
}

TEST_F(SendAndWaitTest, SixteenMinuteWaitTakesNoRealTime) {
  // A long wait counted by its own timer: 15 ticks left, ends at the 16th.
  auto realStart = steady_clock::now();
  int left = 15;
  Timer longWait(v.loop, nullptr, 60000, true);
  longWait.setHandler([&] {
    if (left >= 1) {
      --left;
      return;
    }
    longWait.setEnabled(false);
  });
  v.loop.waitUntil([&] { return !longWait.enabled(); });
  EXPECT_EQ(16 * 60000, v.now());
  EXPECT_LT(realSecondsSince(realStart), 4.0);  // 16 minutes if the clock were real
}

TEST_F(SendAndWaitTest, TimerStaysOnWhileItsLongHandlerRunsAndIsNotReentered) {
  // A retry timer that stays on while its attempt (three 8 s exchanges) runs.
  int attempts = 0;
  bool inside = false;
  bool reentered = false;
  Timer retry(v.loop, nullptr, 20000, true);
  retry.setHandler([&] {
    reentered = reentered || inside;
    inside = true;
    ++attempts;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(sendAndWait("1001", 8000));
    inside = false;
  });
  v.advance(19999);
  EXPECT_EQ(0, attempts);
  v.advance(1);  // starts at 20000, runs until 44000: its tick at 40000 is skipped
  EXPECT_EQ(1, attempts);
  EXPECT_EQ(44000, v.now());
  EXPECT_TRUE(retry.enabled());
  v.advance(60000 - 44000 - 1);
  EXPECT_EQ(1, attempts);
  v.advance(1);
  EXPECT_EQ(2, attempts);
  EXPECT_FALSE(reentered);
}

// ---- Dispatching ----------------------------------------------------------

class Pipe {
 public:
  Pipe() { EXPECT_EQ(0, ::pipe2(fds_, O_CLOEXEC | O_NONBLOCK)); }
  ~Pipe() {
    closeWriter();
    ::close(fds_[0]);
  }
  int reader() const { return fds_[0]; }
  void put(const std::string& text) {
    EXPECT_EQ(static_cast<ssize_t>(text.size()), ::write(fds_[1], text.data(), text.size()));
  }
  std::string take() {
    char buffer[256];
    ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, n) : std::string();
  }
  void closeWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(EventLoop, FdWatcherReadsPausesAndReportsHangup) {
  VirtualLoop v;
  Pipe pipe;
  std::string log;
  WatchId id = v.loop.watchFd(pipe.reader(), kReadable, [&](unsigned events) {
    if (events & kReadable) log += "read:" + pipe.take() + ";";
    if (events & kHangup) {
      log += "hangup;";
      v.loop.unwatchFd(id);  // its own watch, from inside
    }
  });
  pipe.put("a");
  v.loop.doEvents();
  v.loop.changeWatch(id, 0);
  pipe.put("b");
  v.loop.doEvents();  // paused: "b" waits
  EXPECT_EQ("read:a;", log);
  v.loop.changeWatch(id, kReadable);
  pipe.closeWriter();
  v.loop.waitUntil([&] { return log.find("hangup") != std::string::npos; });
  EXPECT_EQ("read:a;read:b;hangup;", log);
  v.loop.changeWatch(id, kReadable);  // gone: nothing happens
  v.loop.unwatchFd(id);
}

TEST(EventLoop, DoEventsRunsWhatIsDueOnceWithoutBlocking) {
  VirtualLoop v;
  std::string log;
  v.loop.post([&] {
    log += "p1;";
    v.loop.post([&] { log += "p3;"; });  // posted during the pass: next pass
  });
  v.loop.post([&] { log += "p2;"; });
  Timer due(
      v.loop, [&] { log += "t;"; }, 100, true);
  Timer later(
      v.loop, [&] { log += "late;"; }, 200, true);
  v.clock.advance(100);
  v.loop.doEvents();
  EXPECT_EQ("p1;p2;t;", log);
  v.loop.doEvents();
  EXPECT_EQ("p1;p2;t;p3;", log);
  EXPECT_EQ(100, v.now());  // doEvents never moves the clock
}

TEST(EventLoop, HandleOneTakesOneItemInOrder) {
  VirtualLoop v;
  Pipe pipe;
  std::string log;
  WatchId id = v.loop.watchFd(pipe.reader(), kReadable, [&](unsigned) { log += pipe.take(); });
  Timer timer(
      v.loop, [&] { log += "t"; }, 100, true);
  v.clock.advance(100);
  pipe.put("f");
  v.loop.post([&] { log += "p"; });
  EXPECT_TRUE(v.loop.handleOne());
  EXPECT_EQ("p", log);
  EXPECT_TRUE(v.loop.handleOne());
  EXPECT_EQ("pf", log);
  EXPECT_TRUE(v.loop.handleOne());
  EXPECT_EQ("pft", log);
  v.loop.wake();
  EXPECT_FALSE(v.loop.handleOne());  // an empty wake-up
  v.loop.unwatchFd(id);
}

TEST(EventLoop, PumpOneNeverWaitsForWhatCannotCome) {
  // Nothing at all: back at once, on either clock, with no time passed.
  VirtualLoop idle;
  idle.ceiling.setEnabled(false);
  EXPECT_FALSE(idle.loop.pumpOne());
  EXPECT_EQ(0, idle.now());
  RealLoop real;
  real.ceiling.setEnabled(false);
  Pipe pipe;
  WatchId paused = real.loop.watchFd(pipe.reader(), 0, [](unsigned) {});
  EXPECT_FALSE(real.loop.pumpOne());
  real.loop.unwatchFd(paused);

  // A posted call is taken first; then it waits for the timer.
  VirtualLoop v;
  v.ceiling.setEnabled(false);
  std::string log;
  Timer timer(v.loop, nullptr, 250, true);
  timer.setHandler([&] {
    timer.setEnabled(false);
    log += "t";
  });
  v.loop.post([&] { log += "p"; });
  EXPECT_TRUE(v.loop.pumpOne());
  EXPECT_EQ("p", log);
  EXPECT_EQ(0, v.now());
  EXPECT_TRUE(v.loop.pumpOne());
  EXPECT_EQ("pt", log);
  EXPECT_EQ(250, v.now());
  EXPECT_FALSE(v.loop.pumpOne());

  // Outside work (a worker that will post) is waited for.
  v.loop.beginOutsideWork();
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    v.loop.post([&] { log += "w"; });
    v.loop.endOutsideWork();
  });
  while (log.size() < 3) v.loop.pumpOne();
  worker.join();
  EXPECT_EQ("ptw", log);
}

TEST(EventLoop, PumpOneEndsItsTurnOnAWakeUpThatCameBeforeIt) {
  // A worker wakes the pump and waits for the turn to end; the wake-up can
  // land before the pump looks. Lost, the pump would sleep until the next
  // post, which here only a watchdog sends.
  VirtualLoop v;
  v.ceiling.setEnabled(false);
  v.loop.beginOutsideWork();
  v.loop.wake();
  std::mutex mutex;
  std::condition_variable changed;
  bool returned = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(2), [&] { return returned; }))
      v.loop.post([] {});
  });
  bool handled = v.loop.pumpOne();
  {
    std::lock_guard<std::mutex> lock(mutex);
    returned = true;
  }
  changed.notify_all();
  watchdog.join();
  EXPECT_FALSE(handled) << "the turn ended only on the watchdog's post";
  v.loop.endOutsideWork();
  v.loop.doEvents();
}

TEST(EventLoop, SleepDispatchesNothing) {
  VirtualLoop v;
  int posts = 0, ticks = 0;
  v.loop.post([&] { ++posts; });
  Timer timer(
      v.loop, [&] { ++ticks; }, 100, true);
  v.loop.sleep(550);
  EXPECT_EQ(550, v.now());
  EXPECT_EQ(0, posts);
  EXPECT_EQ(0, ticks);
  v.loop.doEvents();
  EXPECT_EQ(1, posts);
  EXPECT_EQ(1, ticks);

  RealLoop r;
  auto start = steady_clock::now();
  r.loop.sleep(20);
  EXPECT_GE(realSecondsSince(start), 0.019);
}

TEST(EventLoop, VirtualWaitWithNothingToWaitForThrows) {
  VirtualClock clock;
  EventLoop loop(clock);
  EXPECT_THROW(loop.waitUntil([] { return false; }), std::logic_error);
  EXPECT_EQ(0, loop.waitDepth());
  Timer off(
      loop, [] {}, 100, false);
  Timer zero(
      loop, [] {}, 0, true);
  EXPECT_THROW(loop.waitUntil([] { return false; }), std::logic_error);
  EXPECT_NO_THROW(loop.waitUntil([] { return true; }));  // done at once: no wait
}

TEST(EventLoop, OutsideWorkHoldsVirtualTime) {
  // A worker answers in real time; the virtual 8 s time-out must not jump
  // ahead of it.
  VirtualLoop v;
  bool answered = false;
  Timer timeout(v.loop, nullptr, 8000, true);
  timeout.setHandler([&] { timeout.setEnabled(false); });
  v.loop.beginOutsideWork();
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    v.loop.post([&] { answered = true; });
    v.loop.endOutsideWork();
  });
  v.loop.waitUntil([&] { return answered || !timeout.enabled(); });
  worker.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(0, v.now());
}

TEST(EventLoop, DeferredCallRunsAfterTheWaitEnds) {
  VirtualLoop v;
  std::string log;
  v.loop.deferUntilWaitEnds([&] { log += "outside;"; });  // no wait: posted
  Timer handler(v.loop, nullptr, 100, true);
  handler.setHandler([&] {
    handler.setEnabled(false);
    log += "handler;";
    v.loop.deferUntilWaitEnds([&] { log += "deferred;"; });
  });
  v.advance(1000);
  log += "wait ended;";
  v.loop.doEvents();
  EXPECT_EQ("outside;handler;wait ended;deferred;", log);
}

TEST(EventLoop, BeforeWaitingCallsRunOnceWhenTheLoopRunsOutOfWork) {
  VirtualLoop v;
  std::string log;
  v.loop.beforeWaiting([&] {
    log += "first@" + std::to_string(v.now()) + ";";
    v.loop.beforeWaiting([&] { log += "given inside@" + std::to_string(v.now()) + ";"; });
  });
  v.loop.beforeWaiting([&] { log += "second;"; });
  v.loop.post([&] { log += "posted;"; });
  v.loop.doEvents();  // does not wait: keeps them
  EXPECT_EQ("posted;", log);

  Timer tick(v.loop, nullptr, 100, true);
  tick.setHandler([&] {
    log += "tick@" + std::to_string(v.now()) + ";";
    if (v.now() == 200) tick.setEnabled(false);
  });
  v.loop.waitUntil([&] { return !tick.enabled(); });
  // Before the clock moves to the first tick, the one given inside too; then
  // nothing is kept for the second.
  EXPECT_EQ("posted;first@0;second;given inside@0;tick@100;tick@200;", log);
}

TEST(EventLoop, HandlerExceptionLeavesTheWait) {
  VirtualLoop v;
  Timer thrower(
      v.loop, [] { throw std::runtime_error("boom"); }, 100, true);
  EXPECT_THROW(v.advance(1000), std::runtime_error);
  EXPECT_EQ(0, v.loop.waitDepth());
  EXPECT_FALSE(thrower.running());
}

// Real time: an idle wait sleeps in poll() until its timer is due.
TEST(EventLoop, IdleRealTimeWaitDoesNotSpin) {
  RealLoop r;
  bool fired = false;
  // The clock starts before the timer: it is due 2 s after it is armed.
  auto start = steady_clock::now();
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  Timer timer(
      r.loop, [&] { fired = true; }, 2000, true);
  r.waitUntil([&] { return fired; });
  double wall = realSecondsSince(start);
  ::getrusage(RUSAGE_SELF, &after);
  auto seconds = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
  double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
               seconds(before.ru_stime);
  // Loose bounds: a busy machine wakes the loop late and charges it some
  // scheduling, but a wait that spins burns the whole wait.
  EXPECT_GE(wall, 1.99);
  EXPECT_LT(wall, 6.0);
  EXPECT_LT(cpu, 0.15 * wall) << "cpu " << cpu << " s in " << wall << " s";
}

TEST(Clock, VirtualClockMovesOnlyForwardAndOnlyWhenTold) {
  VirtualClock clock;
  auto wall = clock.wallNow();
  clock.advance(1500);
  clock.advance(-100);
  EXPECT_EQ(1500, clock.nowMs());
  EXPECT_EQ(wall + std::chrono::milliseconds(1500), clock.wallNow());
  clock.advance((std::int64_t{1} << 32) - 1500 + 7);
  EXPECT_EQ(7u, clock.tickCount());  // the 32-bit tick count wraps
}

TEST(Clock, RealClockIsMonotonicAndIgnoresAdvance) {
  RealClock clock;
  std::int64_t first = clock.nowMs();
  clock.advance(1000000);
  EXPECT_LT(clock.nowMs() - first, 1000);
  EXPECT_GE(clock.nowMs(), first);
  EXPECT_FALSE(clock.isVirtual());
}

}  // namespace
}  // namespace platform::loop
