// The native engine's job records its undo entries while the main thread
// waits; an abandoned job's late entry must not reach the lists the main
// thread flushes.
#include <gtest/gtest.h>

#include <future>

#include "platform/loop/loop_test_util.h"
#include "setup/engines/jobs/job_protocol.h"
#include "setup/engines/system/engines_test_util.h"
#include "setup/engines/undo/native_undo_log.h"
#include "setup/interpreter/thread_pump.h"

namespace setup {
namespace {

class RecordingJob : public EngineJob {
 public:
  RecordingJob(JobProtocol& protocol, NativeUndoLog& log, std::shared_future<void> go)
      : EngineJob(protocol, JobKindId::Native), log_(log), go_(std::move(go)) {}
  std::atomic<bool> recordedFirst{false};
  std::atomic<bool> stopped{false};

 protected:
  void work() override {
    log_.RecordNativeUndo("Create File", "C:\\first", this);
    recordedFirst = true;
    go_.wait();
    try {
      log_.RecordNativeUndo("Create File", "C:\\late", this);
    } catch (const platform::loop::JobStopped&) {
      stopped = true;
      throw;
    }
    outputs.success = true;
  }

 private:
  NativeUndoLog& log_;
  std::shared_future<void> go_;
};

TEST(NativeUndoLogThreads, AnAbandonedJobsLateEntryIsDropped) {
  EngineMachine m;
  NativeUndoLog log{
      m.globals.variables, m.globals.pendingUndo, m.fs(), m.registryHelpers, m.wow64, m.cache};
  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  LoopJobPump pump{loop, m.globals.variables};
  JobProtocol protocol{loop, m.globals.variables, pump};

  // A job that lives: both entries.
  std::promise<void> open;
  open.set_value();
  auto live = std::make_shared<RecordingJob>(protocol, log, open.get_future().share());
  EXPECT_TRUE(protocol.run(live).success);
  EXPECT_EQ(2u, m.globals.pendingUndo.inverseNames.size());
  m.globals.pendingUndo = {};

  // A job given up between its two entries keeps only the first.
  std::promise<void> gate;
  auto hung = std::make_shared<RecordingJob>(protocol, log, gate.get_future().share());
  protocol.start(hung);
  ASSERT_TRUE(platform::loop::eventually([&] { return hung->recordedFirst.load(); }));
  protocol.abandonJob(JobKindId::Native);
  gate.set_value();
  ASSERT_TRUE(platform::loop::eventually([&] { return hung->bodyLeft(); }));
  EXPECT_TRUE(hung->stopped);
  EXPECT_EQ(std::vector<std::string>{"C:\\first"}, m.globals.pendingUndo.data.lines());
}

}  // namespace
}  // namespace setup
