/*
 * Checks that two writers sharing one trace log leave each line whole and each writer's lines in
 * their own order. The main thread and a job append 200 numbered lines each; the file is then read
 * back, split at its line ends and matched, line by line, to the next number due from one writer
 * or the other.
 */
#include "setup/startup/trace_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/loop/job.h"
#include "platform/loop/loop_test_util.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/script/engine_globals.h"

namespace setup {
namespace {

/// The lines of a UTF-16 log of ASCII text.
std::vector<std::string> linesOf(const std::string& utf16) {
  // The low byte of each UTF-16 unit is the whole character for ASCII. Text after the last CR LF
  // is not returned.
  std::string text;
  for (std::size_t i = 0; i < utf16.size(); i += 2) text += utf16[i];
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(TraceLogThreads, TheMainThreadAndAJobWritingAtOnceLeaveEveryLineWholeAndInItsOrder) {
  constexpr int kLines = 200;
  platform::winpath::TempMachine machine;
  machine.put("drive_c/KR/run.log", "an earlier run");
  ScriptEngineGlobals globals;
  globals.traceLogPath = "C:\\KR\\run.log";
  // TOKEN is in both lists that the loop below sets, so the job's values must come out masked at
  // any moment.
  globals.variables.DefineVariable("MSIHIDDENPROPERTIES", "TOKEN", "test");
  TraceLog log(machine.fs(), globals, true);

  platform::loop::VirtualLoop v;
  platform::loop::JobKind kind("trace");
  bool finished = false;
  auto job = std::make_shared<platform::loop::FunctionJob>(
      v.loop, kind,
      [&](platform::loop::Job&) {
        for (int i = 0; i < kLines; ++i)
          log.AppendTraceLine("job " + std::to_string(i) + " TOKEN=abc");
      },
      [&](platform::loop::JobEnd, const std::string&) { finished = true; });
  job->start();
  for (int i = 0; i < kLines; ++i) {
    log.AppendTraceLine("main " + std::to_string(i));
    // The secret rule reads the hidden names at each line while the main
    // thread may change them.
    globals.variables.SetVariable("MSIHIDDENPROPERTIES", i % 2 ? "TOKEN" : "TOKEN;OTHER", "test");
  }
  v.loop.waitUntil([&] { return finished; });

  // How the two writers interleave is open, so a line that is not the next main line must be the
  // next job line.
  int main = 0;
  int fromJob = 0;
  for (const std::string& line : linesOf(machine.hostRead("drive_c/KR/run.log"))) {
    if (line == "main " + std::to_string(main)) {
      ++main;
    } else {
      EXPECT_EQ("job " + std::to_string(fromJob) + " TOKEN=********", line);
      ++fromJob;
    }
  }
  // The totals catch lines missing at the end, which the loop cannot notice.
  EXPECT_EQ(kLines, main);
  EXPECT_EQ(kLines, fromJob);
}

}  // namespace
}  // namespace setup
