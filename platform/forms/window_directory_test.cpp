/*
 * Checks the shared directory with real files in a temporary folder: finding by caption, replacing
 * a caption, withdrawing, cleaning up after a dead process, and the way a desktop uses it. Each
 * test gets a fresh folder, which is removed afterwards.
 */
#include "platform/forms/window_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/forms/forms_test_util.h"

namespace platform::forms {
namespace {

namespace fs = std::filesystem;

class WindowDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "forms-windows-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so pattern holds the real path
    // afterwards.
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
};

// Two directories over one folder behave as two programs: each lock is held
// by its own open file, so one sees the other's windows as live.
TEST_F(WindowDirectoryTest, AnotherProgramsWindowIsFoundByCaptionUntilWithdrawn) {
  // This subfolder does not exist yet; the first constructor has to create it.
  std::string folder = (root / "windows").string();
  SharedWindowDirectory first(folder);
  SharedWindowDirectory second(folder);
  first.publish(0x20010, "AAA");
  first.publish(0x20010, " BELVORNO    Kevarun  ( Istanza 1 )");
  EXPECT_EQ(0x20010, second.find(" belvorno    KEVARUN  ( Istanza 1 )"));
  EXPECT_EQ(0, second.find("AAA")) << "the old caption is gone";
  // Only one digit differs from the published caption: the whole text must match.
  EXPECT_EQ(0, second.find(" BELVORNO    Kevarun  ( Istanza 0 )"));
  first.withdraw(0x20010);
  EXPECT_EQ(0, second.find(" BELVORNO    Kevarun  ( Istanza 1 )"));
}

TEST_F(WindowDirectoryTest, WindowsOfAProgramThatDiedAreForgotten) {
  SharedWindowDirectory directory(root.string());
  // The temporary stream is closed at the end of the statement and takes no lock, so the file
  // looks like one whose process has gone.
  std::ofstream(root / "999999-77.window") << "Ghost";
  EXPECT_EQ(0, directory.find("Ghost"));
  EXPECT_FALSE(fs::exists(root / "999999-77.window"));
}

TEST_F(WindowDirectoryTest, DesktopPublishesItsFormsForTheOtherPrograms) {
  // Declared before the bench, so both directories outlive the desktop that is given a pointer to
  // one.
  SharedWindowDirectory mine(root.string());
  SharedWindowDirectory theirs(root.string());
  FormsBench bench;
  Form main(bench.desktop, "Main");
  main.load();
  bench.desktop.setWindowDirectory(&mine);
  main.setCaption("Kevarun 2");
  EXPECT_EQ(main.hwnd(), theirs.find("Kevarun 2"));

  theirs.publish(0x5550, "Kevarun 3");
  EXPECT_EQ(0x5550, bench.desktop.findWindowByCaption("Kevarun 3"));
  main.unload();
  EXPECT_EQ(0, theirs.find("Kevarun 2"));
  bench.desktop.setWindowDirectory(nullptr);
}

}  // namespace
}  // namespace platform::forms
