// The built `setup` with its data kept in the installer cache (media mode
// 2): a web block is downloaded from a loopback server, extracted and placed
// in the cache, and marked complete, so that a second run downloads
// nothing; a block behind a password extracts with the right one and fails
// cleanly with a wrong one, the password never reaching the trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "setup/engines/media/loopback_http_server_test_util.h"
#include "setup/kivlib/test_archives.h"
#include "tests/setup_program_util.h"
#include "tools/scriptbuild/script_builder.h"
#include "tools/scriptbuild/script_description.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kRevision = setup_e2e::kRevisionCode;
constexpr const char* kPassword = "Pa55-e2e-word";
/// The exit code of a run whose media cannot be had.
constexpr int kMediaUnavailable = 17;

/// The run got past its media: what the statement itself then does is not
/// this test's concern.
bool mediaWereThere(const setup_e2e::SetupRun& r) {
  return r.status != kMediaUnavailable && r.output.find("Unable to") == std::string::npos;
}

class SetupWebMediaE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("setup_web_media_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "root");
    std::ofstream(dir_ / "root" / "osfacts.ini") << "UserName=Tester\r\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  /// A setup whose one statement needs the web block Web1 from `address`,
  /// with `descriptor` as the block's password.
  std::string build(const std::string& address, const std::string& descriptor) {
    std::string description =
        "media-mode 2\nconstant CACHESOURCES = TRUE\n"
        "web-media Web1 = " +
        descriptor +
        "\n"
        "statement Set Variable\nparam ABORTONERROR\nparam TRUE\n"
        "statement Web Media Block\nparam Web1\nparam " +
        address +
        "\n"
        "statement Install Files\nparam\nparam\nparam C:\\App\nmedia Web1\\\nheader 0000ABCD\n";
    std::string program = (dir_ / "setup").string();
    scriptbuild::writeSetupProgram(SETUP_PATH,
                                   setup::writeScriptPayload(scriptbuild::parseDescription(
                                       setup_e2e::withCodes(description), "e2e.kiv")),
                                   program);
    setup_e2e::putLibraryBeside(program);
    setup_e2e::putArchiveBeside(program);
    return program;
  }
  setup_e2e::SetupRun run(const std::string& program) {
    return setup_e2e::finishSetupProgram(
        setup_e2e::startSetupProgram(program, {"/s"}, dir_ / "root", dir_), dir_);
  }
  fs::path cache() const { return dir_ / "root/drive_c/ProgramData" / kRevision; }
  /// The block's archive as the script builder writes it: behind the
  /// password when `encrypted`.
  std::string archiveBytes(bool encrypted) {
    fs::create_directories(dir_ / "media/Web1/data");
    std::ofstream(dir_ / "media/Web1/data/a.txt") << "alpha";
    std::ofstream(dir_ / "media/Web1/b.txt") << "beta";
    std::string path = (dir_ / "media/served.archive").string();
    scriptbuild::writeWebMediaArchive((dir_ / "media/Web1").string(), encrypted ? kPassword : "",
                                      path);
    return kiv::testing::readHostFile(path);
  }

  fs::path dir_;
};

TEST_F(SetupWebMediaE2eTest, AWebBlockIsDownloadedOnceExtractedAndPlaced) {
  setup::testing::LoopbackHttpServer server(archiveBytes(false));
  std::string program = build(server.url("/file"), "plain");
  setup_e2e::SetupRun r = run(program);
  EXPECT_TRUE(mediaWereThere(r)) << r.output;
  EXPECT_EQ("alpha", kiv::testing::readHostFile((cache() / "Web1/data/a.txt").string()));
  EXPECT_EQ("beta", kiv::testing::readHostFile((cache() / "Web1/b.txt").string()));
  EXPECT_TRUE(fs::exists(cache() / "Web1" / kRevision)) << "the marker file";
  EXPECT_FALSE(fs::exists(cache() / "Web1.7zip")) << "the downloaded archive goes";
  std::size_t requests = server.requests().size();
  EXPECT_GE(requests, 1u);

  r = run(program);
  EXPECT_TRUE(mediaWereThere(r)) << r.output;
  EXPECT_EQ(requests, server.requests().size()) << "the second run downloads nothing";
}

TEST_F(SetupWebMediaE2eTest, APasswordBlockNeedsItsPassword) {
  setup::testing::LoopbackHttpServer server(archiveBytes(true));
  setup_e2e::SetupRun r = run(build(server.url("/file"), "wrong-word"));
  EXPECT_EQ(kMediaUnavailable, r.status) << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("Unable to extract installation data downloaded from the web"))
      << r.output;
  EXPECT_FALSE(fs::exists(cache() / "Web1")) << "no block is left behind";

  r = run(build(server.url("/file"), kPassword));
  EXPECT_TRUE(mediaWereThere(r)) << r.output;
  EXPECT_EQ("alpha", kiv::testing::readHostFile((cache() / "Web1/data/a.txt").string()));
  EXPECT_EQ(std::string::npos, r.output.find(kPassword)) << "never in the trace";
}

}  // namespace
