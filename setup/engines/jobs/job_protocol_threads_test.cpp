/*
 * Runs jobs of several kinds through a JobProtocol on virtual time and checks what a finished,
 * throwing, cancelled or abandoned job leaves behind. The test thread runs the loop inside
 * protocol.run() while the body works on another thread, so the two meet through Gate or through
 * step(), which lets the body drive the clock one loop turn at a time. Bodies capture locals of
 * the test by reference, so a test that abandons a job has to see bodyLeft() before those locals
 * go.
 */
#include "setup/engines/jobs/job_protocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/loop/loop_test_util.h"
#include "setup/engines/jobs/counting_job_pump_test_util.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/variable_manager.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

using platform::loop::eventually;
using platform::loop::JobStopped;

/// A door a job body waits at until the test opens it.
class Gate {
 public:
  // The door never closes again, so an open() that comes before pass() is not lost: the waiter
  // tests open_ under the lock and goes straight through.
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Lets each test supply its body as a function. The body gets the job itself, so that it can
// report, check for abandonment and fill in outputs, which the using-declaration makes reachable
// from the tests.
class TestJob : public EngineJob {
 public:
  TestJob(JobProtocol& protocol, JobKindId kind, std::function<void(TestJob&)> body)
      : EngineJob(protocol, kind), body_(std::move(body)) {}
  using EngineJob::outputs;

 protected:
  void work() override { body_(*this); }

 private:
  std::function<void(TestJob&)> body_;
};

/// Records the wake-ups in the order they come.
class RecordingWakeUps : public JobWakeUpSink {
 public:
  void wakeApplication() override { add("application"); }
  void wakePage(PageWindow page) override { add("page " + std::to_string(page)); }
  // Empties the record as it hands it over, so a test that runs several jobs compares only the
  // wake-ups since the last call.
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(seen_, {});
  }

