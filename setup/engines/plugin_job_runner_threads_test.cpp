/*
 * Runs a plug-in library through the runner twenty times while a timer on the same event loop
 * reads the progress text, so main-thread reads can meet writes from the plug-in's threads. Each
 * round checks both the returned variable set and the progress.
 */
#include "setup/engines/plugin_job_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/job_protocol.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

class PluginJobRunnerTest : public ::testing::Test {
 protected:
  PluginJobRunnerTest() {
    machine.mkdir("drive_c/Setup");
    // Stored as Setup/Plug.dll but asked for as setup\plug.dll, so the path mapping has to ignore
    // case.
    std::filesystem::copy_file(PLUGIN_WELL_BEHAVED, machine.root() + "/drive_c/Setup/Plug.dll");
  }

  platform::winpath::TempMachine machine;
  platform::loop::RealClock clock;
  // Declaration order matters from here: the pump takes the loop and variables, the protocol takes
  // the pump, and the runner takes the protocol.
  platform::loop::EventLoop loop{clock};
  ScriptVariables variables;
  LoopJobPump pump{loop, variables};
  JobProtocol protocol{loop, variables, pump};
  RegistryViewMask viewMask;
  Wow64 wow64{platform::machine::OsFacts{}, viewMask};
  PluginJobRunner runner{protocol, machine.fs(), wow64};
};

TEST_F(PluginJobRunnerTest, APluginOnAWindowsPathRunsOnItsThreadWhileAPageReadsItsProgress) {
  variables.SetVariable("KEEP", "kept", "test");
  // A page's timer on the main thread reads the progress the plug-in's
  // threads write, as the progress pump does while the job runs.
  std::string seen;
  platform::loop::Timer page(loop, nullptr, 1, true);
  page.setHandler([&] { seen = variables.GetVariable(kVarJobProgressText); });

  for (int round = 0; round < 20; ++round) {
    std::string result = runner.RunPlugin({.library = "c:\\setup\\plug.dll",
                                           .variables = variables.GetAllVariables(),
                                           .parameter = "ADDED=new;PROGRESS;THREAD",
                                           .window = 0,
                                           .redirectionOff = true});
    // The result is parsed into a fresh set, so ADDED and KEEP are shown to come from the returned
    // text and not from the variables passed in.
    ScriptVariables after;
    after.SetAllVariables(result);
    ASSERT_EQ("new", after.GetVariable("ADDED")) << "round " << round;
    EXPECT_EQ("kept", after.GetVariable("KEEP"));
    // Progress arrives by the other path, written into the shared variables during the run.
    EXPECT_EQ("75", variables.GetVariable(kVarJobProgress));
    EXPECT_EQ("Threaded", variables.GetVariable(kVarJobProgressText));
  }
}

}  // namespace
}  // namespace setup
