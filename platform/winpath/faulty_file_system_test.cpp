/*
 * Checks that faults planted in a file system wrapper reach its callers as Win32 codes while other
 * paths keep working. Two kinds are covered: a path handed to failPath, optionally for a number of
 * tries, and the n-th write below a host folder, picked by a WriteFaultCounter. Each test starts
 * from the same two small files, and errorOf turns a call into its code, 0 standing for success.
 */
#include "platform/winpath/faulty_file_system.h"

#include <gtest/gtest.h>

#include <functional>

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
  // Has to stay declared after the machine: members are built in declaration order, and this
  // initialiser calls into it.
  FaultyFileSystem fs{m.fs()};
};

TEST_F(FaultyFileSystemTest, DeniedFolderFailsEveryUseBelowIt) {
  fs.failPath("C:\\KR\\KR_IN", ERROR_ACCESS_DENIED);
  // The fault was planted in capitals and is met in another letter case, so matching must ignore
  // case.
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.readFile("c:\\kr\\kr_in\\CMD.TXT"); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.writeFile("C:\\KR\\KR_IN\\new.txt", ""); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.findFiles("C:\\KR\\KR_IN\\*.txt"); }));
  // One end of a two-path call is enough: here the target lies in the denied folder, in the copy
  // below it is the source.
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            errorOf([&] { fs.moveFile("C:\\KR\\KR_OUT\\old.txt", "C:\\KR\\KR_IN\\old.txt"); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            errorOf([&] { fs.copyFile("C:\\KR\\KR_IN\\cmd.txt", "C:\\KR\\c.txt", false); }));
  EXPECT_TRUE(fs.isFile("C:\\KR\\KR_IN\\cmd.txt"));  // queries still answer
  EXPECT_EQ("old", fs.readFile("C:\\KR\\KR_OUT\\old.txt"));
  // A missing file makes readFile return nothing rather than throw, so 0 proves no fault was met.
  // A bare prefix match would fail here, since "KR_IN2" begins with "KR_IN".
  EXPECT_EQ(0u, errorOf([&] { fs.readFile("C:\\KR\\KR_IN2\\x"); }));  // a sibling, not below
  fs.clearFaults();
  EXPECT_EQ("cmd", fs.readFile("C:\\KR\\KR_IN\\cmd.txt"));
}

TEST_F(FaultyFileSystemTest, InUseForAFewTriesThenFree) {
  // The two tries are shared by all kinds of use: the delete takes one, the open the other, and
  // the third call goes through.
  fs.failPath("C:\\KR\\KR_IN\\cmd.txt", ERROR_SHARING_VIOLATION, 2);
  EXPECT_EQ(ERROR_SHARING_VIOLATION, errorOf([&] { fs.deleteFile("C:\\KR\\KR_IN\\cmd.txt"); }));
  EXPECT_EQ(ERROR_SHARING_VIOLATION,
            errorOf([&] { fs.openFile("C:\\KR\\KR_IN\\cmd.txt", OpenMode::Read); }));
  fs.deleteFile("C:\\KR\\KR_IN\\cmd.txt");
  EXPECT_FALSE(m.hostExists("drive_c/KR/KR_IN/cmd.txt"));
}

TEST_F(FaultyFileSystemTest, RelativePathsMeetFaultsOnFullPaths) {
  fs.failPath("C:\\KR\\KR_OUT\\old.txt", ERROR_ACCESS_DENIED);
  // Expects C:\KR as the current folder, which turns this into C:\KR\KR_OUT\OLD.TXT. Without a
  // count the fault persists, so the next call meets it too.
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.deleteFile("KR_OUT\\OLD.TXT"); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.setAttributes("KR_OUT\\old.txt", 0); }));
}

TEST_F(FaultyFileSystemTest, CountModeFailsTheChosenWriteBelowTheRootOnce) {
  // Writes 1..6 in a run's own folder: file written, folder made, copy
  // target, move target, attributes, file opened for writing. Reads, finds,
  // deletes and what lies outside the counted root do not count.
  for (std::uint64_t failAt = 1; failAt <= 6; ++failAt) {
    SCOPED_TRACE(failAt);
    // A fresh folder for each run, because a Sub or c.txt left by the last run would make the
    // mkdir or the move fail with 183.
    const std::string run = "C:\\KR\\Run" + std::to_string(failAt);
    fs.createFolder(run);
    m.mkdir("drive_d");
    FaultyFileSystem faulty{m.fs()};
    WriteFaultCounter counter(failAt);
    faulty.countWrites(&counter, m.root() + "/drive_c");
    faulty.writeFile(run + "\\early.txt", "");  // before arming: not counted
    counter.arm();
    faulty.readFile("C:\\KR\\KR_IN\\cmd.txt");
    faulty.findFiles(run + "\\*.*");
    faulty.deleteFile(run + "\\early.txt");
    faulty.writeFile("D:\\outside.txt", "");
    // The order matters: the copy needs a.txt and Sub, the move needs b.txt, and the attributes
    // need c.txt.
    const std::function<void()> writes[] = {
        [&] { faulty.writeFile(run + "\\a.txt", "a"); },
        [&] { faulty.createFolder(run + "\\Sub"); },
        [&] { faulty.copyFile(run + "\\a.txt", run + "\\Sub\\b.txt", false); },
        [&] { faulty.moveFile(run + "\\Sub\\b.txt", run + "\\c.txt"); },
        [&] { faulty.setAttributes(run + "\\c.txt", 0); },
        [&] { faulty.openFile(run + "\\d.txt", OpenMode::Write); },
    };
    for (std::uint64_t i = 1; i <= 6; ++i) {
      std::uint32_t code = errorOf(writes[i - 1]);
      // With failAt 3, writes 1 and 2 give 0, the copy gives 5, and its repeat succeeds so that
      // the move finds b.txt.
      EXPECT_EQ(i == failAt ? ERROR_ACCESS_DENIED : 0u, code) << "write " << i;
      if (code) writes[i - 1]();  // the same write works the second time
    }
    // Six writes and one repeat: the refused attempt counts as well.
    EXPECT_EQ(7u, counter.writes());
    const std::string failed[] = {"write " + run + "\\a.txt",     "mkdir " + run + "\\Sub",
                                  "copy " + run + "\\Sub\\b.txt", "move " + run + "\\c.txt",
                                  "setattr " + run + "\\c.txt",   "open " + run + "\\d.txt"};
    EXPECT_EQ(failed[failAt - 1], counter.failedWrite()) << "the report names the failed write";
  }
}

}  // namespace
}  // namespace platform::winpath