 private:
  // Both wake-ups end here under the lock that taken() uses, so they may come from another thread
  // than the one that reads them.
  void add(std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(std::move(what));
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

class JobProtocolTest : public ::testing::Test {
 protected:
  // The sink is a member declared before the protocol. Members are destroyed in reverse order, so
  // the protocol goes first, while the sink, pump, variables and loop it was given still exist.
  JobProtocolTest() { protocol.setWakeUpSink(&wakeUps); }

  std::shared_ptr<TestJob> job(JobKindId kind, std::function<void(TestJob&)> body) {
    return std::make_shared<TestJob>(protocol, kind, std::move(body));
  }
  // The tests call this before the run starts, so the cancel already stands when the first turn of
  // the wait looks for it.
  void cancel() { variables.SetVariable(kVarIsCancelled, "TRUE", "test"); }

  /// From a job body: lets `ms` of virtual time pass (reporting first when
  /// asked), wakes the waiting loop and returns once the wait has finished
  /// that turn and started the next one. Ends the body when the job is
  /// abandoned meanwhile.
  void step(TestJob& self, int ms, bool report) {
    // The first step must find the starter inside its wait already, so that
    // its wake-up is taken by a turn that has yet to end.
    while (pump.entered.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    // The clock moves before the wake-up, so the turn that follows already sees the new time and
    // any timer that has come due.
    clock.advance(ms);
    if (report) self.ReportWorkerProgress("working", 0, 0, -1);
    // The count has to be read before the wake-up. Read afterwards, it could already include the
    // new wait, and the loop below would wait for one more that nobody causes.
    int seen = pump.entered.load();
    loop.wake();
    while (pump.entered.load() == seen) {
      // Once the job is abandoned its wait may never be entered again, so the count alone could
      // keep the body here for good. This call throws JobStopped instead.
      self.checkAbandoned();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }

  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  ScriptVariables variables;
  CountingJobPump pump{loop, variables};
  RecordingWakeUps wakeUps;
  JobProtocol protocol{loop, variables, pump};
};

TEST_F(JobProtocolTest, AFinishedJobHandsItsOutputsOverAndWakesTheKindsWindows) {
  for (const JobKindInfo& kind : jobKinds()) {
    SCOPED_TRACE(std::string(kind.className));
    // Starts as true, so the later check for false also proves that the body ran and stored its
    // answer.
    std::atomic<bool> onLoopThread{true};
    auto j = job(kind.id, [&](TestJob& self) {
      onLoopThread = loop.onLoopThread();
      self.outputs.success = true;
      self.outputs.resultCode = 7;
    });
    JobOutputs out = protocol.run(j, 42);
    EXPECT_FALSE(onLoopThread);
    EXPECT_TRUE(out.success);
    EXPECT_EQ(7, out.resultCode);
    EXPECT_TRUE(protocol.finished(kind.id));
    EXPECT_EQ(j, protocol.current(kind.id));
    // Builds the expected order from the kind's own rule: PageThenApplication gives "page 42" and
    // then "application", None gives an empty list, and the remaining rules give "application"
    // alone.
    std::vector<std::string> expected;
    if (kind.wakeUp == WakeUp::PageThenApplication) expected.push_back("page 42");
    if (kind.wakeUp != WakeUp::None) expected.push_back("application");
    EXPECT_EQ(expected, wakeUps.taken());
  }
  EXPECT_EQ("TRUE", variables.GetVariable(kVarJobFinished));
}

// Each body claims success before it throws, so the expected false and -1 can only come from the
// protocol replacing the outputs. The thrown int carries no message, hence "unknown error" for
// that case.
TEST_F(JobProtocolTest, AJobThatThrowsStillFinishesWithItsFailureOutputs) {
  struct Case {
    JobKindId kind;
    std::function<void()> fault;
    const char* errorText;
  };
  const Case cases[] = {
      {JobKindId::Native, [] { throw std::runtime_error("disk full"); }, "disk full"},
      {JobKindId::GrabMedia, [] { throw 42; }, "unknown error"},
      // The installer job has no kill timer: without its finish its wait
      // would never end.
      {JobKindId::WindowsInstaller, [] { throw std::logic_error("no package"); }, "no package"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(jobKindInfo(c.kind).className));
    auto j = job(c.kind, [&](TestJob& self) {
      self.outputs.success = true;
      c.fault();
    });
    JobOutputs out = protocol.run(j);
    EXPECT_FALSE(out.success);
    EXPECT_EQ(-1, out.resultCode);
    EXPECT_EQ(c.errorText, out.errorText);
    EXPECT_TRUE(protocol.finished(c.kind));
    EXPECT_FALSE(j->abandoned());
  }
}

// The cancel is set before the run and the body moves the clock by 20000 ms itself, without
// step(). Neither may arm the kill timer or ask the job to terminate while a silent run waits.
TEST_F(JobProtocolTest, SilentRunWaitsForTheJobAndArmsNoTimerBeforeItEnds) {
  variables.setSilentMode(true);
  cancel();
  std::atomic<bool> terminateSeen{false};
  auto j = job(JobKindId::Native, [&](TestJob& self) {
    clock.advance(20000);  // far beyond a kill period
    terminateSeen = self.terminateRequested();
    self.outputs.success = true;
  });
  JobOutputs out = protocol.run(j);
  EXPECT_TRUE(out.success);
  EXPECT_FALSE(j->abandoned());
  EXPECT_FALSE(terminateSeen) << "the cancel is looked at only after the job ended";
  EXPECT_FALSE(protocol.killTimer(JobKindId::Native)->enabled());
}

// A job of this kind is given up when a whole timer period passes without a report. Because step()
// holds the clock until the loop has finished its turn, the moment of abandonment can be compared
// exactly: the arming time plus one interval.
TEST_F(JobProtocolTest, CompareRuleAbandonsASilentJobOnePeriodAfterTheCancel) {
  cancel();
  std::int64_t armedAt = -1;
  std::atomic<bool> reportedLate{false};
  auto j = job(JobKindId::Native, [&](TestJob& self) {
    step(self, 1000, true);  // the first turn sees the cancel and arms the timer
    armedAt = clock.nowMs();
    try {
      // The loop has no end of its own. It is left by the JobStopped that step() throws once the
      // kill timer has abandoned the job.
      for (;;) step(self, 1000, false);  // stays silent
    } catch (const JobStopped&) {
    }
    // The body outlives its abandonment on purpose and tries one more report. That call has to
    // throw, so the next line is not reached and the text "late" does not get into the variables.
    try {
      self.ReportWorkerProgress("late", 0, 10, 5);
      reportedLate = true;
    } catch (const JobStopped&) {
    }
  });
  JobOutputs out = protocol.run(j);
  EXPECT_TRUE(j->abandoned());
  EXPECT_EQ(armedAt + kKillTimerIntervalMs, clock.nowMs());
  EXPECT_FALSE(out.success) << "a killed job keeps the outputs it started with";
  // run() returns as soon as the job is abandoned, while its thread may still be busy. Waiting
  // here lets the late report happen before it is checked and keeps the captured locals alive
  // until the body is done with them.
  ASSERT_TRUE(eventually([&] { return j->bodyLeft(); }));
  EXPECT_FALSE(reportedLate);
  EXPECT_NE("late", variables.GetVariable(kVarJobProgressText));
  EXPECT_TRUE(wakeUps.taken().empty()) << "an abandoned job wakes nobody";
}

// Each report carries the same text and numbers, so it is the act of reporting, not a changed
// value, that has to keep the job alive from one tick to the next.
TEST_F(JobProtocolTest, CompareRuleLetsAJobThatReportsBetweenEveryTwoTurnsRunToItsEnd) {
  cancel();
  std::atomic<bool> terminateSeen{false};
  auto j = job(JobKindId::FindAllFiles, [&](TestJob& self) {
    for (int i = 0; i < 20; ++i) step(self, 1000, true);  // four kill periods
    terminateSeen = self.terminateRequested();
    self.outputs.success = true;
  });
  JobOutputs out = protocol.run(j);
  EXPECT_FALSE(j->abandoned());
  EXPECT_TRUE(out.success);
  EXPECT_TRUE(terminateSeen) << "the cancel asked the job to terminate";
  EXPECT_FALSE(protocol.killTimer(JobKindId::FindAllFiles)->enabled());
}

// The body reports on every step, which would save a job under the compare rule. Here it must not
// help: the first tick after arming ends the wait, and the result code is the one for a cancelled
// run.
TEST_F(JobProtocolTest, ImmediateRuleAbandonsAtTheFirstTickWhatEverTheJobReports) {
  cancel();
  std::int64_t armedAt = -1;
  auto j = job(JobKindId::RunApp, [&](TestJob& self) {
    step(self, 1000, true);
    armedAt = clock.nowMs();
    for (;;) step(self, 1000, true);
  });
  JobOutputs out = protocol.run(j);
  EXPECT_TRUE(j->abandoned());
  EXPECT_EQ(armedAt + kKillTimerIntervalMs, clock.nowMs());
  EXPECT_EQ(kCancelledExitCode, out.resultCode);
  ASSERT_TRUE(eventually([&] { return j->bodyLeft(); }));  // it still uses the bench
}

// One step of 1000 ms lets the wait see the cancel, then the body ends before the first tick. The
// job is therefore not abandoned, yet its own exit code 0 still has to give way to the cancelled
// code.
TEST_F(JobProtocolTest, ACancelledProgramRunEndsWithMinus314AlsoWhenTheProgramEndedFirst) {
  cancel();
  auto j = job(JobKindId::RunAs, [&](TestJob& self) {
    step(self, 1000, true);
    self.outputs.success = true;
    self.outputs.resultCode = 0;  // the program's own exit code
  });
  JobOutputs out = protocol.run(j);
  EXPECT_FALSE(j->abandoned());
  EXPECT_EQ(kCancelledExitCode, out.resultCode);
}

TEST_F(JobProtocolTest, AJobEndingBeforeTheFirstTickLeavesTheTimerOff) {
  cancel();
  auto j = job(JobKindId::CopyMedia, [&](TestJob& self) {
    step(self, 1000, false);  // arms the timer
    self.outputs.success = true;
  });
  JobOutputs out = protocol.run(j);
  EXPECT_TRUE(out.success);
  EXPECT_FALSE(protocol.killTimer(JobKindId::CopyMedia)->enabled());
  // Runs the loop for three more periods after the job has ended. A timer left on would tick in
  // that time and could abandon a job that is already finished.
  platform::loop::runFor(loop, 3 * kKillTimerIntervalMs);
  EXPECT_FALSE(j->abandoned());
  EXPECT_TRUE(protocol.finished(JobKindId::CopyMedia));
}

// This kind has no kill timer, so the request to terminate is all it gets. The body steps until it
// sees the request, then lets three periods pass in one step to show that nothing ends the wait
// before it returns.
TEST_F(JobProtocolTest, TheInstallerJobIsOnlyAskedToTerminateAndEndsByItself) {
  cancel();
  EXPECT_EQ(nullptr, protocol.killTimer(JobKindId::WindowsInstaller));
  auto j = job(JobKindId::WindowsInstaller, [&](TestJob& self) {
    while (!self.terminateRequested()) step(self, 1000, false);
    step(self, 3 * kKillTimerIntervalMs, false);  // no timer ends it meanwhile
    self.outputs.errorText = "cancelled by the user";
  });
  JobOutputs out = protocol.run(j);
  EXPECT_FALSE(j->abandoned());
  EXPECT_EQ("cancelled by the user", out.errorText);
  EXPECT_EQ("TRUE", variables.GetVariable(kVarJobFinished));
}

// Gates fix the order: the body takes the store lock and opens inside, the test abandons the job
// while the lock is held, and only then does release let the body go on. Abandoning must not wait
// for the body, or the test would hang, as release is opened afterwards.
TEST_F(JobProtocolTest, AJobAbandonedWhileItHoldsTheStoreLockLeavesTheStoreUsable) {
  Gate inside, release;
  std::atomic<bool> reportedLate{false};
  auto j = job(JobKindId::Native, [&](TestJob& self) {
    {
      LockedTable locked(variables.store(), true);
      locked->Put("HELD", "by the job");
      inside.open();
      release.pass();
    }
    self.ReportWorkerProgress("late", 0, 2, 1);
    reportedLate = true;
  });
  protocol.start(j);
  inside.pass();
  protocol.abandonJob(JobKindId::Native);  // what the kill timer ends with
  EXPECT_TRUE(protocol.finished(JobKindId::Native));
  EXPECT_TRUE(j->abandoned());
  release.open();
  // The body may still hold the lock at this point. The write goes through once the body leaves
  // its inner block, and the value it had put there earlier stays.
  variables.SetVariable("AFTER", "1", "test");  // waits for the job to leave the lock, if at all
  EXPECT_EQ("1", variables.GetVariable("AFTER"));
  EXPECT_EQ("by the job", variables.GetVariable("HELD"));
  ASSERT_TRUE(eventually([&] { return j->bodyLeft(); }));
  EXPECT_FALSE(reportedLate);
  EXPECT_EQ("", variables.GetVariable(kVarJobProgressText));

  auto next = job(JobKindId::Native, [](TestJob& self) { self.outputs.success = true; });
  EXPECT_TRUE(protocol.run(next).success);
}

// The short bound of 20 ms makes the refusal come quickly while the hung body sits at its gate.
// The wait counts per kind, so a Script job runs meanwhile. After release the bound is raised, so
// that a slow thread switch cannot turn the last run into another refusal.
TEST_F(JobProtocolTest, TheNextNativeJobWaitsForAnAbandonedOneToLeaveAndRefusesToStartWithoutIt) {
  protocol.setLeaveBound(std::chrono::milliseconds(20));
  Gate inside, release;
  auto hung = job(JobKindId::Native, [&](TestJob&) {
    inside.open();
    release.pass();
  });
  protocol.start(hung);
  inside.pass();
  protocol.abandonJob(JobKindId::Native);

  auto refused = job(JobKindId::Native, [](TestJob& self) { self.outputs.success = true; });
  JobOutputs out = protocol.run(refused);
  EXPECT_FALSE(out.success);
  EXPECT_EQ(kPreviousJobStillRunning, out.errorText);

  // Another kind's job is not held up.
  auto other = job(JobKindId::Script, [](TestJob& self) { self.outputs.success = true; });
  EXPECT_TRUE(protocol.run(other).success);

  release.open();
  protocol.setLeaveBound(std::chrono::milliseconds(30000));
  auto next = job(JobKindId::Native, [](TestJob& self) { self.outputs.success = true; });
  EXPECT_TRUE(protocol.run(next).success);
  EXPECT_TRUE(hung->bodyLeft());
}

// Builds its own objects instead of using the fixture, because the protocol has to be destroyed in
// the middle of the test while the loop, the variables and the job live on.
TEST(JobProtocolEnd, AWaitLeftByAnErrorLeavesNoJobTouchingTheProtocol) {
  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  ScriptVariables variables;
  LoopJobPump pump{loop, variables};
  Gate release;
  std::shared_ptr<TestJob> j;
  {
    JobProtocol protocol{loop, variables, pump};
    j = std::make_shared<TestJob>(protocol, JobKindId::GrabMedia, [&](TestJob& self) {
      release.pass();
      self.ReportWorkerProgress("after the end", 0, 1, 1);
    });
    platform::loop::Timer failing(
        loop, [] { throw std::runtime_error("handler failed"); }, 100, true);
    // Posted to the loop, so the clock moves only once run() is turning it. The timer then comes
    // due during the wait, and its exception leaves through run() while the body is still at the
    // gate.
    loop.post([&] { clock.advance(100); });
    EXPECT_THROW(protocol.run(j), std::runtime_error);
    EXPECT_FALSE(j->bodyLeft()) << "the job still runs when its wait is left";
  }
  EXPECT_TRUE(j->abandoned()) << "the protocol gave it up as it went";
  // The protocol no longer exists when the body goes on, so its report has to stop at the
  // abandoned mark without reaching it.
  release.open();
  ASSERT_TRUE(eventually([&] { return j->bodyLeft(); }));
  EXPECT_EQ("", variables.GetVariable(kVarJobProgressText));
}

}  // namespace
}  // namespace setup
