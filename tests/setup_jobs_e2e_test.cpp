// The built `setup` runs programs, light setups, archives and the .NET tools
// of its scripts on a machine root, as a deployment would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "setup/kivlib/test_archives.h"
#include "setup/script/script_payload.h"
#include "tests/setup_program_util.h"
#include "tools/scriptbuild/script_builder.h"
#include "tools/scriptbuild/script_description.h"

namespace {

namespace fs = std::filesystem;
using setup_e2e::SetupRun;

// Each test owns a scratch folder holding the setup program and, below it, the machine root, so a
// file that lands beside the root can be told from one inside it. A script's C:\App is
// root/drive_c/App on the host. Tests steer the recording program through files named after it
// (".exit", ".sleep") and read what it did from its ".record".
class SetupJobsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folder.
    dir_ = fs::temp_directory_path() /
           ("setup_jobs_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root() / "drive_c/App");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path root() const { return dir_ / "root"; }
  static std::string payload(const std::string& description) {
    return setup::writeScriptPayload(
        scriptbuild::parseDescription(setup_e2e::withCodes(description), "e2e.kiv"));
  }
  SetupRun run(const std::string& description) {
    std::string program = (dir_ / "setup").string();
    scriptbuild::writeSetupProgram(SETUP_PATH, payload(description), program);
    setup_e2e::putLibraryBeside(program);
    setup_e2e::putArchiveBeside(program);
    return setup_e2e::runSetupProgram(program, {"/s"}, root(), dir_);
  }
  /// The recording program at `relative` below the root.
  void program(const std::string& relative, int exitCode) {
    fs::create_directories((root() / relative).parent_path());
    fs::copy_file(TEST_PROGRAM_PATH, root() / relative, fs::copy_options::overwrite_existing);
    ::chmod((root() / relative).c_str(), 0755);
    // The copy takes its exit code from this file: "prog.exe.exit" holding 17 makes prog.exe end
    // with 17.
    std::ofstream(root() / (relative + ".exit")) << exitCode;
  }
  /// The arguments of each run the program at `relative` recorded.
  std::vector<std::vector<std::string>> runsOf(const std::string& relative) {
    // A "run" line opens a new entry and each "arg " line adds to the latest one, so "run", "arg
    // /a", "arg b c" gives {{"/a", "b c"}}. If there is no record, the stream fails at once and
    // the result is empty, which is how a test sees that a program was not started.
    std::vector<std::vector<std::string>> runs;
    std::ifstream in(root() / (relative + ".record"));
    for (std::string line; std::getline(in, line);) {
      if (line == "run")
        runs.emplace_back();
      else if (line.rfind("arg ", 0) == 0 && !runs.empty())
        runs.back().push_back(line.substr(4));
    }
    return runs;
  }
  /// The lines of the program's record that start with `prefix`, without it.
  std::vector<std::string> recorded(const std::string& relative, const std::string& prefix) {
    // With the prefix "fd ", the line "fd 0 /dev/null" comes back as "0 /dev/null".
    std::vector<std::string> lines;
    std::ifstream in(root() / (relative + ".record"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    return lines;
  }
  static std::string read(const fs::path& path) {
    return kiv::testing::readHostFile(path.string());
  }

  fs::path dir_;
};

TEST_F(SetupJobsE2eTest, AScriptRunsAProgramAndEndsWithItsExitCode) {
  program("drive_c/App/prog.exe", 17);
  // The 17 passes from the program through CODE into setup's own exit code, so the test fails if
  // setup does not wait for the program. The quoted "b c" has to arrive as one argument.
  SetupRun result = run(R"(
statement Run Program
  param C:\App\prog.exe
  param TRUE
  param /a "b c"
  param TRUE
  param CODE
statement Terminate with Exit Code
  param $CODE$
)");
  EXPECT_EQ(17, result.status) << result.output;
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"/a", "b c"}}), runsOf("drive_c/App/prog.exe"));
}

