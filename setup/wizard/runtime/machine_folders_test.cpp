/*
 * Checks MachineFolders against a temporary machine with drives C and E, one hidden folder and one
 * plain file. Listings are compared as whole vectors, so order and omissions count too.
 */
#include "setup/wizard/runtime/machine_folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/winpath/temp_machine_test_util.h"

namespace setup::wizard {
namespace {

TEST(MachineFolders, DrivesAndFoldersAreTheMachinesAsWindowsPaths) {
  platform::winpath::TempMachine m;
  m.mkdir("drive_c/Program Files/Acme");
  m.mkdir("drive_c/program data");
  m.mkdir("drive_c/Hidden");
  m.put("drive_c/file.txt");
  m.mkdir("drive_e/Setup");
  m.fs().setAttributes("C:\\Hidden", platform::winpath::FILE_ATTRIBUTE_HIDDEN);
  MachineFolders folders(m.fs());
  EXPECT_EQ((std::vector<std::string>{"C:\\", "E:\\"}), folders.drives());
  EXPECT_EQ((std::vector<std::string>{"KR", "program data", "Program Files"}),
            folders.subfolders("C:\\"));
  // Lower case and a trailing backslash still find the folder.
  EXPECT_EQ((std::vector<std::string>{"Acme"}), folders.subfolders("c:\\program files\\"));
  EXPECT_TRUE(folders.subfolders("C:\\Missing").empty());

  struct Case {
    const char* path;
    const char* start;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Acme\\", "C:\\Program Files\\Acme"},
      {"C:\\Program Files\\Acme\\Not\\Yet", "C:\\Program Files\\Acme"},
      {"E:\\Setup\\..\\New", "E:\\"},
      {"F:\\Nowhere", "C:\\"},       // no such drive
      {"/home/user/setup", "C:\\"},  // a host path is not offered
      {"..\\relative", "C:\\"},
      {"", "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.start, folders.startFolder(c.path));
  }
}

}  // namespace
}  // namespace setup::wizard
