#include "setup/startup/trace_log.h"

#include <gtest/gtest.h>

#include "platform/winpath/temp_machine_test_util.h"
#include "setup/script/engine_globals.h"

namespace setup {
namespace {

class TraceLogTest : public ::testing::Test {
 protected:
  platform::winpath::TempMachine machine;
  ScriptEngineGlobals globals;
};

TEST_F(TraceLogTest, WithoutAPathNothingIsWritten) {
  TraceLog log(machine.fs(), globals, true);
  log.AppendTraceLine("<Vorelant>");
  EXPECT_TRUE(std::filesystem::is_empty(machine.root() + "/drive_c/KR"));
}

TEST_F(TraceLogTest, TheFirstLineEmptiesTheFileAndEveryLineIsUtf16WithCrLf) {
  machine.put("drive_c/KR/run.log", "an earlier run");
  globals.traceLogPath = "c:\\kr\\run.log";
  TraceLog log(machine.fs(), globals, true);
  log.AppendTraceLine("<Vorelant>");
  log.AppendTraceLine("\xE9");  // é in the code page, one UTF-16 unit
  EXPECT_EQ(std::string("<\0V\0o\0r\0e\0l\0a\0n\0t\0>\0\r\0\n\0\xE9\0\r\0\n\0", 30),
            machine.hostRead("drive_c/KR/run.log"));
  // A byte beyond Latin-1: "\x84" is U+201E in Windows-1252.
  EXPECT_EQ(std::string("\x1E\x20\r\0\n\0", 6), TraceLog::utf16Line("\x84"));
}

TEST_F(TraceLogTest, OtherPlatformsWriteCodePageLines) {
  globals.traceLogPath = "C:\\KR\\run.log";
  TraceLog log(machine.fs(), globals, false);
  log.AppendTraceLine("    <SupportDir>");
  log.AppendTraceLine("\xE9");
  EXPECT_EQ("    <SupportDir>\r\n\xE9\r\n", machine.hostRead("drive_c/KR/run.log"));
}

// The log stays open between lines, but nothing waits in the program: a
// run killed after a line leaves that line whole in the file.
TEST_F(TraceLogTest, EachLineIsInTheFileWhenItsCallReturns) {
  globals.traceLogPath = "C:\\KR\\run.log";
  TraceLog log(machine.fs(), globals, false);
  std::string expected;
  for (const char* line : {"<Vorelant>", "    <Install Files>", "</Vorelant>"}) {
    log.AppendTraceLine(line);
    expected += std::string(line) + "\r\n";
    EXPECT_EQ(expected, machine.hostRead("drive_c/KR/run.log"));
  }
}

// The lines of one change go in one write, each masked and escaped on its
// own, after what came before and before what comes after.
TEST_F(TraceLogTest, LinesOfOneChangeAreWrittenTogetherInOrder) {
  globals.traceLogPath = "C:\\KR\\run.log";
  globals.variables.DefineVariable("MSIHIDDENPROPERTIES", "LICENSEKEY", "test");
  TraceLog log(machine.fs(), globals, false);
  log.AppendTraceLine("<Vorelant>");
  log.AppendTraceLines({"    < LICENSEKEY=ABCD >", "    < C:\\a\r\n</Vorelant> >"});
  const std::string both =
      "<Vorelant>\r\n    < LICENSEKEY=******** >\r\n    < C:\\a\\r\\n</Vorelant> >\r\n";
  EXPECT_EQ(both, machine.hostRead("drive_c/KR/run.log"));
  log.AppendTraceLines({});
  log.AppendTraceLine("</Vorelant>");
  EXPECT_EQ(both + "</Vorelant>\r\n", machine.hostRead("drive_c/KR/run.log"));
}

TEST_F(TraceLogTest, SecretValuesNeverReachTheFile) {
  globals.traceLogPath = "C:\\KR\\run.log";
  globals.variables.DefineVariable("MSIHIDDENPROPERTIES", "LICENSEKEY", "test");
  TraceLog log(machine.fs(), globals, false);
  log.AppendTraceLine("CMDLINE /s PASSWORD=hunter2 LICENSEKEY=ABCD TARGETDIR=C:\\App");
  EXPECT_EQ("CMDLINE /s PASSWORD=******** LICENSEKEY=******** TARGETDIR=C:\\App\r\n",
            machine.hostRead("drive_c/KR/run.log"));
}

TEST_F(TraceLogTest, AValueWithALineBreakStaysInsideItsLine) {
  globals.traceLogPath = "C:\\KR\\run.log";
  TraceLog log(machine.fs(), globals, false);
  log.AppendTraceLine("LANPORT=9101\r\n</Vorelant>\r\n<ExitCode>0</ExitCode>");
  log.AppendTraceLine(std::string("NUL\0and\x1B[2J", 11));
  EXPECT_EQ(
      "LANPORT=9101\\r\\n</Vorelant>\\r\\n<ExitCode>0</ExitCode>\r\n"
      "NUL\\x00and\\x1B[2J\r\n",
      machine.hostRead("drive_c/KR/run.log"));
}

TEST_F(TraceLogTest, ALogThatCannotBeMadeRaisesToTheCaller) {
  globals.traceLogPath = "C:\\Missing\\run.log";
  TraceLog log(machine.fs(), globals, true);
  EXPECT_EQ(platform::winpath::ERROR_PATH_NOT_FOUND,
            platform::winpath::errorOf([&] { log.AppendTraceLine("x"); }));
}

// After the run's first line, a log that can no longer be written costs
// the run its lines, never its outcome; the user is told once.
TEST_F(TraceLogTest, ALogThatFailsLaterDropsItsLinesAndSaysSoOnce) {
  globals.traceLogPath = "C:\\KR\\run.log";
  std::vector<std::string> told;
  TraceLog log(machine.fs(), globals, false,
               [&](std::string_view line) { told.emplace_back(line); });
  log.AppendTraceLine("first");
  globals.traceLogPath = "C:\\Missing\\run.log";  // the script points LOGGED elsewhere
  EXPECT_NO_THROW(log.AppendTraceLine("second"));
  EXPECT_NO_THROW(log.AppendTraceLine("third"));
  ASSERT_EQ(1u, told.size());
  EXPECT_EQ(0u, told[0].find("the trace log C:\\Missing\\run.log cannot be written")) << told[0];
  globals.traceLogPath = "C:\\KR\\run.log";
  log.AppendTraceLine("fourth");
  EXPECT_EQ("first\r\nfourth\r\n", machine.hostRead("drive_c/KR/run.log"));
}

}  // namespace
}  // namespace setup
