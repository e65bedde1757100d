/*
 * Checks listing by Windows patterns: what findFiles returns for a pattern, and how an OpenFolder
 * lists and opens what lies below it. The fixture builds one small folder on a temporary machine,
 * and the tests compare names, order and attributes with it. Entries are checked by position in
 * case-insensitive name order, so a file added to the fixture shifts them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/winpath/host_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace platform::winpath {
namespace {

// Members are built in declaration order, so m must stay ahead of fs, which is bound to it.
class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.put("drive_c/KR/KR_IN/b.TXT", "bbb");
    m.put("drive_c/KR/KR_IN/A.txt", "a");
    m.put("drive_c/KR/KR_IN/h.txt", "hh");
    m.put("drive_c/KR/KR_IN/c.log", "cccc");
    m.put("drive_c/KR/KR_IN/LEGGIMI", "");
    // A folder with a file's extension, so that *.txt has to match folders too.
    m.mkdir("drive_c/KR/KR_IN/Sub.txt");
    fs.setAttributes("C:\\KR\\KR_IN\\A.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    // HIDDEN has no mode bit to live in: HostFileSystem keeps it in an extended attribute and
    // throws on a file system that has none.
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
  // A byte-order sort would put Sub.txt before b.TXT, since S is 0x53 and b is 0x62.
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
  // The stored bits replace the ARCHIVE default, so HIDDEN stands alone.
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
  // The mask after the last backslash is empty, so findFiles returns before it opens the folder.
  EXPECT_TRUE(fs.findFiles("C:\\KR\\KR_IN\\").empty());
  EXPECT_TRUE(fs.findFiles("\\\\server\\share\\*").empty());
  // A wildcard in a folder part makes the name invalid, which throws instead of giving an empty
  // list.
  EXPECT_EQ(ERROR_INVALID_NAME, errorOf([&] { fs.findFiles("C:\\K*\\*.txt"); }));
}

TEST_F(FindFilesTest, AnOpenFolderListsAsFindFilesAndOpensItsSubfolders) {
  m.put("drive_c/KR/KR_IN/Sub.txt/inner.txt", "i");
  std::unique_ptr<OpenFolder> folder = fs.openFolder("c:\\kr\\kr_in\\");
  ASSERT_TRUE(folder);
  std::vector<std::string> listed;
  for (const FindEntry& e : folder->findFiles("*.txt")) listed.push_back(e.name);
  EXPECT_EQ((std::vector<std::string>{"A.txt", "b.TXT", "h.txt", "Sub.txt"}), listed);
  // Sorted: A.txt, b.TXT, c.log, h.txt, LEGGIMI, Sub.txt, which gives the positions 0, 4 and 5
  // used below.
  std::vector<FindEntry> all = folder->findFiles("*");
  ASSERT_EQ(6u, all.size());  // no "." and ".."
  EXPECT_EQ("LEGGIMI", all[4].name);
  EXPECT_FALSE(folder->openSubfolder(all[0]));  // a file
  std::unique_ptr<OpenFolder> sub = folder->openSubfolder(all[5]);
  ASSERT_TRUE(sub);
  ASSERT_EQ(1u, sub->findFiles("*.*").size());
  EXPECT_EQ("inner.txt", sub->findFiles("*.*")[0].name);
  EXPECT_FALSE(fs.openFolder("C:\\KR\\Missing"));
  EXPECT_FALSE(fs.openFolder("C:\\KR\\KR_IN\\c.log"));
}

TEST_F(FindFilesTest, AnOpenFolderNeverEntersALinkPutInAFoldersPlace) {
  OutsideFolder outside;
  std::unique_ptr<OpenFolder> folder = fs.openFolder("C:\\KR\\KR_IN");
  std::vector<FindEntry> subs = folder->findFiles("Sub.txt");
  ASSERT_EQ(1u, subs.size());
  // Swapped for a link to a folder off the machine after the listing.
  std::filesystem::remove(m.root() + "/drive_c/KR/KR_IN/Sub.txt");
  std::filesystem::create_directory_symlink(outside.path(), m.root() + "/drive_c/KR/KR_IN/Sub.txt");
  // The entry still describes the folder that was listed, so the refusal has to come from what
  // stands at the name now.
  EXPECT_FALSE(folder->openSubfolder(subs[0]));
}

}  // namespace
}  // namespace platform::winpath