TEST_F(SetupJobsE2eTest, ALightSetupRunsAndItsDataFileStaysIntact) {
  fs::create_directories(root() / "drive_c/Kits");
  // The data file is a bare script payload, not a program. Its 42 can reach the outer exit code
  // only if the inner script really ran and its result was put into CODE.
  const std::string data = payload(R"(
statement Terminate with Exit Code
  param 42
)");
  std::ofstream(root() / "drive_c/Kits/light.dat", std::ios::binary) << data;
  kiv::testing::write7z((root() / "drive_c/Kits/light.res").string(), {});
  SetupRun result = run(R"(
statement Run Light Mode Setup
  param C:\Kits\light.dat
  param CODE
  param /s
  param TRUE
statement Terminate with Exit Code
  param $CODE$
)");
  EXPECT_EQ(42, result.status) << result.output;
  EXPECT_EQ(data, read(root() / "drive_c/Kits/light.dat"));
  // Neither of these names may be left in the folder the kit was started from.
  EXPECT_FALSE(fs::exists(root() / "drive_c/Kits/light.dat.nox"));
  EXPECT_FALSE(fs::exists(root() / "drive_c/Kits/kiv.lib"));
}

TEST_F(SetupJobsE2eTest, AHostileArchiveWritesNothingOutsideItsTarget) {
  using kiv::testing::file;
  using kiv::testing::link;
  const std::string outside = (dir_ / "outside.txt").string();
  // Target lies at root/drive_c/Out/Target, so "../../escaped.txt" would land in drive_c, and the
  // link "up", four levels above Target, points to the scratch folder that holds the root. The
  // second entry tries an absolute host path, and the fourth tries to write through the link. The
  // plain last entry shows that extraction still delivers what belongs in the target.
  kiv::testing::write7z(
      (root() / "drive_c/App/evil.7z").string(),
      {file("../../escaped.txt", "x"), file(outside, "x"), link("up", "../../../.."),
       file("up/through_link.txt", "x"), file("fine.txt", "ok")});
  SetupRun result = run(R"(
statement Extract 7Zip Archive
  param C:\App\evil.7z
  param C:\Out\Target
  param RESULT
  param
  param TRUE
  param TRUE
)");
  // Entries that would leave the target do not fail the run: it still ends with 0 and fine.txt is
  // there.
  EXPECT_EQ(0, result.status) << result.output;
  EXPECT_EQ("ok", read(root() / "drive_c/Out/Target/fine.txt"));
  EXPECT_FALSE(fs::exists(root() / "drive_c/escaped.txt"));
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(dir_ / "through_link.txt"));
  // One level short of where the link points, in case its climb is counted differently.
  EXPECT_FALSE(fs::exists(root() / "through_link.txt"));
}

TEST_F(SetupJobsE2eTest, TheDotNetToolsRunFromTheFrameworkFolders) {
  const std::string v4 = "drive_c/Windows/Microsoft.NET/Framework/v4.0.30319/";
  const std::string v2 = "drive_c/Windows/Microsoft.NET/Framework/v2.0.50727/";
  const std::string v11 = "drive_c/Windows/Microsoft.NET/Framework/v1.1.4322/";
  program(v4 + "regasm.exe", 1);  // fails: the next version runs
  program(v2 + "regasm.exe", 0);
  program(v11 + "regasm.exe", 0);
  program(v2 + "installutil.exe", 0);  // 4.0's is missing
  program(v4 + "ngen.exe", 0);
  SetupRun result = run(R"(
statement Register Assembly
  param C:\App\Shop.dll|TRUE|TRUE
statement Run .NET Installer Class
  param C:\App\Shop.dll
  param FALSE
statement Generate Native Images
  param C:\App\Shop.dll|FALSE
)");
  EXPECT_EQ(0, result.status) << result.output;
  using Runs = std::vector<std::vector<std::string>>;
  // The two TRUE flags become /tlb and /codebase, and the second attempt must get the same
  // arguments as the first.
  const Runs regasm = {{"/tlb", "/codebase", "C:\\App\\Shop.dll", "/silent"}};
  EXPECT_EQ(regasm, runsOf(v4 + "regasm.exe"));
  EXPECT_EQ(regasm, runsOf(v2 + "regasm.exe"));
  // Version 2.0 succeeded with 0, so the search stops before 1.1.
  EXPECT_EQ(Runs{}, runsOf(v11 + "regasm.exe"));
  // FALSE asks for removal in both statements: installutil gets /u and ngen gets uninstall.
  EXPECT_EQ((Runs{{"/u", "C:\\App\\Shop.dll"}}), runsOf(v2 + "installutil.exe"));
  EXPECT_EQ((Runs{{"uninstall", "C:\\App\\Shop.dll"}}), runsOf(v4 + "ngen.exe"));
}

