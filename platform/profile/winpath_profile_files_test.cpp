/*
 * Checks profile reads and writes through Windows-form paths, including a file that is there but
 * refuses access.
 */
#include "platform/profile/winpath_profile_files.h"

#include <gtest/gtest.h>

#include "platform/profile/private_profile.h"
#include "platform/winpath/faulty_file_system.h"
#include "platform/winpath/host_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "platform/winpath/win_error.h"

namespace platform::profile {
namespace {

class WinPathProfileFilesTest : public ::testing::Test {
 protected:
  winpath::TempMachine machine;
  // files keeps a reference to faulty, so faulty has to be declared first: it is then built before
  // files and destroyed after it.
  winpath::FaultyFileSystem faulty{winpath::hostFileSystem()};
  WinPathProfileFiles files{faulty};
};

TEST_F(WinPathProfileFilesTest, ReadsAndWritesThroughWindowsPaths) {
  writePrivateProfileString(files, "PORTA", "ComPort", "20", "C:\\KR\\ConfigKR.ini");
  EXPECT_EQ("[PORTA]\r\nComPort=20\r\n", *files.read("c:\\kr\\CONFIGKR.INI"));
  EXPECT_EQ("20",
            getPrivateProfileString(files, "porta", "COMPORT", "", 255, "C:\\KR\\configkr.ini"));
}

TEST_F(WinPathProfileFilesTest, UnreadableFileGivesDefaultsAndIsNeverReplaced) {
  files.write("C:\\KR\\Status.ini", "[STATO]\r\nCompletato=1\r\n");
  // From here on the file exists but cannot be reached, so the read falls back to x and the write
  // must be refused, not start a new file.
  faulty.failPath("C:\\KR\\Status.ini", winpath::ERROR_ACCESS_DENIED);
  EXPECT_EQ("x",
            getPrivateProfileString(files, "STATO", "Completato", "x", 255, "C:\\KR\\Status.ini"));
  EXPECT_FALSE(writePrivateProfileString(files, "STATO", "Completato", "0", "C:\\KR\\Status.ini"));
  // With the fault gone, the old value 1 shows that the refused write left the contents alone.
  faulty.clearFaults();
  EXPECT_EQ("1",
            getPrivateProfileString(files, "STATO", "Completato", "x", 255, "C:\\KR\\Status.ini"));
}

}  // namespace
}  // namespace platform::profile
