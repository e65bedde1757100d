/*
 * Drives the Game Explorer registration end to end: the real install library is written into a
 * temporary machine, loaded and called, and the tests then read the store it leaves in
 * gameexplorer/games.txt. The object under test and the library share no memory, only the
 * environment variable naming the machine's root, so the fixture sets that before any call.
 * Preparation has to come before installing or removing, because the calls load the file it
 * writes.
 */
#include "setup/engines/stores/game_explorer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/winpath/temp_machine_test_util.h"

namespace setup {
namespace {

/// A machine whose root the install library finds too (it reads the
/// environment, as a separate library does).
class GameExplorerTest : public ::testing::Test {
 protected:
  // The support folder is made first because preparation fails when the folder it writes to is
  // absent.
  GameExplorerTest() {
    machine.mkdir("drive_c/Support");
    ::setenv("KEVARUN_MACHINE_ROOT", machine.root().c_str(), 1);
  }
  // Cleared so that no later test in this process finds a root whose machine is gone.
  ~GameExplorerTest() override { ::unsetenv("KEVARUN_MACHINE_ROOT"); }
  std::string games() { return machine.hostRead("gameexplorer/games.txt"); }

  platform::winpath::TempMachine machine;
};

TEST_F(GameExplorerTest, TheLibraryIsWrittenOnceAndCalledEachTime) {
  GameExplorer explorer(machine.fs());
  // Nothing is prepared yet, so there is no library path to load and the call answers
  // kGameUxMissing.
  EXPECT_EQ(kGameUxMissing, explorer.InstallGameUX("C:\\Games\\a.dll", "C:\\Games", 3));

  ASSERT_TRUE(explorer.PrepareGameUXHelper("C:\\Support"));
  EXPECT_EQ("C:\\Support\\gameux.dll", explorer.libraryPath());
  EXPECT_EQ(gameuxResource(), machine.hostRead("drive_c/Support/gameux.dll"));
  EXPECT_FALSE(gameuxResource().empty());
  // A second preparation writes nothing (the file as it stands is kept).
  machine.put("drive_c/Support/marker");
  EXPECT_FALSE(explorer.PrepareGameUXHelper("C:\\Support"));
  // Another folder changes nothing after the first write: the path below still names C:\Support.
  EXPECT_FALSE(explorer.PrepareGameUXHelper("C:\\Elsewhere"));
  EXPECT_EQ("C:\\Support\\gameux.dll", explorer.libraryPath());

  EXPECT_EQ(0, explorer.InstallGameUX("C:\\Games\\Bar\\gdf.dll", "C:\\Games\\Bar", kGameUxAllUsers));
  EXPECT_EQ(0, explorer.InstallGameUX("C:\\Games\\Tris\\gdf.dll", "C:\\Games\\Tris",
                                      kGameUxCurrentUser));
  EXPECT_EQ("C:\\Games\\Bar\\gdf.dll\tC:\\Games\\Bar\t3\nC:\\Games\\Tris\\gdf.dll\tC:\\Games\\Tris\t2\n",
            games());
  // The store matches definitions without regard to ASCII case, so this differently cased path
  // removes the Bar line and leaves Tris.
  EXPECT_EQ(0, explorer.UninstallGameUX("c:\\games\\bar\\GDF.DLL"));
  EXPECT_EQ("C:\\Games\\Tris\\gdf.dll\tC:\\Games\\Tris\t2\n", games());
  // The library's own answers pass through unchanged.
  EXPECT_EQ(static_cast<std::int32_t>(0x80070490u), explorer.UninstallGameUX("C:\\Games\\None.dll"));
  // Scope 7 is neither 2 nor 3, so the library refuses it before touching the store.
  EXPECT_EQ(static_cast<std::int32_t>(0x80070057u), explorer.InstallGameUX("C:\\x.dll", "C:\\", 7));
}

// A tab, a line end or "%" in a path cannot break the store's lines.
TEST_F(GameExplorerTest, TheStoreEscapesWhatWouldBreakItsLines) {
  GameExplorer explorer(machine.fs());
  ASSERT_TRUE(explorer.PrepareGameUXHelper("C:\\Support"));
  EXPECT_EQ(0, explorer.InstallGameUX("C:\\G\tx\n%\\gdf.dll", "C:\\G\r\nnext\t3", 2));
  EXPECT_EQ(0, explorer.InstallGameUX("C:\\Other\\gdf.dll", "C:\\Other", 3));
  // In "%093" the tab became "%09" and the 3 belongs to the folder's name; the real scope, 2,
  // follows the unescaped tab.
  EXPECT_EQ(
      "C:\\G%09x%0A%25\\gdf.dll\tC:\\G%0D%0Anext%093\t2\n"
      "C:\\Other\\gdf.dll\tC:\\Other\t3\n",
      games());
  EXPECT_EQ(0, explorer.UninstallGameUX("C:\\G\tx\n%\\gdf.dll"));
  EXPECT_EQ("C:\\Other\\gdf.dll\tC:\\Other\t3\n", games());
}

TEST_F(GameExplorerTest, ALibraryThatCannotBeLoadedOrLacksTheEntry) {
  // Preparation only copies bytes, so it succeeds with any content; the failure shows when the
  // file is loaded.
  GameExplorer notALibrary(machine.fs(), "this is not a shared object");
  ASSERT_TRUE(notALibrary.PrepareGameUXHelper("C:\\Support"));
  EXPECT_EQ(kGameUxMissing, notALibrary.InstallGameUX("C:\\g.dll", "C:\\", 2));
  EXPECT_EQ(kGameUxMissing, notALibrary.UninstallGameUX("C:\\g.dll"));

  GameExplorer nowhere(machine.fs());
  EXPECT_FALSE(nowhere.PrepareGameUXHelper("C:\\Missing\\Folder"));
  EXPECT_EQ(kGameUxMissing, nowhere.InstallGameUX("C:\\g.dll", "C:\\", 2));
}

}  // namespace
}  // namespace setup
