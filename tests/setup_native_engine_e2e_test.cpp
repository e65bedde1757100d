// The built `setup` with NATIVE_ENGINE "TRUE": an action run at once and
// one queued until "Apply Changes" reach the native engine's executor with
// their data lines, and a failing action (a folder name Windows forbids)
// goes through NATIVE_ERROR: "IGNORE" lets the run complete, "ABORT"
// cancels the action, rolls back and ends the run.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/setup_program_util.h"

namespace {

namespace fs = std::filesystem;

using setup_e2e::SetupRun;

class SetupNativeEngineE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("setup_native_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "media");
    fs::create_directories(dir_ / "root");
    std::ofstream(dir_ / "root" / "osfacts.ini") << "UserName=Tester\r\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  SetupRun runScript(const std::string& errorMode) {
    std::string program = (dir_ / "media" / "setup").string();
    setup_e2e::writeDescribedSetup(
        program,
        "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
        "statement Set Variable\nparam NATIVE_ERROR\nparam " +
            errorMode +
            "\n"
            "statement Create Folder\nparam C:\\Now|Here\n"
            "statement Set Variable\nparam DELAYUNTIL_APPLYCHANGES\nparam TRUE\n"
            "statement Delete Files\nparam C:\\Later\nparam *.tmp\nparam TRUE\nparam FALSE\n"
            "statement Apply Changes\nparam Progress\nparam RESULT\nparam TRUE\nparam FALSE\n"
            "statement If\nparam RESULT\nparam 0\nparam COMPLETE\nparam FALSE\n"
            "statement Terminate with Exit Code\nparam 40\n"
            "statement End\n"
            "statement Terminate with Exit Code\nparam 30\n");
    return setup_e2e::runSetupProgram(program, {"/s"}, dir_ / "root", dir_);
  }

  fs::path dir_;
};

TEST_F(SetupNativeEngineE2eTest, IgnoredFailuresLetBothActionsRunAndTheRunComplete) {
  SetupRun r = runScript("IGNORE");
  EXPECT_EQ(40, r.status) << r.output;
  std::size_t now = r.output.find("        <Create Folder>");
  std::size_t queued = r.output.find("<NATIVE DELAYEDINSTALL>");
  std::size_t later = r.output.find("        < C:\\Later\\*.tmp >");
  ASSERT_NE(std::string::npos, now) << r.output;
  ASSERT_NE(std::string::npos, queued) << r.output;
  ASSERT_NE(std::string::npos, later) << r.output;
  EXPECT_LT(now, queued) << "the first ran at once";
  EXPECT_LT(queued, later) << "the second waited for Apply Changes";
  EXPECT_TRUE(r.traced("        <NATIVE ERROR>")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("</NATIVE DELAYEDINSTALL>"));
  EXPECT_EQ(std::string::npos, r.output.find("<NATIVE ROLLBACK>"));
}

TEST_F(SetupNativeEngineE2eTest, AnAbortedFailureRollsBackAndEndsTheRun) {
  SetupRun r = runScript("ABORT");
  EXPECT_EQ(16, r.status) << r.output;  // a failed native action ended the run
  EXPECT_NE(std::string::npos, r.output.find("<NATIVE ROLLBACK>")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("<Delete Files>"))
      << "nothing after the failed action ran";
}

}  // namespace
