// The built `setup` reading and changing files and scheduling tasks: a run
// reads an INI file, edits an XML file (with a backup), writes a text file
// and schedules a task; a second run reads those edits back into its exit
// code and deletes the task; a recursive delete clears a tree but leaves a
// folder outside it, reached through a link, as it was.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/winpath/host_file_system.h"
#include "setup/engines/stores/task_store.h"
#include "setup/interpreter/task_scheduler.h"
#include "tests/setup_program_util.h"
#include "tools/scriptbuild/script_builder.h"
#include "tools/scriptbuild/script_description.h"

namespace {

namespace fs = std::filesystem;
using setup_e2e::SetupRun;

constexpr const char* kProfile = "UserName=Tester\r\nComputerName=SHOP-PC\r\n";

// Windows-1252 on disk: "Caf\xE9" is "Café".
constexpr const char* kConfig =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
    "<config>\r\n  <shop>Caf\xE9</shop>\r\n</config>\r\n";

constexpr const char* kIni = "[Register]\r\nPort=7\r\n";

constexpr const char* kFirstRun = R"(
statement Get INI File Settings
  param PORT
  param C:\Shop\shop.ini
  param Register
  param Port
statement Edit XML File
  param C:\Shop\config.xml
  param UTF-8
  param 2
  param config\register\port
  param $PORT$
  param "name,front"
  param 2
  param TRUE
  param FALSE
  param TRUE
statement Write to Text File
  param C:\Shop\notes.txt
  param port $PORT$
  param FALSE
statement Write to Text File
  param C:\Shop\notes.txt
  param 10
  param TRUE
statement Schedule Task
  param Shop Report
  param
  param FALSE
  param FALSE
  param TRUE
  param every Friday
  param 6:30 PM
  param FALSE
  param FALSE|TRUE
  param C:\Shop\report.exe
  param C:\Shop
  param /daily
  param clerk
  param $TASKPASSWORD$
)";

// The exit code: the text file's first line (10), the port element's text
// (7) and the text of the port that XPath finds by its attribute (7).
constexpr const char* kSecondRun = R"(
statement Read from Text File
  param C:\Shop\notes.txt
  param FIRST
  param END
statement Get XML File Settings
  param PORT
  param C:\Shop\config.xml
  param config\register\port
  param
statement Evaluate XPath Query
  param C:\Shop\config.xml
  param register + port[@name='front']
  param XPORT
  param 3
statement Mathematics
  param $FIRST$
  param $PORT$
  param 0
  param CODE
statement Mathematics
  param $CODE$
  param $XPORT$
  param 0
  param CODE
statement Delete Scheduled Task
  param Shop Report
  param \\SHOP-PC
statement Terminate with Exit Code
  param $CODE$
)";

constexpr const char* kDelete = R"(
statement Delete Files Recursive
  param C:\Work\*.tmp
)";

class SetupFileContentE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("setup_content_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root() / "drive_c/Shop");
    std::ofstream(root() / "osfacts.ini") << kProfile;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path root() const { return dir_ / "root"; }
  fs::path host(const std::string& relative) const { return root() / relative; }
  std::string read(const std::string& relative) const {
    return scriptbuild::readHostFile(host(relative).string());
  }
  void put(const std::string& relative, const std::string& bytes) {
    fs::create_directories(host(relative).parent_path());
    std::ofstream(host(relative), std::ios::binary) << bytes;
  }
  SetupRun run(const std::string& description, std::vector<std::string> args) {
    setup_e2e::writeDescribedSetup(dir_ / "setup", description);
    return setup_e2e::runSetupProgram((dir_ / "setup").string(), std::move(args), root(), dir_);
  }
  std::optional<setup::StoredTask> task(const std::string& name) {
    platform::winpath::HostFileSystem files(root().string());
    setup::TaskStore store(files, "SHOP-PC");
    return store.ReadTask(name);
  }

  fs::path dir_;
};

