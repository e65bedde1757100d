// The built `setup` running every kind of worker job of a script in one run:
// an archive extracted, files found, a program run, the native engine's
// queue applied and a plug-in that calls back from a thread of its own,
// with the trace log written by the main thread and the jobs. Labelled
// "threads": the ThreadSanitizer build runs it with a `setup` of its own,
// where a data race ends the run (TSAN_OPTIONS halt_on_error) and shows in
// its output.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "setup/kivlib/test_archives.h"
#include "tests/setup_program_util.h"

namespace {

namespace fs = std::filesystem;

class SetupThreadsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("setup_threads_e2e_" + std::to_string(::getpid()));
    fs::create_directories(root() / "drive_c/Kits");
    fs::create_directories(root() / "drive_c/App");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path root() const { return dir_ / "root"; }

  fs::path dir_;
};

TEST_F(SetupThreadsE2eTest, EveryKindOfJobInOneRunEndsAsTheScriptSays) {
  using kiv::testing::file;
  kiv::testing::write7z((root() / "drive_c/Kits/data.7z").string(),
                        {file("readme.md", "top"), file("sub/notes.txt", "found me")});
  fs::copy_file(TEST_PROGRAM_PATH, root() / "drive_c/App/prog.exe");
  ::chmod((root() / "drive_c/App/prog.exe").c_str(), 0755);
  std::ofstream(root() / "drive_c/App/prog.exe.exit") << 17;

  const fs::path program = dir_ / "setup";
  // The exit code is the program's (17) only when every step did its part.
  setup_e2e::writeDescribedSetup(program,
                                 "plugin-statement Call Plugin\n"
                                 "statement Set Variable\nparam PLUGGED\nparam no\n"
                                 "statement Extract 7Zip Archive\n"
                                 "param C:\\Kits\\data.7z\nparam C:\\Out\nparam EXTRACTED\n"
                                 "param\nparam TRUE\nparam TRUE\n"
                                 "statement Find All Files\n"
                                 "param C:\\Out\\*.txt\nparam TRUE\nparam FALSE\nparam FOUND\n"
                                 "statement Run Program\n"
                                 "param C:\\App\\prog.exe\nparam TRUE\nparam /a\nparam TRUE\n"
                                 "param CODE\n"
                                 "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
                                 "statement Set Variable\nparam DELAYUNTIL_APPLYCHANGES\n"
                                 "param TRUE\n"
                                 "statement Create Folder\nparam C:\\Later\\Here\n"
                                 "statement Apply Changes\nparam Progress\nparam APPLIED\n"
                                 "param TRUE\nparam FALSE\n"
                                 "statement Call Plugin\n"
                                 "param PLUGGED=yes;PROGRESS;THREAD\nparam plug.so\n"
                                 "statement If\nparam EXTRACTED\nparam 0\nparam SUCCESS\n"
                                 "param FALSE\n"
                                 "statement If\nparam FOUND\nparam 0\n"
                                 "param C:\\Out\\sub\\notes.txt\nparam FALSE\n"
                                 "statement If\nparam APPLIED\nparam 0\nparam COMPLETE\n"
                                 "param FALSE\n"
                                 "statement If\nparam PLUGGED\nparam 0\nparam yes\nparam FALSE\n"
                                 "statement Terminate with Exit Code\nparam $CODE$\n"
                                 "statement End\nstatement End\nstatement End\nstatement End\n"
                                 "statement Terminate with Exit Code\nparam 30\n");
  setup_e2e::putArchiveBeside(program,
                              {file("plug.so", kiv::testing::readHostFile(PLUGIN_WELL_BEHAVED))});

  // A run under ThreadSanitizer on a loaded machine takes several times its
  // usual few seconds: a ceiling of its own, longer than the helpers' 20 s.
  setup_e2e::StartedSetup started =
      setup_e2e::startSetupProgram(program.string(), {"/s"}, root(), dir_);
  ASSERT_GT(started.pid, 0);
  ::close(started.input);
  std::optional<int> status = setup_e2e::waitWithCeiling(started.pid, std::chrono::seconds(90));
  ASSERT_TRUE(status) << "still running after 90 s";
  setup_e2e::SetupRun run;
  if (WIFEXITED(*status)) run.status = WEXITSTATUS(*status);
  run.output = kiv::testing::readHostFile((dir_ / "out.txt").string()) +
               setup_e2e::readTraceLog(setup_e2e::traceLogOf(dir_));
  EXPECT_EQ(17, run.status) << run.output;
  EXPECT_EQ(std::string::npos, run.output.find("ThreadSanitizer")) << run.output;
  EXPECT_EQ("found me",
            kiv::testing::readHostFile((root() / "drive_c/Out/sub/notes.txt").string()));
  EXPECT_TRUE(fs::is_directory(root() / "drive_c/Later/Here"));
  EXPECT_TRUE(fs::exists(root() / "drive_c/App/prog.exe.record"));
}

}  // namespace
