#include <gtest/gtest.h>

#include "platform/winpath/host_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace platform::winpath {
namespace {

class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.put("drive_c/KR/KR_IN/b.TXT", "bbb");
    m.put("drive_c/KR/KR_IN/A.txt", "a");
    m.put("drive_c/KR/KR_IN/h.txt", "hh");
    m.put("drive_c/KR/KR_IN/c.log", "cccc");
    m.put("drive_c/KR/KR_IN/LEGGIMI", "");
    m.mkdir("drive_c/KR/KR_IN/Sub.txt");
    fs.setAttributes("C:\\KR\\KR_IN\\A.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    fs.setAttributes("C:\\KR\\KR_IN\\h.txt", FILE_ATTRIBUTE_HIDDEN);
    fs.setLastWriteTime("C:\\KR\\KR_IN\\b.TXT", when);
  }
  std::vector<std::string> names(std::string_view pattern) {
    std::vector<std::string> out;
    for (const FindEntry& e : fs.findFiles(pattern)) out.push_back(e.name);
    return out;
  }

  TempMachine m;
  FileSystem& fs = m.fs();
  FileTimePoint when = FileTimePoint(std::chrono::seconds(1600000000));
};

TEST_F(FindFilesTest, EntriesCarryAttributesSizesAndTimesInNameOrder) {
  std::vector<FindEntry> found = fs.findFiles("c:\\kr\\kr_in\\*.txt");
  ASSERT_EQ(4u, found.size());
  EXPECT_EQ("A.txt", found[0].name);
  EXPECT_EQ(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, found[0].attributes);
  EXPECT_EQ(1u, found[0].size);
  EXPECT_EQ("b.TXT", found[1].name);
  EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE, found[1].attributes);
  EXPECT_EQ(3u, found[1].size);
  EXPECT_EQ(when, found[1].lastWriteTime);
  EXPECT_EQ("h.txt", found[2].name);
  EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN, found[2].attributes);
  EXPECT_TRUE(found[2].isHidden());
  EXPECT_EQ("Sub.txt", found[3].name);
  EXPECT_TRUE(found[3].isDirectory());
  EXPECT_EQ(0u, found[3].size);
}

TEST_F(FindFilesTest, WindowsWildcardsAndDots) {
  EXPECT_EQ((std::vector<std::string>{".", "..", "A.txt", "b.TXT", "c.log", "h.txt", "LEGGIMI",
                                      "Sub.txt"}),
            names("C:\\KR\\KR_IN\\*.*"));
  EXPECT_EQ(names("C:\\KR\\KR_IN\\*.*"), names("C:\\KR\\KR_IN\\*"));
  EXPECT_EQ((std::vector<std::string>{".", "..", "LEGGIMI"}), names("C:\\KR\\KR_IN\\*."));
  EXPECT_EQ((std::vector<std::string>{"b.TXT"}), names("C:\\KR\\KR_IN\\B.txt"));
  EXPECT_EQ((std::vector<std::string>{"c.log"}), names("C:\\KR\\KR_IN\\?.LOG"));
  std::vector<FindEntry> dots = fs.findFiles("C:\\KR\\KR_IN\\*");
  EXPECT_TRUE(dots[0].isDirectory() && dots[1].isDirectory());
  // A drive root lists no "." and "..".
  EXPECT_EQ((std::vector<std::string>{"KR"}), names("C:\\*"));
}

TEST_F(FindFilesTest, RelativePatternsUseTheCurrentFolder) {
  fs.setCurrentDirectory("C:\\KR\\KR_IN");
  EXPECT_EQ((std::vector<std::string>{"c.log"}), names("*.log"));
}

TEST_F(FindFilesTest, NothingFoundIsNoError) {
  EXPECT_TRUE(fs.findFiles("C:\\KR\\KR_IN\\*.xml").empty());
  EXPECT_TRUE(fs.findFiles("C:\\KR\\Missing\\*.txt").empty());
  EXPECT_TRUE(fs.findFiles("Q:\\KR\\*.txt").empty());  // an unreachable drive
  EXPECT_TRUE(fs.findFiles("C:\\KR\\KR_IN\\").empty());
  EXPECT_TRUE(fs.findFiles("\\\\server\\share\\*").empty());
  EXPECT_EQ(ERROR_INVALID_NAME, errorOf([&] { fs.findFiles("C:\\K*\\*.txt"); }));
}

}  // namespace
}  // namespace platform::winpath
