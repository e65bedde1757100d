/*
 * Runs two plug-in libraries, named by build macros, through `TScriptThread` and `JobProtocol` and
 * checks what comes back. The fixture copies its variables into the job as comma text; after the
 * run a test loads the job's result text into a second variable store, while the progress the
 * callback reported is read from the fixture's own store. The cancel tests set the cancel variable
 * before the run and let a second thread wake the waiting loop, so virtual time moves only as far
 * as the test wants.
 */
#include "setup/engines/programs/script_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/loop/event_loop.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

class ScriptThreadTest : public ::testing::Test {
 protected:
  // The variables are turned into text here, so a test must set them before it calls this; later
  // changes do not reach the plug-in.
  std::shared_ptr<TScriptThread> job(const char* library, std::string parameter) {
    return std::make_shared<TScriptThread>(
        protocol, wow64,
        ScriptJobInputs{library, variables.GetAllVariables(), std::move(parameter), 0, false});
  }
  std::string var(std::string_view name) { return variables.GetVariable(name); }
  /// Runs the job while another thread keeps the waiting loop turning, as
  /// the page's timers do in a run, letting `stepMs` of virtual time pass
  /// at each turn.
  JobOutputs runTurning(const std::shared_ptr<TScriptThread>& j, int stepMs) {
    std::atomic<bool> done{false};
    std::thread turner([&] {
      while (!done) {
        clock.advance(stepMs);
        loop.wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    JobOutputs out = protocol.run(j);
    done = true;
    turner.join();
    return out;
  }

  // The order matters: each member is built from references to those above it, and destruction
  // runs the other way.
  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  ScriptVariables variables;
  LoopJobPump pump{loop, variables};
  JobProtocol protocol{loop, variables, pump};
  RegistryViewMask viewMask;
  Wow64 wow64{platform::machine::OsFacts{}, viewMask};
};

TEST_F(ScriptThreadTest, ResultVariablesAndProgressFromTheJobAndFromThePluginsOwnThread) {
  variables.SetVariable("KEEP", "kept", "test");
  auto j = job(PLUGIN_WELL_BEHAVED, "ADDED=new;PROGRESS;THREAD");
  JobOutputs out = protocol.run(j);
  EXPECT_TRUE(out.success);
  ScriptVariables after;
  after.SetAllVariables(j->resultText());
  EXPECT_EQ("new", after.GetVariable("ADDED"));
  EXPECT_EQ("kept", after.GetVariable("KEEP"));
  EXPECT_EQ("75", var(kVarJobProgress));
  EXPECT_EQ("1", var(kVarJobMin));
  EXPECT_EQ("100", var(kVarJobMax));
  EXPECT_EQ("Threaded", var(kVarJobProgressText));
}

TEST_F(ScriptThreadTest, CallbackPositionMinusOneIgnoreAndKolvKeepWhatTheySay) {
  reportWorkerProgress(variables, 1, "Before", 1, 100, 10);
  // Taken after the seeding and right before `job()`, so it equals the text the job passes in.
  std::string passedIn = variables.GetAllVariables();
  auto j = job(PLUGIN_MISBEHAVING, "CALLBACKS");
  JobOutputs out = protocol.run(j);
  EXPECT_FALSE(out.success);
  EXPECT_EQ(passedIn, j->resultText()) << "-1 hands the variables passed in back";
  // (-1,"Only text") the text only; (50,"$IGNORE$") the position only;
  // (20,"$KOLV$") keeps both.
  EXPECT_EQ("Only text", var(kVarJobProgressText));
  // Traced from the seeded 10: -1 leaves 10, 50 is taken, and 20 is refused because of its text,
  // so 50 remains.
  EXPECT_EQ("50", var(kVarJobProgress));
}

TEST_F(ScriptThreadTest, AfterACancelTheCallbackAnswersZero) {
  variables.SetVariable(kVarIsCancelled, "TRUE", "test");
  auto j = job(PLUGIN_WELL_BEHAVED, "UNTILCANCEL");
  // With a step of 0 the virtual clock stands still and the kill timer cannot fire. The plug-in
  // can leave only because its callback answered 0, which is why the job is not abandoned.
  runTurning(j, 0);
  ScriptVariables after;
  after.SetAllVariables(j->resultText());
  EXPECT_EQ("TRUE", after.GetVariable("CANCELSEEN"));
  EXPECT_FALSE(j->abandoned());
}

TEST_F(ScriptThreadTest, ASilentPluginIsGivenUpOneKillPeriodAfterTheCancel) {
  variables.SetVariable(kVarIsCancelled, "TRUE", "test");
  auto j = job(PLUGIN_MISBEHAVING, "SILENT");
  JobOutputs out = runTurning(j, 1000);  // virtual time passes while it sleeps
  EXPECT_TRUE(j->abandoned());
  EXPECT_FALSE(out.success);
  EXPECT_EQ("", j->resultText()) << "a plug-in given up hands nothing over";
  // The abandoned thread may still be inside the plug-in. Waiting up to 200 x 5 ms lets it leave
  // before the fixture's `wow64` and `protocol`, which the job refers to, are destroyed.
  for (int i = 0; i < 200 && !j->bodyLeft(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(j->bodyLeft());
}

}  // namespace
}  // namespace setup
