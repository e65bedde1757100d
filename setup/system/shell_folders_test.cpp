/*
 * Checks the shell folder table from both sides: seeding is run on a real folder of the host that
 * plays the machine root, and the lookup is asked for a list of numbers. The lookup test touches
 * no disk, so its "exists" means that a path is returned.
 */
#include "setup/system/shell_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/machine/os_facts.h"
#include "platform/winpath/host_file_system.h"

namespace setup {
namespace {

namespace fs = std::filesystem;

TEST(SeedShellFolders, AFreshRootGetsTheFoldersEveryWindowsHasOnce) {
  // The process id keeps test processes running at once apart; the removal clears what an earlier
  // run with the same id may have left.
  const fs::path root =
      fs::temp_directory_path() / ("shell_folders_seed_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  platform::winpath::HostFileSystem files(root.string());
  platform::machine::OsFacts facts;
  facts.userName = "Tester";

  EXPECT_LT(0, seedShellFolders(files, facts));
  for (const char* folder :
       {"drive_c/Users/Public/Desktop", "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs",
        "drive_c/Users/Tester/Desktop", "drive_c/Windows/system32"})
    EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
  // The count covers only folders made by the call, so zero shows that the first call left none of
  // them missing.
  EXPECT_EQ(0, seedShellFolders(files, facts)) << "a second start makes nothing";
  fs::remove_all(root);
}

// Every shell folder "Get Folder Location" asks for, per user and for all
// users, is one the machine has.
TEST(DefaultShellFolder, EveryFolderTheScriptsAskForExists) {
  platform::machine::OsFacts facts;
  facts.userName = "Tester";
  // Decimal here, hexadecimal in the table: 59 is 0x3B, the Burn folder, and 40 is 0x28, the
  // profile.
  const int asked[] = {32, 33, 5, 46, 6,  31, 13, 53, 39, 54, 14, 55, 19, 27, 48, 47, 11, 22,
                       7,  24, 2, 23, 26, 35, 59, 0,  25, 20, 40, 62, 38, 43, 8,  9,  21, 28};
  for (int csidl : asked) EXPECT_TRUE(defaultShellFolder(csidl, facts)) << csidl;
  EXPECT_EQ("C:\\Users\\Tester", defaultShellFolder(40, facts));
  EXPECT_EQ("C:\\Users", defaultShellFolder(62, facts));
  EXPECT_EQ("C:\\Users\\Tester\\AppData\\Local\\Microsoft\\Windows\\Burn\\Burn",
            defaultShellFolder(59, facts));
}

}  // namespace
}  // namespace setup
