/*
 * Runs the builder on real files and reads its output back with the payload reader and with
 * libarchive. The fixture gives each test a folder of its own, and several tests count that
 * folder's entries to show that no temporary file stays behind. SETUP_PATH, set by the build,
 * names the program used as source. The program tests compare sizes and parsed payloads, the
 * archive tests a map of entry names to bytes.
 */
#include "tools/scriptbuild/script_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "setup/script/script_payload.h"
#include "tools/scriptbuild/script_description.h"

namespace scriptbuild {
namespace {

namespace fs = std::filesystem;

// The folder's name holds the process id and the test's name, so tests running at the same time in
// separate processes do not share files. TearDown removes it with all it holds.
class ScriptBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("scriptbuild_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// Both codes are required by the parser, so every description here starts with these two lines.
const char* const kScriptCodes =
    "product-code {6F9619FF-8B86-D011-B42D-00C04FC964FF}\n"
    "revision-code {0B2E5A71-3C44-4E1F-9A0D-5D7C21E8F0A3}\n";
const std::string kScript = std::string(kScriptCodes) +
                            "title Sample\n"
                            "statement Set Variable\n"
                            "  param RESULT\n"
                            "  param $\n"
                            "statement End\n";

TEST_F(ScriptBuilderTest, CopyOfSetupWithThePayloadAppended) {
  setup::ScriptPayload payload = parseDescription(kScript);
  std::string text = setup::writeScriptPayload(payload);
  writeSetupProgram(SETUP_PATH, text, path("setup1"));

  // The sum holds only if the source at SETUP_PATH is all image and carries no payload itself.
  EXPECT_EQ(fs::file_size(SETUP_PATH) + text.size(), fs::file_size(path("setup1")));
  struct stat st {};
  ASSERT_EQ(0, ::stat(path("setup1").c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 0777);
  // Reading the file back must give the parsed payload again, which checks the writer and the
  // reader against each other.
  EXPECT_EQ(payload, setup::readProgramPayload(path("setup1")));
  // Nothing else is left in the folder (no temporary file).
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));

  // A program that already carries a payload is copied without it.
  setup::ScriptPayload other =
      parseDescription(std::string(kScriptCodes) + "title Other\nstatement End\n");
  // The source is now image plus first payload. The size expected below counts the image and the
  // second payload only, so the first must have been dropped.
  writeSetupProgram(path("setup1"), setup::writeScriptPayload(other), path("setup2"));
  EXPECT_EQ(other, setup::readProgramPayload(path("setup2")));
  EXPECT_EQ(fs::file_size(SETUP_PATH) + setup::writeScriptPayload(other).size(),
            fs::file_size(path("setup2")));
}

TEST_F(ScriptBuilderTest, NeverWritesIntoTheSourceProgram) {
  fs::copy_file(SETUP_PATH, path("setup"));
  // A second name for the same inode: comparing path texts would miss it, comparing device and
  // inode does not.
  fs::create_hard_link(path("setup"), path("alias"));
  auto before = fs::file_size(path("setup"));
  for (const char* output : {"setup", "alias"}) {
    EXPECT_THROW(writeSetupProgram(path("setup"), "x\r\n", path(output)), BuildError);
  }
  EXPECT_EQ(before, fs::file_size(path("setup")));
}

// Three failures at different steps: a readable file that is no program, a source that does not
// exist, and an output whose parent is a regular file, so that its folder cannot be made.
TEST_F(ScriptBuilderTest, BadSourceLeavesNoOutput) {
  std::ofstream(path("notaprogram")) << "#!/bin/sh\necho hello\n";
  EXPECT_THROW(writeSetupProgram(path("notaprogram"), "x", path("out")), BuildError);
  EXPECT_THROW(writeSetupProgram(path("missing"), "x", path("out")), BuildError);
  std::ofstream(path("file")) << "";
  EXPECT_THROW(writeSetupProgram(SETUP_PATH, "x", path("file/out")), BuildError);
  EXPECT_FALSE(fs::exists(path("out")));
  // The two entries are "notaprogram" and "file", both made by this test; a leftover temporary
  // file would make it three.
  EXPECT_EQ(2, std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
}

// Two levels are missing, so the parents must be made as well, not only the last folder.
TEST_F(ScriptBuilderTest, TheOutputFolderIsMadeWhenMissing) {
  writeSetupProgram(SETUP_PATH, "x\r\n", path("new/folder/setup"));
  EXPECT_TRUE(fs::is_regular_file(path("new/folder/setup")));
}

TEST_F(ScriptBuilderTest, DescriptionFileToProgram) {
  std::ofstream(path("s.setup-script")) << kScript;
  buildSetupProgram(path("s.setup-script"), SETUP_PATH, path("setup"));
  auto payload = setup::readProgramPayload(path("setup"));
  ASSERT_TRUE(payload);
  EXPECT_EQ("Sample", payload->title);
  // The location is the description's file name without its folder, then '*' and the 0-based line
  // of the statement keyword.
  EXPECT_EQ("s.setup-script*3", payload->sourceLocations.at(0));
  EXPECT_THROW(buildSetupProgram(path("none.setup-script"), SETUP_PATH, path("x")), BuildError);
  // A folder exists and can be examined, so this reaches the regular-file test rather than the
  // failure to find the path.
  EXPECT_THROW(buildSetupProgram(dir_.string(), SETUP_PATH, path("x")), BuildError);  // a folder
  EXPECT_FALSE(fs::exists(path("x")));
}

}  // namespace
}  // namespace scriptbuild

namespace scriptbuild {
namespace {

/// The entries of an archive by name with their bytes; none when it cannot
/// be read with `password`.
std::optional<std::map<std::string, std::string>> webMediaEntries(const std::string& path,
                                                                  const std::string& password) {
  // The format is detected by the library, so one function reads both the 7z and the zip form.
  archive* a = archive_read_new();
  archive_read_support_format_all(a);
  if (!password.empty()) archive_read_add_passphrase(a, password.c_str());
  std::optional<std::map<std::string, std::string>> entries;
  if (archive_read_open_filename(a, path.c_str(), 65536) == ARCHIVE_OK) {
    entries.emplace();
    archive_entry* entry = nullptr;
    while (entries && archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      std::string bytes(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
      // A wrong password shows up when the data is read: fewer bytes than the header promised, or
      // an error code. The result is then emptied, which also ends the loop through its condition.
      if (!bytes.empty() &&
          archive_read_data(a, bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size()))
        entries.reset();
      else
        (*entries)[archive_entry_pathname(entry)] = bytes;
    }
  }
  archive_read_free(a);
  return entries;
}

TEST_F(ScriptBuilderTest, WebMediaArchivesHoldTheBlockUnderItsName) {
  fs::create_directories(dir_ / "Web1/sub");
  std::ofstream(dir_ / "Web1/a.txt") << "alpha";
  std::ofstream(dir_ / "Web1/sub/b.txt") << "beta";
  // The link must be missing from the entries whether or not its target exists on the machine.
  fs::create_symlink("/etc/hostname", dir_ / "Web1/link");
  const std::map<std::string, std::string> expected = {{"Web1/a.txt", "alpha"},
                                                       {"Web1/sub/b.txt", "beta"}};

  // The trailing slash is deliberate: the entries must still be stored under "Web1".
  writeWebMediaArchive(path("Web1/"), "", path("plain.7zip"));
  EXPECT_EQ(expected, webMediaEntries(path("plain.7zip"), ""));

  writeWebMediaArchive(path("Web1"), "descriptor", path("locked.7zip"));
  EXPECT_EQ(expected, webMediaEntries(path("locked.7zip"), "descriptor"));
  EXPECT_EQ(std::nullopt, webMediaEntries(path("locked.7zip"), "wrong"));
  EXPECT_FALSE(fs::exists(path("locked.7zip.partial")));

  // The folder is checked before the writer opens a file, so a missing one leaves nothing at the
  // output's name.
  EXPECT_THROW(writeWebMediaArchive(path("missing"), "", path("none.7zip")), BuildError);
  EXPECT_FALSE(fs::exists(path("none.7zip")));
}

}  // namespace
}  // namespace scriptbuild
