#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/loop/event_loop.h"
#include "platform/loop/loop_test_util.h"

namespace platform::loop {
namespace {

/// One rule of the timer, checked at its edge: after `steps`, the next tick
/// is `due` ms away (1 ms before: not fired; at it: fired), or never.
struct TimerRule {
  const char* rule;
  int interval;
  bool enabled;
  std::function<void(VirtualLoop&, Timer&, const int& ticks)> steps;
  std::optional<int> due;
  int handlerWaitsMs = 0;  // the handler runs a nested wait this long
};

const int kLongJumpMs = 3600 * 1000;

const TimerRule kRules[] = {
    {"enabled at creation: one period", 500, true, {}, 500},
    {"enable while enabled keeps the running period", 500, true,
     [](VirtualLoop& v, Timer& t, const int&) {
       v.advance(300);
       t.setEnabled(true);
     },
     200},
    {"off then on starts a full period", 500, true,
     [](VirtualLoop& v, Timer& t, const int&) {
       v.advance(300);
       t.setEnabled(false);
       v.advance(100);
       t.setEnabled(true);
     },
     500},
    {"off: no tick", 500, true,
     [](VirtualLoop& v, Timer& t, const int&) {
       v.advance(300);
       t.setEnabled(false);
     },
     std::nullopt},
    {"new interval restarts a running timer", 500, true,
     [](VirtualLoop& v, Timer& t, const int&) {
       v.advance(300);
       t.setInterval(800);
     },
     800},
    {"the same interval set again restarts it too", 500, true,
     [](VirtualLoop& v, Timer& t, const int&) {
       v.advance(300);
       t.setInterval(500);
     },
     500},
    {"new interval on a disabled timer waits for the enable", 500, false,
     [](VirtualLoop& v, Timer& t, const int&) {
       t.setInterval(800);
       v.advance(1000);
       t.setEnabled(true);
     },
     800},
    {"interval 0 never fires", 0, true, {}, std::nullopt},
    {"interval 0 then an interval: a full period", 0, true,
     [](VirtualLoop& v, Timer& t, const int&) {
       v.advance(1000);
       t.setInterval(300);
     },
     300},
    {"after a tick the next comes a full period later", 100, true,
     [](VirtualLoop& v, Timer&, const int& ticks) {
       v.advance(100);
       EXPECT_EQ(1, ticks);
     },
     100},
    {"missed ticks do not pile up: one tick, then a full period", 100, true,
     [](VirtualLoop& v, Timer&, const int& ticks) {
       v.clock.advance(1050);  // ten periods pass without dispatching
       v.loop.doEvents();
       EXPECT_EQ(1, ticks);
     },
     100},
    {"handler never re-entered; skipped ticks keep the cadence", 100, true,
     [](VirtualLoop& v, Timer&, const int& ticks) {
       v.advance(100);  // ticks at 100, its handler waits until 450
       EXPECT_EQ(1, ticks);
       EXPECT_EQ(450, v.now());
     },
     50, 350},
};

TEST(TimerRules, EachRuleAtItsEdge) {
  for (const TimerRule& r : kRules) {
    SCOPED_TRACE(r.rule);
    VirtualLoop v;
    int ticks = 0;
    bool inHandler = false;
    bool reentered = false;
    Timer timer(v.loop, {}, r.interval, r.enabled);
    timer.setHandler([&] {
      reentered = reentered || inHandler;
      inHandler = true;
      ++ticks;
      EXPECT_TRUE(timer.running());
      if (r.handlerWaitsMs > 0) v.advance(r.handlerWaitsMs);
      inHandler = false;
    });
    if (r.steps) r.steps(v, timer, ticks);
    int before = ticks;
    if (r.due) {
      v.advance(*r.due - 1);
      EXPECT_EQ(before, ticks) << "fired 1 ms early";
      v.advance(1);
      EXPECT_EQ(before + 1, ticks) << "not fired when due";
    } else {
      v.advance(kLongJumpMs);
      EXPECT_EQ(before, ticks);
    }
    EXPECT_FALSE(reentered);
    EXPECT_FALSE(timer.running());
  }
}

TEST(Timer, TimersDueTogetherTickInCreationOrder) {
  VirtualLoop v;
  std::string order;
  Timer a(
      v.loop, [&] { order += 'a'; }, 300, true);
  Timer b(
      v.loop, [&] { order += 'b'; }, 100, false);
  b.setInterval(300);
  b.setEnabled(true);
  Timer c(
      v.loop, [&] { order += 'c'; }, 200, true);
  v.advance(300);
  EXPECT_EQ("cab", order);
}

TEST(Timer, DestroyedInsideItsOwnHandler) {
  VirtualLoop v;
  int ticks = 0;
  auto timer = std::make_unique<Timer>(v.loop, nullptr, 100, true);
  timer->setHandler([&] {
    ++ticks;
    timer.reset();
    ++ticks;  // the running handler outlives its timer
  });
  v.advance(1000);
  EXPECT_EQ(2, ticks);
  EXPECT_EQ(nullptr, timer);
}

TEST(Timer, DestroyedWhileTheLoopHoldsItDueTogether) {
  // doEvents() takes every due timer at once; the first destroys the second.
  VirtualLoop v;
  int secondTicks = 0;
  auto second = std::make_unique<Timer>(
      v.loop, [&] { ++secondTicks; }, 100, true);
  Timer first(
      v.loop, [&] { second.reset(); }, 100, true);
  // Created later but due earlier: first's handler runs first.
  first.setInterval(50);
  v.clock.advance(100);
  v.loop.doEvents();
  EXPECT_EQ(0, secondTicks);
  EXPECT_EQ(nullptr, second);
}

TEST(Timer, NewHandlerInsideTheOldOne) {
  VirtualLoop v;
  std::string calls;
  Timer timer(v.loop, {}, 100, true);
  timer.setHandler([&] {
    calls += "old;";
    timer.setHandler([&] { calls += "new;"; });
    calls += "old again;";  // the running handler is kept alive
  });
  v.advance(200);
  EXPECT_EQ("old;old again;new;", calls);
}

TEST(Timer, SwitchingItselfOffInsideItsHandler) {
  VirtualLoop v;
  int ticks = 0;
  Timer timer(v.loop, {}, 100, true);
  timer.setHandler([&] {
    ++ticks;
    timer.setEnabled(false);
  });
  v.advance(kLongJumpMs);
  EXPECT_EQ(1, ticks);
  EXPECT_FALSE(timer.enabled());
}

// A keep-alive's timer with slack: alone it ticks on time; with the loop
// awake for another timer within its slack, it ticks then, at most half its
// interval early.
TEST(Timer, SlackLetsATickComeWithAnotherWakeOnly) {
  VirtualLoop v;
  std::vector<std::int64_t> ticks;
  Timer keepAlive(
      v.loop, [&] { ticks.push_back(v.now()); }, 1000, true);
  keepAlive.setSlack(300);
  v.advance(2500);
  EXPECT_EQ((std::vector<std::int64_t>{1000, 2000}), ticks);

  ticks.clear();
  Timer poll(
      v.loop, [] {}, 250, true);  // wakes at 2750, 3000, 3250...
  v.advance(3000);
  // Due at 3000: taken at the wake of 2750; then due a period after each
  // tick, taken at the first wake of the poll within 300 ms of that.
  EXPECT_EQ((std::vector<std::int64_t>{2750, 3500, 4250, 5000}), ticks);

  ticks.clear();
  keepAlive.setInterval(400);  // slack held to 200
  keepAlive.setSlack(1000);
  v.advance(1200);
  for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], 200);
  EXPECT_THROW(keepAlive.setSlack(-1), std::invalid_argument);
}

TEST(Timer, NegativeIntervalIsRefused) {
  VirtualLoop v;
  Timer timer(v.loop, {}, 100, true);
  EXPECT_THROW(timer.setInterval(-1), std::invalid_argument);
  EXPECT_EQ(100, timer.interval());
}

}  // namespace
}  // namespace platform::loop
