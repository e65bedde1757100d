// The look of wizard pages and their progress in the built `setup`: on a
// Windows 7 machine at 120 DPI a run without a user's window answers its
// modal page on the terminal, which shows the scaled glass frame, the
// glass-look buttons and the glow label; a non-modal progress page takes
// the script's PROGRESS into its bar, which the trace log shows.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "setup/script/script_payload.h"
#include "tests/setup_program_util.h"
#include "tools/pagebuild/page_text.h"
#include "tools/scriptbuild/script_builder.h"
#include "tools/scriptbuild/script_description.h"

namespace {

namespace fs = std::filesystem;
using kiv::testing::ArchiveItem;
using kiv::testing::file;

using PageRun = setup_e2e::AnsweredRun;

class SetupPageLookE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("setup_page_look_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(root());
    std::ofstream(root() / "osfacts.ini")
        << "UserName=Tester\r\nMajor=6\r\nMinor=1\r\nBuild=7601\r\nScreenDpi=120\r\n";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path root() const { return dir_ / "root"; }

  /// The built setup with `description` as its script and the test pages
  /// Progress and Aero in its archive.
  fs::path setupWithPages(const std::string& description) {
    fs::path program = dir_ / "setup" / "setup";
    fs::create_directories(program.parent_path());
    scriptbuild::writeSetupProgram(SETUP_PATH,
                                   setup::writeScriptPayload(scriptbuild::parseDescription(
                                       setup_e2e::withCodes(description), "e2e.kiv")),
                                   program.string());
    setup_e2e::putLibraryBeside(program);
    std::vector<ArchiveItem> archive;
    for (const char* page : {"Progress", "Aero"}) {
      std::string text =
          kiv::testing::readHostFile(std::string(WIZARD_TESTDATA) + "/" + page + ".txt");
      archive.push_back(file(std::string(page) + ".dfm", tools::pagebuild::buildPageFile(text)));
      archive.push_back(file(std::string(page) + ".dfm.kivf", ""));
    }
    setup_e2e::putArchiveBeside(program, archive);
    return program;
  }

  /// Runs `program` with its trace log, `input` on its standard input.
  PageRun run(const fs::path& program, const std::string& input) {
    return setup_e2e::runWithInput(program.string(), input, root(), dir_);
  }

  fs::path dir_;
};

/// The progress page shown without waiting, PROGRESS set to 40, then the
/// glass page shown modal: NEXT ends the run with 7, anything else with 3.
constexpr const char* kScript =
    "statement Display Dialog\nparam Progress\nparam R0\nparam FALSE\nparam\nparam\nparam\n"
    "statement Set Variable\nparam PROGRESS\nparam 40\n"
    "statement Display Dialog\nparam Aero\nparam R1\nparam TRUE\nparam\nparam\nparam\n"
    "statement If\nparam R1\nparam 0\nparam NEXT\n"
    "statement Terminate with Exit Code\nparam 7\n"
    "statement End\n"
    "statement Terminate with Exit Code\nparam 3\n";

TEST_F(SetupPageLookE2eTest, GlassPageOnTheTerminalAndProgressInTheTrace) {
  fs::path program = setupWithPages(kScript);
  PageRun next = run(program, "NEXT\n");
  EXPECT_EQ(7, next.status) << next.output << next.trace;
  for (const char* shown :
       {"[Welcome - Vorelant Wizard]\n", "Glass frame: left 0, top 62, right 0, bottom 0",
        "AeroButton1: \"Help & Support\" (normal, on glass)", "AeroButton2: \"Next >\" (defaulted)",
        "GlowLabel1: 10,6 200x25 (glow 10)"}) {
    EXPECT_NE(std::string::npos, next.output.find(shown)) << shown << "\nin\n" << next.output;
  }
  EXPECT_NE(std::string::npos,
            next.trace.find("<PageProgress>ProgressBar1 40 of 100</PageProgress>"))
      << next.trace;

  PageRun cancelled = run(program, "CANCEL\n");
  EXPECT_EQ(3, cancelled.status) << cancelled.output;
}

}  // namespace
