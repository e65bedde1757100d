/*
 * Checks which source wins by adding and removing them one at a time, and that trailing separators
 * are dropped. The environment variable and the fixed folder belong to the whole process, so the
 * second test clears both before it ends.
 */
#include "platform/machine/program_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/machine/machine_root.h"

namespace platform::machine {
namespace {

TEST(ProgramFolder, ImageFolderOutsideTheRootIsAHostPath) {
  unsetenv("KEVARUN_PROGRAM_FOLDER");
  std::filesystem::path exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  {
    // The test binary's own folder is outside any root: a host path.
    ScopedMachineRoot root("/nonexistent/machine");
    EXPECT_EQ(exeDir.string(), programFolder());
  }
}

TEST(ProgramFolder, ExplicitAndScopedFoldersWin) {
  setenv("KEVARUN_PROGRAM_FOLDER", "D:\\Shop\\", 1);
  EXPECT_EQ("D:\\Shop", programFolder());
  // The environment variable is still set here, so this shows that the fixed folder outranks it.
  setProgramFolder("C:\\KR\\");
  EXPECT_EQ("C:\\KR", programFolder());
  {
    ScopedProgramFolder scope("C:\\");
    EXPECT_EQ("C:", programFolder());  // + "\ConfigKR.ini" gives one backslash
    {
      ScopedProgramFolder inner("/srv/kevarun/");
      EXPECT_EQ("/srv/kevarun", programFolder());
    }
    EXPECT_EQ("C:", programFolder());
  }
  EXPECT_EQ("C:\\KR", programFolder());
  // Clearing the fixed folder uncovers the environment's value again.
  setProgramFolder("");
  EXPECT_EQ("D:\\Shop", programFolder());
  unsetenv("KEVARUN_PROGRAM_FOLDER");
}

}  // namespace
}  // namespace platform::machine
