/*
 * Checks the plug-in job runner with real libraries and job threads. The first fixture moves a
 * virtual clock from a helper thread, so that a time-out of seconds passes in little real time,
 * and collects the trace and report lines. The second uses the real clock and a library copied to
 * a Windows path. Between them a plain test checks how the time-out variable is read.
 */
#include "setup/engines/programs/plugin_job_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/jobs/job_protocol.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

class PluginJobRunnerTest : public ::testing::Test {
 protected:
  /// Runs the plug-in while another thread keeps the waiting loop turning,
  /// letting `stepMs` of virtual time pass at each turn.
  std::string runTurning(const std::string& parameter, int stepMs) {
    std::atomic<bool> done{false};
    // RunPlugin blocks this thread until the job is over, so another thread has to move the clock;
    // the wake makes the loop look at its timers against the new time.
    std::thread turner([&] {
      while (!done) {
        clock.advance(stepMs);
        loop.wake();
        // The pause ties virtual time to real time: one step of `stepMs` for about 5 ms, during
        // which the plug-in's thread can get on.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    PluginCall call;
    call.library = PLUGIN_MISBEHAVING;
    call.variables = variables.GetAllVariables();
    call.parameter = parameter;
    call.redirectionOff = false;
    std::string result = runner.RunPlugin(call);
    // Must be set before the join, or the turner would loop for ever.
    done = true;
    turner.join();
    return result;
  }

  // The order of the members matters: the loop, pump, protocol, WOW64 state and runner are built
  // from members declared above them, and are destroyed before those.
  platform::winpath::TempMachine machine;
  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  ScriptVariables variables;
  LoopJobPump pump{loop, variables};
  JobProtocol protocol{loop, variables, pump};
  RegistryViewMask viewMask;
  Wow64 wow64{platform::machine::OsFacts{}, viewMask};
  std::vector<std::string> traced, reported;
  PluginJobRunner runner{protocol, machine.fs(), wow64,
                         [this](std::string_view line) { traced.emplace_back(line); },
                         [this](std::string_view line) { reported.emplace_back(line); }};
};

// Nobody can cancel a silent run: a plug-in that stays silent for the
// time-out is given up, and the library is named.
TEST_F(PluginJobRunnerTest, ASilentRunGivesUpAPluginThatStaysSilent) {
  variables.setSilentMode(true);
  // At 1000 ms a turn the limit of 5 s is reached after about five turns.
  variables.SetVariable(std::string(kPluginTimeoutVariable), "5", "test");
  EXPECT_EQ("", runTurning("SILENT", 1000)) << "a plug-in given up hands nothing over";
  ASSERT_EQ(1u, reported.size());
  EXPECT_EQ(std::string("the plug-in library ") + PLUGIN_MISBEHAVING +
                " did not call back for 5 s and was given up (KOLV_PLUGIN_TIMEOUT sets the "
                "time-out)",
            reported[0]);
  ASSERT_EQ(1u, traced.size());
  EXPECT_NE(std::string::npos, traced[0].find(PLUGIN_MISBEHAVING));
}

// With a user to cancel, the plug-in gets its time; so does a silent run's
// plug-in that ends within the time-out.
TEST_F(PluginJobRunnerTest, APluginThatEndsInTimeIsNotGivenUp) {
  // The time-out variable is not set here, so the default of 600000 ms holds. The run that is not
  // silent may pass it, as no watch is set up for it; the silent one moves 1 ms a turn and would
  // need 600000 turns to get there.
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    variables.setSilentMode(silent);
    // A plug-in that ends by itself hands back the variables it was given, where one given up
    // hands back an empty text.
    EXPECT_EQ(variables.GetAllVariables(), runTurning("SILENT", silent ? 1 : 1000));
    EXPECT_TRUE(reported.empty());
  }
}

TEST(SilentPluginTimeout, TheVariableSetsItInSeconds) {
  struct Case {
    const char* value;
    std::int64_t ms;
  };
  // The empty, zero, negative and non-numeric values fall back to the default; the last row is cut
  // to a year.
  const Case cases[] = {{"", 600000},   {"30", 30000},   {"0", 600000},
                        {"-5", 600000}, {"ten", 600000}, {"99999999999", 365LL * 24 * 3600 * 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ScriptVariables variables;
    variables.SetVariable(std::string(kPluginTimeoutVariable), c.value, "test");
    EXPECT_EQ(c.ms, silentPluginTimeoutMs(variables));
  }
}

class PluginJobRunnerOnItsThreadTest : public ::testing::Test {
 protected:
  PluginJobRunnerOnItsThreadTest() {
    machine.mkdir("drive_c/Setup");
    // The copy is called Plug.dll in Setup while the test asks for c:\setup\plug.dll, so the run
    // also needs the path mapping to ignore case.
    std::filesystem::copy_file(PLUGIN_WELL_BEHAVED, machine.root() + "/drive_c/Setup/Plug.dll");
  }

  platform::winpath::TempMachine machine;
  platform::loop::RealClock clock;
  platform::loop::EventLoop loop{clock};
  ScriptVariables variables;
  LoopJobPump pump{loop, variables};
  JobProtocol protocol{loop, variables, pump};
  RegistryViewMask viewMask;
  Wow64 wow64{platform::machine::OsFacts{}, viewMask};
  PluginJobRunner runner{protocol, machine.fs(), wow64};
};

TEST_F(PluginJobRunnerOnItsThreadTest, APluginOnAWindowsPathRunsOnItsThreadWhileAPageReadsItsProgress) {
  variables.SetVariable("KEEP", "kept", "test");
  // A page's timer on the main thread reads the progress the plug-in's
  // threads write, as the progress pump does while the job runs.
  std::string seen;
  // Declared after `seen`, which its handler writes to, so that the timer goes first.
  platform::loop::Timer page(loop, nullptr, 1, true);
  page.setHandler([&] { seen = variables.GetVariable(kVarJobProgressText); });

  // One round might miss an unlucky meeting of the timer's read and the threads' writes; repeating
  // gives it more chances.
  for (int round = 0; round < 20; ++round) {
    std::string result = runner.RunPlugin({.library = "c:\\setup\\plug.dll",
                                           .variables = variables.GetAllVariables(),
                                           .parameter = "ADDED=new;PROGRESS;THREAD",
                                           .window = 0,
                                           .redirectionOff = true});
    // A fresh set shows that KEEP came back in the result text and is not just still there in the
    // runner's variables.
    ScriptVariables after;
    after.SetAllVariables(result);
    ASSERT_EQ("new", after.GetVariable("ADDED")) << "round " << round;
    EXPECT_EQ("kept", after.GetVariable("KEEP"));
    // The progress is looked up in the runner's own variables, as the plug-in's threads write it
    // there during the run and not through the result text.
    EXPECT_EQ("75", variables.GetVariable(kVarJobProgress));
    EXPECT_EQ("Threaded", variables.GetVariable(kVarJobProgressText));
  }
}

}  // namespace
}  // namespace setup