TEST_F(SetupFileContentE2eTest, ARunEditsFilesAndSchedulesATaskThatTheNextRunReadsAndDeletes) {
  put("drive_c/Shop/config.xml", kConfig);
  put("drive_c/Shop/shop.ini", kIni);
  SetupRun first = run(kFirstRun, {"/s", "TASKPASSWORD=Ge-heim-1"});
  ASSERT_EQ(0, first.status) << first.output;
  EXPECT_EQ(std::string::npos, first.output.find("Ge-heim-1"));

  // The XML file keeps its encoding and gains the element; the old one is
  // kept as backup 0.
  EXPECT_EQ(kConfig, read("drive_c/Shop/config.xml.backup. 0"));
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
      "<config>\r\n  <shop>Caf\xE9</shop>\r\n  <register>\r\n    <port name=\"front\">7</port>\r\n"
      "  </register>\r\n</config>\r\n",
      read("drive_c/Shop/config.xml"));
  EXPECT_EQ("10\r\nport 7\r\n", read("drive_c/Shop/notes.txt"));

  std::optional<setup::StoredTask> report = task("Shop Report");
  ASSERT_TRUE(report);
  EXPECT_EQ("C:\\Shop\\report.exe", report->program);
  EXPECT_EQ("C:\\Shop", report->workingDirectory);
  EXPECT_EQ("/daily", report->parameters);
  EXPECT_EQ(setup::TASK_FLAG_RUN_ONLY_IF_LOGGED_ON, report->flags);
  EXPECT_EQ("clerk", report->account);
  EXPECT_TRUE(report->passwordGiven);
  ASSERT_EQ(1u, report->triggers.size());
  EXPECT_EQ(setup::TASK_TIME_TRIGGER_WEEKLY, report->triggers[0].type);
  EXPECT_EQ(setup::TASK_FRIDAY, report->triggers[0].daysOfWeek);
  EXPECT_EQ(18, report->triggers[0].startHour);
  EXPECT_EQ(30, report->triggers[0].startMinute);
  // The password went nowhere.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(std::string::npos, read(fs::relative(entry.path(), root()).string()).find("Ge-heim-1"))
        << entry.path();
  }

  SetupRun second = run(kSecondRun, {"/s"});
  EXPECT_EQ(24, second.status) << second.output;
  EXPECT_FALSE(task("Shop Report"));
  // The second run read and changed nothing else.
  EXPECT_EQ("10\r\nport 7\r\n", read("drive_c/Shop/notes.txt"));
  EXPECT_FALSE(fs::exists(host("drive_c/Shop/config.xml.backup. 1")));
}

TEST_F(SetupFileContentE2eTest, ARecursiveDeleteLeavesALinkedOutsideFolderIntact) {
  for (const char* file : {"drive_c/Work/a.tmp", "drive_c/Work/keep.txt", "drive_c/Work/sub/b.tmp",
                           "drive_c/Outside/x.tmp", "drive_c/Outside/y.txt"})
    put(file, "x");
  fs::create_directory_symlink(host("drive_c/Outside"), host("drive_c/Work/link"));
  fs::create_symlink(host("drive_c/Outside/x.tmp"), host("drive_c/Work/x-link.tmp"));

  SetupRun r = run(kDelete, {"/s"});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(fs::exists(host("drive_c/Work/keep.txt")));
  for (const char* gone : {"drive_c/Work/a.tmp", "drive_c/Work/sub", "drive_c/Work/link",
                           "drive_c/Work/x-link.tmp"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(host(gone)))) << gone;
  }
  EXPECT_EQ("x", read("drive_c/Outside/x.tmp"));
  EXPECT_EQ("x", read("drive_c/Outside/y.txt"));

  // Asked to delete in the folder through the link, it deletes nothing.
  fs::create_directory_symlink(host("drive_c/Outside"), host("drive_c/Work/link"));
  SetupRun through = run("statement Delete Files Recursive\n  param C:\\Work\\link\\*.*\n", {"/s"});
  ASSERT_EQ(0, through.status) << through.output;
  EXPECT_EQ("x", read("drive_c/Outside/x.tmp"));
  EXPECT_EQ("x", read("drive_c/Outside/y.txt"));
}

}  // namespace
