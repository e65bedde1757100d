/*
 * Tests the creation of support folders on a temporary machine root whose C:\Temp is made afresh
 * for each test. The cases cover names already taken, the folder's mode, simultaneous runs and a
 * missing parent. They look at the host's files as well as the returned Windows path, since the
 * path alone would not show a link that was followed.
 */
#include "setup/system/support_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "platform/winpath/temp_machine_test_util.h"

namespace setup {
namespace {

namespace fs = std::filesystem;

class SupportFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { machine.mkdir("drive_c/Temp"); }
  // The host path of a name in C:\Temp, for checks that go past the Windows path layer.
  fs::path host(const std::string& name) const { return machine.root() + "/drive_c/Temp/" + name; }

  platform::winpath::TempMachine machine;
};

TEST_F(SupportFolderTest, TheFirstFreeNumberIsTakenPastFoldersFilesAndLinks) {
  machine.mkdir("drive_c/Temp/kiv1");
  machine.mkdir("drive_c/Temp/kiv2");
  machine.put("drive_c/Temp/kiv3", "a file");
  machine.mkdir("drive_c/elsewhere");
  fs::create_directory_symlink(machine.root() + "/drive_c/elsewhere", host("kiv4"));
  fs::create_symlink(machine.root() + "/drive_c/nothing", host("kiv5"));  // dangling
  EXPECT_EQ("C:\\Temp\\kiv6\\", createSupportFolder(machine.fs(), "C:\\Temp\\"));
  // symlink_status does not follow links, so a link to a folder would fail this check.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(host("kiv6"))));
  EXPECT_TRUE(fs::is_empty(machine.root() + "/drive_c/elsewhere"));
  // Had creation gone through the dangling link kiv5, its target would now exist.
  EXPECT_FALSE(fs::exists(machine.root() + "/drive_c/nothing"));
}

TEST_F(SupportFolderTest, TheFolderIsPrivateWhateverTheUmask) {
  for (mode_t mask : {0000, 0077, 0777}) {
    SCOPED_TRACE(mask);
    // The umask belongs to the whole process, so the old one is kept and put back before the
    // checks.
    mode_t before = ::umask(mask);
    std::string folder = createSupportFolder(machine.fs(), "C:\\Temp\\");
    ::umask(before);
    struct stat info {};
    ASSERT_EQ(0, ::stat(machine.fs().hostPath(folder).c_str(), &info));
    // The mask 07777 keeps the permission bits together with set-id and sticky, and leaves out the
    // file type.
    EXPECT_EQ(0700u, info.st_mode & 07777);
  }
}

TEST_F(SupportFolderTest, RunsAtOnceNeverShareAFolder) {
  std::set<std::string> folders;
  std::mutex mutex;
  std::vector<std::thread> runs;
  for (int t = 0; t < 8; ++t) {
    runs.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        std::string folder = createSupportFolder(machine.fs(), "C:\\Temp\\");
        // The lock guards only the set; the folders are created outside it, so the eight threads
        // really compete for numbers.
        std::lock_guard lock(mutex);
        folders.insert(folder);
      }
    });
  }
  for (std::thread& run : runs) run.join();
  // 8 threads times 10 folders; a path handed out twice would be stored once and leave fewer than
  // 80.
  EXPECT_EQ(80u, folders.size());
}

// The parent has to exist beforehand: only the numbered folder is created, not the path leading to
// it.
TEST_F(SupportFolderTest, AMissingTemporaryFolderIsAnError) {
  EXPECT_NE(
      0u, platform::winpath::errorOf([&] { createSupportFolder(machine.fs(), "C:\\Missing\\"); }));
}

}  // namespace
}  // namespace setup
