/*
 * Opens real files on a temporary machine and checks that only the one with a live writer is
 * reported, and no longer once that writer closes.
 */
#include "platform/winpath/open_writers.h"

#include <gtest/gtest.h>

#include "platform/winpath/temp_machine_test_util.h"

namespace platform::winpath {
namespace {

FileId idOf(FileSystem& fs, const std::string& path) {
  // Dereferenced unchecked, so the path must exist.
  const FileInfo info = *fs.fileInfo(path);
  return {info.volume, info.fileIndex};
}

TEST(OpenWriters, FilesOpenForWritingAreSeenReadersAreNot) {
  TempMachine m;
  m.put("drive_c/KR/written.txt", "a");
  m.put("drive_c/KR/read.txt", "b");
  m.put("drive_c/KR/closed.txt", "c");
  HostFileSystem& fs = m.fs();
  const FileId written = idOf(fs, "C:\\KR\\written.txt");
  const FileId read = idOf(fs, "C:\\KR\\read.txt");
  const FileId closed = idOf(fs, "C:\\KR\\closed.txt");
  EXPECT_NE(0u, written.fileIndex);
  EXPECT_NE(written, read);

  auto writer = fs.openFile("C:\\KR\\written.txt", OpenMode::Append);
  auto reader = fs.openFile("C:\\KR\\read.txt", OpenMode::Read);
  EXPECT_EQ(std::vector<FileId>{written}, openForWriting({read, closed, written}));

  // The reader is still open here, so the empty answer shows both that reading does not count and
  // that nothing is remembered between calls.
  writer.reset();
  EXPECT_TRUE(openForWriting({read, closed, written}).empty());
  EXPECT_TRUE(openForWriting({}).empty());
}

}  // namespace
}  // namespace platform::winpath
