#pragma once
// Test helper: the loop's job pump that counts the turns of the wait, so
// that a job body can let exactly a chosen number of turns happen.

#include <atomic>

#include "setup/engines/jobs/job_protocol.h"

namespace setup {

class CountingJobPump : public JobPump {
 public:
  CountingJobPump(platform::loop::EventLoop& loop, const ScriptVariables& variables)
      : inner_(loop, variables) {}
  void PumpOrWaitThread(const RunningJob* job) override {
    ++entered;
    inner_.PumpOrWaitThread(job);
  }
  std::atomic<int> entered{0};

 private:
  LoopJobPump inner_;
};

}  // namespace setup
