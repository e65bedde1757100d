#include "setup/wizard/runtime/progress_pump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "setup/engines/jobs/job_protocol.h"
#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

/// A job that reports `steps` positions, as the copy and find jobs do.
class SteppingJob : public EngineJob {
 public:
  SteppingJob(JobProtocol& protocol, int steps)
      : EngineJob(protocol, JobKindId::FindAllFiles), steps_(steps) {}

 protected:
  void work() override {
    for (int i = 1; i <= steps_; ++i)
      ReportWorkerProgress("Step " + std::to_string(i), 0, steps_, i);
    outputs.success = true;
  }

 private:
  const int steps_;
};

/// Each turn of the main thread's wait pumps the job's progress into the
/// page shown, as the page timer does while automatic progress runs.
class PagePump : public JobPump {
 public:
  PagePump(platform::loop::EventLoop& loop, const ScriptVariables& variables, ProgressPump& pump)
      : inner_(loop, variables), pump_(pump) {}
  void PumpOrWaitThread(const RunningJob* job) override {
    pump_.PumpDialogProgress("$KOLV$", true, 0, 0, 0);
    ++turns;
    inner_.PumpOrWaitThread(job);
  }
  int turns = 0;

 private:
  LoopJobPump inner_;
  ProgressPump& pump_;
};

TEST(ProgressPumpThreads, AJobsProgressReachesTheShownPageWhileTheJobWritesIt) {
  WizardBench bench;
  ProgressPump pump{bench.script.variables, bench.runtime};
  bench.putSample("Progress");
  TPoolTemplate& page = bench.preload("0", "Progress");
  std::string clicked;
  bench.runtime.ShowWizardDialog("0", clicked, false);

  PagePump pagePump(bench.forms.loop, bench.script.variables, pump);
  JobProtocol protocol(bench.forms.loop, bench.script.variables, pagePump);
  constexpr int kSteps = 2000;
  for (int round = 0; round < 3; ++round) {
    JobOutputs out = protocol.run(std::make_shared<SteppingJob>(protocol, kSteps));
    EXPECT_TRUE(out.success);
  }
  EXPECT_GT(pagePump.turns, 0);
  pump.PumpDialogProgress("$KOLV$", true, 0, 0, 0);
  auto& bar = dynamic_cast<PageProgressBar&>(*page.find("ProgressBar1"));
  EXPECT_EQ(kSteps, bar.max());
  EXPECT_EQ(kSteps, bar.value());
  EXPECT_EQ("Step 2000", page.find("StaticText1")->caption());
}

}  // namespace
}  // namespace setup::wizard
