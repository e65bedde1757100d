// The built program `kevarun` with its window, on an X server (CI runs the
// label "screenshots" under xvfb-run; without DISPLAY the tests skip): a
// second copy of a running instance, stopped by a signal while its "already
// running" box waits for the operator.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "tests/host_files.h"
#include "tests/kevarun_process.h"
#include "tests/sim_process.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

bool within(int ceilingMs, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ceilingMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLookEveryMs));
  }
  return true;
}

// Ctrl+C or SIGTERM while the refused copy's box is up: it ends as refused
// (exit 3) and touches nothing of the running copy: no unavailable marker,
// no trace line, no exit status.
TEST(WindowEndToEnd, RefusedCopyStoppedWhileItsBoxIsUpChangesNothing) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X server (DISPLAY); CI runs this under xvfb-run";
  const fs::path work = makeWorkFolder("kevarun_window_e2e_");
  const fs::path program = work / "machine" / "drive_c" / "KR";
  installProgramFolder(program);
  platform::loop::RealClock clock;
  platform::loop::EventLoop loop(clock);
  SimProcess sim(loop, {"--tcp", "0"});
  writeHostFile(program / "ConfigKR.ini",
                exampleSettings({{"LanPort", std::to_string(sim.tcpPort())}}));
  const KevarunLaunch launch{.executable = kevarunPath(),
                             .machineRoot = (work / "machine").string(),
                             .programFolder = "C:\\KR",
                             .log = work / "first.log"};
  KevarunProcess first(launch);
  ASSERT_TRUE(within(kAnswerCeilingMs, [&] {
    return readHostFile(program / "Trace.txt").find(" R:$1033") != std::string::npos &&
           !fs::exists(program / "KR_OUT" / "ECR_NU.TXT");
  })) << readHostFile(work / "first.log");
  const std::string trace = readHostFile(program / "Trace.txt");
  const bool status = fs::exists(program / "Status.ini");

  KevarunLaunch windowed = launch;
  windowed.log = work / "second.log";
  windowed.withDisplay = true;
  KevarunProcess second(windowed);
  // The reason is out before the box goes up; the box then waits.
  ASSERT_TRUE(within(kAnswerCeilingMs, [&] {
    return readHostFile(windowed.log).find("is already running") != std::string::npos;
  })) << readHostFile(windowed.log);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_FALSE(second.exitCode()) << "the box waits: " << readHostFile(windowed.log);
  second.signal(SIGTERM);

  EXPECT_TRUE(within(kAnswerCeilingMs, [&] { return second.exitCode().has_value(); }));
  EXPECT_EQ(second.exitCode(), 3) << readHostFile(windowed.log);
  EXPECT_FALSE(fs::exists(program / "KR_OUT" / "ECR_NU.TXT"));
  EXPECT_EQ(fs::exists(program / "Status.ini"), status);
  const std::string after = readHostFile(program / "Trace.txt");
  EXPECT_EQ(after.substr(0, trace.size()), trace);
  EXPECT_EQ(after.find("Segnale", trace.size()), std::string::npos) << "no line of the copy";
  EXPECT_FALSE(first.exitCode()) << "the first copy runs on";

  first.signal(SIGTERM);
  EXPECT_TRUE(within(kAnswerCeilingMs, [&] { return first.exitCode().has_value(); }));
  std::error_code ignored;
  fs::remove_all(work, ignored);
}

}  // namespace
}  // namespace e2e
