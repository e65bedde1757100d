/*
 * Exercises the loop from other threads: posting, synchronized calls with their results and
 * exceptions, and waking a blocked turn. Plain variables are shared without locks because the
 * posted calls touch them on the loop's thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/loop/event_loop.h"
#include "platform/loop/loop_test_util.h"

namespace platform::loop {
namespace {

TEST(CrossThread, PostsFromFourThreadsArriveOnceInOrderPerThread) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2500;
  RealLoop r;
  std::vector<std::vector<int>> seen(kThreads);  // loop thread only
  int received = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // The thread number and counter are copied, as both change before the call runs.
        r.loop.post([&, t, i] {
          seen[t].push_back(i);
          ++received;
        });
      }
    });
  }
  r.waitUntil([&] { return received == kThreads * kPerThread; });
  for (auto& thread : threads) thread.join();
  // A call delivered twice would show here as a size above 2500.
  r.loop.doEvents();  // nothing more may come
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(static_cast<std::size_t>(kPerThread), seen[t].size()) << "thread " << t;
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(i, seen[t][i]) << "thread " << t;
  }
}

TEST(CrossThread, WorkerSynchronizesWhileTheLoopWaitsForIt) {
  // The loop's thread waits for the worker's finished flag; the worker's
  // synchronized calls are served by that very wait, the last sets the flag.
  RealLoop r;
  bool finished = false;  // loop thread only
  std::atomic<bool> ranOnLoopThread{true};
  int answer = 0;
  std::thread worker([&] {
    int value = r.loop.synchronizeResult([&] {
      ranOnLoopThread = ranOnLoopThread && r.loop.onLoopThread();
      return 41;
    });
    try {
      r.loop.synchronize([] { throw std::runtime_error("raised on the loop thread"); });
    } catch (const std::runtime_error&) {
      // Adds 1 to the 41 returned above, so the final 42 proves that both the result and the
      // exception came back.
      ++value;  // rethrown here, on the worker
    }
    r.loop.synchronize([&] {
      ranOnLoopThread = ranOnLoopThread && r.loop.onLoopThread();
      answer = value;
      finished = true;
    });
  });
  r.waitUntil([&] { return finished; });
  worker.join();
  EXPECT_EQ(42, answer);
  EXPECT_TRUE(ranOnLoopThread);
}

TEST(CrossThread, SynchronizeOnTheLoopThreadIsRefused) {
  RealLoop r;
  // Waiting here would block the one thread that could run the call.
  EXPECT_THROW(r.loop.synchronize([] {}), std::logic_error);
}

TEST(CrossThread, WakeFromAnotherThreadEndsABlockedHandleOne) {
  RealLoop r;
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r.loop.wake();
  });
  // False means the turn ended without handling an event. A wake that comes before the loop blocks
  // is not lost: the eventfd stays readable until it is polled.
  EXPECT_FALSE(r.loop.handleOne());
  waker.join();
}

}  // namespace
}  // namespace platform::loop
