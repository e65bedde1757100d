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
  EXPECT_EQ(0, seedShellFolders(files, facts)) << "a second start makes nothing";
  fs::remove_all(root);
}

}  // namespace
}  // namespace setup
