/*
 * Runs jobs against a loop and checks how they end: by returning, by an exception, by a terminate
 * request or by being abandoned. The fixture's finish function copies what it sees into plain
 * members, which the tests read on the loop's thread once a wait returns. Two ways of waiting
 * matter here: waitFinished dispatches the loop, so finishes and synchronized calls get served,
 * while eventually only polls and leaves them queued. The abandon tests use the second to hold the
 * loop's thread back until the worker has reached a chosen point. The last two tests use a virtual
 * clock and check that it does not move while a job is outstanding.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/loop/job.h"
#include "platform/loop/loop_test_util.h"
#include "platform/machine/test_rounds_test_util.h"

extern char** environ;

namespace platform::loop {
namespace {

/// A loop on the real clock, one job kind, and what the finish routine saw.
class JobTest : public ::testing::Test {
 protected:
  std::shared_ptr<FunctionJob> makeJob(std::function<void(Job&)> body) {
    return std::make_shared<FunctionJob>(r.loop, kind, std::move(body),
                                         [this](JobEnd end, const std::string& error) {
                                           ++finishes;
                                           lastEnd = end;
                                           lastError = error;
                                           finishOnLoopThread = r.loop.onLoopThread();
                                         });
  }
  void waitFinished(const std::shared_ptr<Job>& job) {
    r.waitUntil([&] { return job->finished(); });
  }

  // Declared before the kind and the result members, so it is built first and destroyed last; the
  // finish function that runs from this loop writes to those members.
  RealLoop r;
  JobKind kind{"test"};
  int finishes = 0;
  JobEnd lastEnd = JobEnd::kCompleted;
  std::string lastError;
  bool finishOnLoopThread = false;
};

TEST_F(JobTest, FinishRunsOnTheLoopThread) {
  std::atomic<int> result{0};
  auto job = makeJob([&](Job& self) {
    self.checkpoint();
    EXPECT_TRUE(self.publish([&] { result = 7; }));
  });
  job->start();
  // Holds even if the body has already ended: the finish needs the loop's thread, which has
  // dispatched nothing since start().
  EXPECT_EQ(job, kind.current());
  waitFinished(job);
  EXPECT_EQ(1, finishes);
  EXPECT_EQ(JobEnd::kCompleted, lastEnd);
  EXPECT_TRUE(finishOnLoopThread);
  EXPECT_EQ(7, result);
  EXPECT_EQ(nullptr, kind.current());
}

TEST_F(JobTest, BodyThatThrowsStillFinishesOnTheLoopThread) {
  auto job = makeJob([](Job&) { throw std::runtime_error("disk full"); });
  job->start();
  waitFinished(job);
  EXPECT_EQ(1, finishes);
  EXPECT_EQ(JobEnd::kFailed, lastEnd);
  EXPECT_EQ("disk full", lastError);
  EXPECT_TRUE(finishOnLoopThread);
}

TEST_F(JobTest, TerminateRequestStopsTheBodyAtItsNextCheckpoint) {
  std::atomic<int> chunks{0};
  auto job = makeJob([&](Job& self) {
    // The loop has no exit of its own, so the job can end only by the JobStopped that checkpoint()
    // throws.
    for (;;) {
      self.checkpoint();
      ++chunks;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  job->start();
  // Waits for a first chunk so that the request reaches a body already at work, not one that has
  // yet to begin.
  ASSERT_TRUE(eventually([&] { return chunks > 0; }));
  job->requestTerminate();
  waitFinished(job);
  EXPECT_EQ(JobEnd::kStopped, lastEnd);
  EXPECT_FALSE(job->abandoned());
}

TEST_F(JobTest, OneJobOfAKindAtATime) {
  std::atomic<bool> release{false};
  auto first = makeJob([&](Job&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  first->start();
  auto second = makeJob([](Job&) {});
  // Refused because the first job still holds the kind. The refusal does not use up the second
  // job: the same object starts normally once the first has finished.
  EXPECT_THROW(second->start(), std::logic_error);
  EXPECT_THROW(first->start(), std::logic_error);
  release = true;
  waitFinished(first);
  second->start();
  waitFinished(second);
  EXPECT_EQ(2, finishes);
  // The kind is free and this job was never started, so the missing shared_ptr owner is the one
  // reason left for the throw. The empty functions are never called.
  FunctionJob unowned(r.loop, kind, {}, {});
  EXPECT_THROW(unowned.start(), std::logic_error);
}

TEST_F(JobTest, AbandonedJobsLateWritesAndLateFinishAreDropped) {
  std::atomic<bool> release{false};
  // Starts as true so that the later check for false proves that publish() was reached and refused
  // the write.
  std::atomic<bool> latePublished{true};
  std::atomic<bool> stoppedAtCheckpoint{false};
  // The wait has no checkpoint, so the terminate request set by abandon() goes unnoticed and the
  // body behaves like a hung one until it is released.
  auto hung = makeJob([&](Job& self) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    latePublished = self.publish([] {});
    try {
      self.checkpoint();
    } catch (const JobStopped&) {
      stoppedAtCheckpoint = true;
      throw;
    }
  });
  hung->start();
  // Read after start(), which moves the generation on as well; the difference checked below
  // therefore comes from abandon() alone.
  std::uint64_t generation = kind.generation();
  hung->abandon();
  EXPECT_TRUE(hung->finished());
  EXPECT_TRUE(hung->abandoned());
  EXPECT_TRUE(hung->terminateRequested());
  EXPECT_NE(generation, kind.generation());
  EXPECT_EQ(nullptr, kind.current());

  // The kind is free at once for the next job, which runs normally.
  auto next = makeJob([](Job&) {});
  next->start();
  waitFinished(next);
  EXPECT_EQ(1, finishes);

  release = true;
  // The body refers to locals of this test, so its thread must be done with them before the test
  // returns.
  ASSERT_TRUE(eventually([&] { return hung->threadEnded(); }));
  r.loop.doEvents();
  EXPECT_EQ(1, finishes);  // no late finish
  EXPECT_FALSE(latePublished);
  EXPECT_TRUE(stoppedAtCheckpoint);
}

TEST_F(JobTest, FinishPostedBeforeTheAbandonIsDropped) {
  auto job = makeJob([](Job&) {});
  job->start();
  // The loop's thread is busy elsewhere while the job ends and posts.
  ASSERT_TRUE(eventually([&] { return job->threadEnded(); }));
  // The body has ended but its finish is still waiting to be dispatched, so the job does not count
  // as finished and abandon() still takes effect.
  job->abandon();
  r.loop.doEvents();
  EXPECT_EQ(0, finishes);
}

TEST_F(JobTest, JobSynchronizesWhileTheLoopWaitsForIt) {
  int asked = 0;  // loop thread only
  // Two calls in a row show that a job can synchronize again after an earlier call was served. The
  // counter needs no atomic, as both increments and the final read happen on the loop's thread.
  auto job = makeJob([&](Job& self) {
    self.synchronize([&] { ++asked; });
    self.synchronize([&] { ++asked; });
  });
  job->start();
  waitFinished(job);
  EXPECT_EQ(2, asked);
  EXPECT_EQ(JobEnd::kCompleted, lastEnd);
}

TEST_F(JobTest, AbandonReleasesAJobBlockedInSynchronize) {
  std::atomic<bool> asking{false};
  std::atomic<bool> stopped{false};
  bool ran = false;
  auto job = makeJob([&](Job& self) {
    // Set just before the call, so abandon() may come before or after the call is queued; the body
    // must get JobStopped in both cases.
    asking = true;
    try {
      self.synchronize([&] { ran = true; });
    } catch (const JobStopped&) {
      stopped = true;
      throw;
    }
  });
  job->start();
  // The loop's thread never serves the call: it gives up on the job instead.
  ASSERT_TRUE(eventually([&] { return asking.load(); }));
  job->abandon();
  ASSERT_TRUE(eventually([&] { return job->threadEnded(); }));
  EXPECT_TRUE(stopped);
  r.loop.doEvents();  // the queued call is dropped
  EXPECT_FALSE(ran);
  EXPECT_EQ(0, finishes);
}

TEST_F(JobTest, AbandonKillsTheChildProcess) {
  std::atomic<bool> childStarted{false};
  std::atomic<int> childStatus{0};
  auto job = makeJob([&](Job& self) {
    pid_t pid = 0;
    char sleepPath[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleepPath, seconds, nullptr};
    if (::posix_spawn(&pid, sleepPath, nullptr, nullptr, argv, environ) != 0)
      throw std::runtime_error("cannot start the child");
    // Registered before childStarted is set, so the abandon() that follows finds a pid to kill.
    self.setChildPid(pid);
    childStarted = true;
    childStatus = self.waitChild(pid);
    self.checkpoint();
  });
  job->start();
  ASSERT_TRUE(eventually([&] { return childStarted.load(); }));
  job->abandon();
  ASSERT_TRUE(eventually([&] { return job->threadEnded(); }));
  // The initial status 0 reads as a normal exit, as would a sleep that ran its full 30 seconds, so
  // this passes only if a signal ended the child.
  EXPECT_TRUE(WIFSIGNALED(childStatus.load()));
  EXPECT_EQ(SIGKILL, WTERMSIG(childStatus.load()));
  EXPECT_EQ(0, finishes);
}

TEST(JobVirtualTime, TimeOutDoesNotJumpAheadOfARunningJob) {
  VirtualLoop v;
  JobKind kind("virtual");
  bool finished = false;
  Timer timeout(v.loop, nullptr, 8000, true);
  // Switching the timer off makes the wait below end if the clock does jump, so the test fails on
  // its checks and not by hanging.
  timeout.setHandler([&] { timeout.setEnabled(false); });
  auto job = std::make_shared<FunctionJob>(
      v.loop, kind, [](Job&) { std::this_thread::sleep_for(std::chrono::milliseconds(30)); },
      [&](JobEnd, const std::string&) { finished = true; });
  job->start();
  v.loop.waitUntil([&] { return finished || !timeout.enabled(); });
  EXPECT_TRUE(finished);
  // The body sleeps 30 ms of real time while the clock stays at 0; a loop that took itself for
  // idle would have jumped to the timeout at 8000.
  EXPECT_EQ(0, v.now());
}

TEST(JobVirtualTime, AJobEndingWhileTheLoopLooksForWorkIsServedBeforeAnyJump) {
  // The job posts its finish and ends its outside work while the loop looks
  // for something to do; the window is narrow, so many short jobs show it.
  VirtualLoop v;
  JobKind kind("quick");
  const int rounds = platform::machine::testRounds(5000, 500);
  for (int round = 0; round < rounds; ++round) {
    bool finished = false;
    Timer timeout(v.loop, nullptr, 8000, true);
    timeout.setHandler([&] { timeout.setEnabled(false); });
    auto job = std::make_shared<FunctionJob>(
        v.loop, kind, [](Job&) {}, [&](JobEnd, const std::string&) { finished = true; });
    job->start();
    v.loop.waitUntil([&] { return finished || !timeout.enabled(); });
    ASSERT_TRUE(finished) << "round " << round;
  }
  // Also catches a jump in a round whose finish still arrived, which the check inside the loop
  // would let pass.
  EXPECT_EQ(0, v.now());
}

}  // namespace
}  // namespace platform::loop