TEST_F(SetupJobsE2eTest, AProgramGetsNothingOfSetupsButDevNull) {
  program("drive_c/App/prog.exe", 0);
  SetupRun result = run(R"(
statement Run Program
  param C:\App\prog.exe
  param TRUE
  param
  param TRUE
  param CODE
)");
  EXPECT_EQ(0, result.status) << result.output;
  // The whole list is compared, so one more inherited descriptor in the record fails the test just
  // as a wrong target does.
  EXPECT_EQ((std::vector<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}),
            recorded("drive_c/App/prog.exe", "fd "))
      << "standard input, output and error on /dev/null, and no other descriptor";
}

// As a deployment script takes a silent run's output: out=$(setup /s). The
// output ends when the run ends, though a program the script started
// without waiting goes on.
TEST_F(SetupJobsE2eTest, ARunsOutputEndsWithTheRunNotWithAProgramItLeftRunning) {
  program("drive_c/App/server.exe", 0);
  // Keeps the server alive after setup has ended; otherwise its own exit would close the output
  // and hide a leak.
  std::ofstream(root() / "drive_c/App/server.exe.sleep") << 60000;
  const std::string program = (dir_ / "setup").string();
  scriptbuild::writeSetupProgram(SETUP_PATH, payload(R"(
statement Run Program
  param C:\App\server.exe
  param TRUE
  param
  param FALSE
  param
statement Terminate with Exit Code
  param 3
)"),
                                 program);
  setup_e2e::putLibraryBeside(program);
  setup_e2e::putArchiveBeside(program);

  int output[2];
  // Close-on-exec keeps the pipe's original descriptors out of setup. The copies made by dup2
  // below do not carry the flag, so setup holds the write end only as its output and error.
  ASSERT_EQ(0, ::pipe2(output, O_CLOEXEC));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, output[1], 2);
  std::string rootVariable = "KEVARUN_MACHINE_ROOT=" + root().string();
  std::string silent = "/s";
  char* argv[] = {const_cast<char*>(program.c_str()), silent.data(), nullptr};
  char* envp[] = {rootVariable.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(0, ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp));
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);

  // The reader's side of out=$(...): it waits for the end of the output.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // A pipe ends only when its last write end is closed. The test has closed its own above, so a
  // server that inherited setup's output would keep this false until the deadline.
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{output[0], POLLIN, 0};
    // The 100 ms limit lets the loop check the deadline even when nothing is written.
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    // Output is read and dropped; only a read of 0 bytes, the end of the pipe, counts as the end.
    ended = ::read(output[0], buffer, sizeof buffer) == 0;
  }
  ::close(output[0]);
  std::optional<int> status = setup_e2e::waitWithCeiling(pid, std::chrono::seconds(20));
  // The program it left running goes with the test (its record may come a
  // moment after the run's end).
  const auto recordDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (recorded("drive_c/App/server.exe", "pid ").empty() &&
         std::chrono::steady_clock::now() < recordDeadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The server is killed before the checks below, because a failing ASSERT leaves the test at once
  // and would leave it running.
  for (const std::string& server : recorded("drive_c/App/server.exe", "pid "))
    ::kill(std::stoi(server), SIGKILL);
  EXPECT_TRUE(ended) << "the output stayed open after the run";
  ASSERT_TRUE(status);
  EXPECT_EQ(3, WEXITSTATUS(*status));
  EXPECT_EQ(1u, recorded("drive_c/App/server.exe", "pid ").size()) << "the program was started";
}

}  // namespace
