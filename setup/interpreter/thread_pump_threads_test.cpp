#include "setup/interpreter/thread_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/loop/loop_test_util.h"
#include "setup/variables/script_variables.h"

namespace setup {
namespace {

/// A job whose finish is posted by a worker thread after a while.
class PostedJob : public RunningJob {
 public:
  explicit PostedJob(platform::loop::EventLoop& loop) : loop_(loop) {
    loop_.beginOutsideWork();
    worker_ = std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      loop_.post([this] { finished_ = true; });
      loop_.endOutsideWork();
    });
  }
  ~PostedJob() override { worker_.join(); }
  bool jobFinished() const override { return finished_; }

 private:
  platform::loop::EventLoop& loop_;
  bool finished_ = false;
  std::thread worker_;
};

TEST(PumpOrWaitThread, SilentRunsWaitForTheJobAndNothingElse) {
  platform::loop::VirtualLoop v;
  ScriptVariables vars;
  vars.setSilentMode(true);
  int ticks = 0;
  platform::loop::Timer timer(
      v.loop, [&] { ++ticks; }, 5000, true);
  PumpOrWaitThread(v.loop, vars, nullptr);  // no job: back at once
  EXPECT_EQ(0, v.now());
  PostedJob job(v.loop);
  PumpOrWaitThread(v.loop, vars, &job);
  EXPECT_TRUE(job.jobFinished());
  EXPECT_EQ(0, ticks);  // virtual time stood still while the job ran
}

TEST(PumpOrWaitThread, OtherRunsHandleOneItemAndNeverWaitForNothing) {
  platform::loop::VirtualLoop v;
  v.ceiling.setEnabled(false);
  ScriptVariables vars;
  PumpOrWaitThread(v.loop, vars, nullptr);  // nothing can come: back at once
  EXPECT_EQ(0, v.now());

  int ticks = 0;
  platform::loop::Timer timer(
      v.loop, [&] { ++ticks; }, 1000, true);
  PumpOrWaitThread(v.loop, vars, nullptr);  // waits for the next timer
  EXPECT_EQ(1, ticks);
  EXPECT_EQ(1000, v.now());

  timer.setEnabled(false);
  PostedJob job(v.loop);
  while (!job.jobFinished()) PumpOrWaitThread(v.loop, vars, &job);
  EXPECT_EQ(1000, v.now());
}

}  // namespace
}  // namespace setup
