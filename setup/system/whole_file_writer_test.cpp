/*
 * Runs writeWholeFile on a temporary machine whose C: drive is the host folder drive_c, writing
 * through Windows paths and checking content, access bits and links on the host side. The first
 * test is one sequence on a.txt, where each step relies on the content and attributes the previous
 * one left.
 */
#include "setup/system/whole_file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/winpath/temp_machine_test_util.h"

namespace setup {
namespace {

namespace wp = platform::winpath;

TEST(WholeFileWriterTest, TheNewFileTakesTheOldOnesPlaceOnlyOnceComplete) {
  wp::TempMachine machine;
  wp::FileSystem& fs = machine.fs();
  writeWholeFile(fs, "C:\\KR\\a.txt", "one");
  EXPECT_EQ("one", machine.hostRead("drive_c/KR/a.txt"));
  fs.setAttributes("C:\\KR\\a.txt", wp::FILE_ATTRIBUTE_HIDDEN);
  // Another spelling of the same name must replace a.txt and keep its hidden attribute, not make a
  // second file.
  writeWholeFile(fs, "C:\\KR\\A.TXT", "two");
  EXPECT_EQ("two", machine.hostRead("drive_c/KR/a.txt"));
  EXPECT_TRUE(fs.attributes("C:\\KR\\a.txt") & wp::FILE_ATTRIBUTE_HIDDEN);
  const std::string host = machine.root() + "/drive_c/KR/a.txt";
  ASSERT_EQ(0, ::chmod(host.c_str(), 0600));
  writeWholeFile(fs, "C:\\KR\\a.txt", "private");
  struct stat st;
  ASSERT_EQ(0, ::stat(host.c_str(), &st));
  // The mask drops the file type bits; 0600 survives because the old file is copied before the new
  // bytes are written.
  EXPECT_EQ(0600u, st.st_mode & 07777);
  fs.setAttributes("C:\\KR\\a.txt", wp::FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(wp::ERROR_ACCESS_DENIED, wp::errorOf([&] { writeWholeFile(fs, "C:\\KR\\a.txt", "x"); }));
  EXPECT_EQ("private", machine.hostRead("drive_c/KR/a.txt"));
  fs.setAttributes("C:\\KR\\a.txt", wp::FILE_ATTRIBUTE_NORMAL);
  writeWholeFile(fs, "C:\\KR\\a.txt", "two");

  // Stores one byte and then fails, like a disk filling up midway. The byte lands in the file
  // beside a.txt, so "two" must survive.
  struct FullDisk : wp::FileSystemWrapper {
    using FileSystemWrapper::FileSystemWrapper;
    void writeFile(std::string_view path, std::string_view bytes) override {
      FileSystemWrapper::writeFile(path, bytes.substr(0, 1));
      throw wp::FileError(wp::ERROR_DISK_FULL, "write", std::string(path));
    }
  } full(fs);
  EXPECT_EQ(wp::ERROR_DISK_FULL,
            wp::errorOf([&] { writeWholeFile(full, "C:\\KR\\a.txt", "three"); }));
  EXPECT_EQ("two", machine.hostRead("drive_c/KR/a.txt"));
  EXPECT_EQ(3u, fs.findFiles("C:\\KR\\*.*").size());  // ".", ".." and a.txt
  EXPECT_EQ(wp::ERROR_PATH_NOT_FOUND,
            wp::errorOf([&] { writeWholeFile(fs, "C:\\No\\b.txt", "x"); }));
}

TEST(WholeFileWriterTest, ALinkIsWrittenThrough) {
  wp::TempMachine machine;
  machine.put("drive_c/Target/t.txt", "old");
  ASSERT_EQ(0, ::symlink((machine.root() + "/drive_c/Target/t.txt").c_str(),
                         (machine.root() + "/drive_c/KR/link.txt").c_str()));
  writeWholeFile(machine.fs(), "C:\\KR\\link.txt", "new");
  EXPECT_EQ("new", machine.hostRead("drive_c/Target/t.txt"));
  // Replacing the link itself would leave a plain file here and "old" in the target.
  EXPECT_TRUE(std::filesystem::is_symlink(machine.root() + "/drive_c/KR/link.txt"));
}

}  // namespace
}  // namespace setup
