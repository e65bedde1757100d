#include "platform/profile/profile_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/profile/private_profile.h"

namespace platform::profile {
namespace {

namespace fs = std::filesystem;

class HostProfileFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("profile_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const char* name) const { return (dir / name).string(); }

  fs::path dir;
  HostProfileFiles files;
};

TEST_F(HostProfileFilesTest, ReadsWritesAndTellsMissingFiles) {
  EXPECT_EQ(std::nullopt, files.read(path("a.ini")));
  EXPECT_FALSE(files.exists(path("a.ini")));
  std::string bytes("[S]\r\nk=\xE8\0x\r\n", 12);
  EXPECT_TRUE(files.write(path("a.ini"), bytes));
  EXPECT_TRUE(files.exists(path("a.ini")));
  EXPECT_EQ(bytes, files.read(path("a.ini")));
  EXPECT_TRUE(files.write(path("a.ini"), "x"));
  EXPECT_EQ("x", files.read(path("a.ini")));
  EXPECT_FALSE(files.write(path("no/such/folder/a.ini"), "x"));
}

TEST_F(HostProfileFilesTest, FolderInPlaceOfTheFileIsLeftAlone) {
  fs::create_directory(dir / "d.ini");
  EXPECT_EQ(std::nullopt, files.read(path("d.ini")));
  EXPECT_EQ("def", getPrivateProfileString(files, "S", "k", "def", 100, path("d.ini")));
  EXPECT_FALSE(writePrivateProfileString(files, "S", "k", "v", path("d.ini")));
  EXPECT_TRUE(fs::is_directory(dir / "d.ini"));
}

/// Runs `body` in a child process as an ordinary user: when the tests run as
/// root, the child first drops to `kUnprivileged`, for whom file permissions
/// hold as for anybody. Returns the child's exit code (the body's value),
/// or -1 when it did not end normally.
constexpr uid_t kUnprivileged = 65534;  // nobody
int asOrdinaryUser(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(kUnprivileged) != 0 || ::setuid(kUnprivileged) != 0)) {
      ::_exit(100);
    }
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(HostProfileFilesTest, ReadOnlyFileKeepsItsValue) {
  ASSERT_TRUE(files.write(path("r.ini"), "[S]\r\nk=1\r\n"));
  // Its owner is the user the child runs as; only the read-only bit stands
  // in its way.
  if (::geteuid() == 0) {
    ASSERT_EQ(0, ::chown(path("r.ini").c_str(), kUnprivileged, kUnprivileged));
  }
  fs::permissions(dir / "r.ini", fs::perms::owner_write, fs::perm_options::remove);
  enum : int { kWriteRefused = 1, kValueKept = 2 };
  const int outcome = asOrdinaryUser([&] {
    HostProfileFiles own;
    return (writePrivateProfileString(own, "S", "k", "2", path("r.ini")) ? 0 : kWriteRefused) |
           (getPrivateProfileString(own, "S", "k", "", 100, path("r.ini")) == "1" ? kValueKept : 0);
  });
  EXPECT_EQ(kWriteRefused | kValueKept, outcome);
  EXPECT_EQ("[S]\r\nk=1\r\n", files.read(path("r.ini")));
}

TEST_F(HostProfileFilesTest, ProfileRoundTrip) {
  EXPECT_TRUE(writePrivateProfileString(files, "STATO", "Completato", "1", path("Status.ini")));
  EXPECT_EQ("[STATO]\r\nCompletato=1\r\n", files.read(path("Status.ini")));
  EXPECT_EQ(1, getPrivateProfileInt(files, "stato", "completato", 0, path("Status.ini")));
}

}  // namespace
}  // namespace platform::profile
