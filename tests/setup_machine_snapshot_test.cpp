/*
 * Checks that two snapshots of an untouched machine root compare as equal, and that changes made
 * between two snapshots are listed line by line. The fixture gives a test its own root with a
 * folder, a file and one registry value. The test takes a snapshot, may alter the root through
 * writeFile and setValue, then takes another and compares them. The order matters: a change shows
 * up only when it falls between the two snapshots.
 */
#include "tests/setup_machine_snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/registry/registry.h"

namespace {
namespace fs = std::filesystem;
namespace reg = platform::registry;
using machine_snapshot::snapshotChanges;
using machine_snapshot::takeMachineSnapshot;

class MachineSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("snapshot-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "drive_c/KR");
    writeFile("drive_c/KR/a.ini", "[S]\r\nK=1\r\n");
    // The explicit length 6 counts C, colon, backslash, K, R and the closing NUL. Without it the
    // string would stop before the NUL, and the dump would lack its \x00.
    setValue("SOFTWARE\\Vendor", "Path", reg::REG_SZ, std::string("C:\\KR\0", 6));
  }
  void TearDown() override { fs::remove_all(root_); }

  void writeFile(const std::string& relative, const std::string& bytes) {
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }
  void setValue(const std::string& key, const std::string& name, reg::DWORD type,
                const std::string& data) {
    auto registry =
        reg::openRegistryFile(reg::registryFilePath(root_.string()), reg::Bitness{false, false});
    reg::HKEY handle = 0;
    ASSERT_EQ(reg::ERROR_SUCCESS, registry->RegCreateKeyExA(reg::HKEY_LOCAL_MACHINE, key, 0,
                                                            reg::KEY_ALL_ACCESS, &handle));
    registry->RegSetValueExA(handle, name, type, reinterpret_cast<const reg::BYTE*>(data.data()),
                             static_cast<reg::DWORD>(data.size()));
    registry->RegCloseKey(handle);
  }

  fs::path root_;
};

TEST_F(MachineSnapshotTest, SameRootHasNoChanges) {
  auto first = takeMachineSnapshot(root_);
  EXPECT_EQ(1u, first.files.count("drive_c/KR/a.ini"));
  EXPECT_EQ(0u, first.files.count("registry.db"));
  EXPECT_NE(std::string::npos,
            first.registryText().find(
                "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor \"Path\" REG_SZ \"C:\\\\KR\\x00\"\n"));
  EXPECT_EQ("", machine_snapshot::snapshotDiff(first, takeMachineSnapshot(root_)));
}

TEST_F(MachineSnapshotTest, ListsEveryKindOfChange) {
  ::chmod((root_ / "drive_c/KR").c_str(), 0755);
  auto before = takeMachineSnapshot(root_);
  fs::create_directories(root_ / "drive_c/New");
  fs::remove(root_ / "drive_c/KR/a.ini");
  writeFile("drive_c/KR/a.ini", "[S]\r\nK=22\r\n");
  ::chmod((root_ / "drive_c/KR").c_str(), 0700);
  setValue("SOFTWARE\\Vendor", "Path", reg::REG_SZ, std::string("C:\\K\0", 5));
  setValue("SOFTWARE\\Vendor\\Sub", "Count", reg::REG_DWORD, std::string("\x02\0\0\0", 4));
  auto after = takeMachineSnapshot(root_);

  // Byte 7 counts from zero: [S] with CR LF fills bytes 0 to 4, K and = are 5 and 6, so the old 1
  // meets the new 2 at 7. Registry lines are ordered by their text and not by sign: R sorts before
  // a backslash and H before an opening bracket, so the value of Sub precedes its key.
  std::vector<std::string> expected = {
      "~ mode drive_c/KR: 0755 -> 0700",
      "~ file drive_c/KR/a.ini: 10 -> 11 bytes, first difference at byte 7",
      "+ folder drive_c/New",
      "- registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor \"Path\" REG_SZ \"C:\\\\KR\\x00\"",
      "+ registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor \"Path\" REG_SZ \"C:\\\\K\\x00\"",
      "+ registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Sub \"Count\" REG_DWORD hex:02,00,00,00",
      "+ registry [HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Sub]",
  };
  EXPECT_EQ(expected, snapshotChanges(before, after));
}

}  // namespace
