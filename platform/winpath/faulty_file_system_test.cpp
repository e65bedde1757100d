#include "platform/winpath/faulty_file_system.h"

#include <gtest/gtest.h>

#include "platform/winpath/temp_machine_test_util.h"

namespace platform::winpath {
namespace {

class FaultyFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.put("drive_c/KR/KR_IN/cmd.txt", "cmd");
    m.put("drive_c/KR/KR_OUT/old.txt", "old");
  }
  TempMachine m;
  FaultyFileSystem fs{m.fs()};
};

TEST_F(FaultyFileSystemTest, DeniedFolderFailsEveryUseBelowIt) {
  fs.failPath("C:\\KR\\KR_IN", ERROR_ACCESS_DENIED);
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.readFile("c:\\kr\\kr_in\\CMD.TXT"); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.writeFile("C:\\KR\\KR_IN\\new.txt", ""); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.findFiles("C:\\KR\\KR_IN\\*.txt"); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            errorOf([&] { fs.moveFile("C:\\KR\\KR_OUT\\old.txt", "C:\\KR\\KR_IN\\old.txt"); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            errorOf([&] { fs.copyFile("C:\\KR\\KR_IN\\cmd.txt", "C:\\KR\\c.txt", false); }));
  EXPECT_TRUE(fs.isFile("C:\\KR\\KR_IN\\cmd.txt"));  // queries still answer
  EXPECT_EQ("old", fs.readFile("C:\\KR\\KR_OUT\\old.txt"));
  EXPECT_EQ(0u, errorOf([&] { fs.readFile("C:\\KR\\KR_IN2\\x"); }));  // a sibling, not below
  fs.clearFaults();
  EXPECT_EQ("cmd", fs.readFile("C:\\KR\\KR_IN\\cmd.txt"));
}

TEST_F(FaultyFileSystemTest, InUseForAFewTriesThenFree) {
  fs.failPath("C:\\KR\\KR_IN\\cmd.txt", ERROR_SHARING_VIOLATION, 2);
  EXPECT_EQ(ERROR_SHARING_VIOLATION, errorOf([&] { fs.deleteFile("C:\\KR\\KR_IN\\cmd.txt"); }));
  EXPECT_EQ(ERROR_SHARING_VIOLATION,
            errorOf([&] { fs.openFile("C:\\KR\\KR_IN\\cmd.txt", OpenMode::Read); }));
  fs.deleteFile("C:\\KR\\KR_IN\\cmd.txt");
  EXPECT_FALSE(m.hostExists("drive_c/KR/KR_IN/cmd.txt"));
}

TEST_F(FaultyFileSystemTest, RelativePathsMeetFaultsOnFullPaths) {
  fs.failPath("C:\\KR\\KR_OUT\\old.txt", ERROR_ACCESS_DENIED);
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.deleteFile("KR_OUT\\OLD.TXT"); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.setAttributes("KR_OUT\\old.txt", 0); }));
}

}  // namespace
}  // namespace platform::winpath
