/*
 * Checks the order, quoting, stopping, link handling and error reporting of the file search, first
 * on scripted listings and then on real folders. The scripted tests share a small tree T built by
 * the fixture and run through ScriptedLister, whose inherited open() walks by the patterns given
 * to list(); RecordingProgress notes the reports and triggers stops. The on-disk tests build a
 * temporary machine and go through FileSystemLister, covering what a script cannot: very long
 * paths and actual symbolic links.
 */
#include "setup/engines/jobs/find_all_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/winpath/deep_chain_test_util.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

using platform::winpath::FindEntry;

// The attributes are independent bits: a link to a folder carries both, which makes the walk list
// it without entering it.
FindEntry entry(const std::string& name, bool folder = false, bool link = false) {
  FindEntry e;
  e.name = name;
  if (folder) e.attributes |= platform::winpath::FILE_ATTRIBUTE_DIRECTORY;
  if (link) e.attributes |= platform::winpath::FILE_ATTRIBUTE_REPARSE_POINT;
  return e;
}

/// Listings in the order the test gives them; an unknown pattern lists
/// nothing (a folder that cannot be listed).
class ScriptedLister : public DirectoryLister {
 public:
  // The fake does not match masks: each pattern is a key of its own, so "C:\T\*.*" and
  // "C:\T\*.dll" need separate listings. The pattern is noted before the throw, so refused
  // requests show in asked too.
  std::vector<FindEntry> list(std::string_view pattern) override {
    asked.emplace_back(pattern);
    if (unreadable.count(std::string(pattern)))
      throw platform::winpath::FileError(platform::winpath::ERROR_ACCESS_DENIED, "find",
                                         std::string(pattern));
    auto it = listings.find(std::string(pattern));
    return it == listings.end() ? std::vector<FindEntry>{} : it->second;
  }
  std::map<std::string, std::vector<FindEntry>> listings;
  std::set<std::string> unreadable;  // patterns that throw access denied
  std::vector<std::string> asked;
};

/// Records the reports; asks to stop once `stopAfter` files were reported.
class RecordingProgress : public FindProgress {
 public:
  void report(std::string_view text, std::int64_t minimum, std::int64_t maximum,
              std::int64_t position) override {
    // Step reports carry the unchanged-text mark and are not counted, so stopAfter counts files
    // alone.
    if (text != kProgressTextUnchanged) ++files;
    // The step's value is left out because its counter is process-wide and goes on from where
    // earlier searches left it.
    reports.push_back(std::string(text) + " " + std::to_string(minimum) + ".." +
                      std::to_string(maximum) + (position < 0 ? "" : " @step"));
  }
  bool stopRequested() override { return files >= stopAfter; }
  std::vector<std::string> reports;
  int files = 0;
  int stopAfter = 1 << 30;
};

class FindAllFilesTest : public ::testing::Test {
 protected:
  FindAllFilesTest() {
    // A folder with a.txt, b.dll and a subfolder sub holding c.dll, listed
    // in that order.
    lister.listings["C:\\T\\*.*"] = {entry("."), entry(".."), entry("a.txt"), entry("b.dll"),
                                     entry("sub", true)};
    lister.listings["C:\\T\\*.dll"] = {entry("b.dll")};
    lister.listings["C:\\T\\sub\\*.*"] = {entry("."), entry(".."), entry("c.dll")};
    lister.listings["C:\\T\\sub\\*.dll"] = {entry("c.dll")};
  }
  ScriptedLister lister;
};

TEST_F(FindAllFilesTest, SubfolderContentsThenTheSubfolderThenTheFolderFiles) {
  RecordingProgress progress;
  std::vector<std::string> found =
      FindAllFiles(lister, "C:\\T\\*.dll", true, true, &progress).paths;
  EXPECT_EQ("C:\\T\\sub\\c.dll|C:\\T\\sub|C:\\T\\b.dll", joinFoundPaths(found));
  // Both steps come first: T and then sub are entered before any file is reported. The path of sub
  // itself gets no report.
  EXPECT_EQ((std::vector<std::string>{"$IGNORE$ 0..100 @step", "$IGNORE$ 0..100 @step",
                                      "C:\\T\\sub\\c.dll 0..0", "C:\\T\\b.dll 0..0"}),
            progress.reports);

  EXPECT_EQ("C:\\T\\b.dll",
            joinFoundPaths(ListFilesOrFolders(lister, "C:\\T\\*.dll", false, false)));
  EXPECT_EQ("C:\\T\\sub\\c.dll|C:\\T\\b.dll",
            joinFoundPaths(ListFilesOrFolders(lister, "C:\\T\\*.dll", true, false)));
  EXPECT_EQ("", joinFoundPaths(ListFilesOrFolders(lister, "C:\\Missing\\*.dll", true, true)));
}

TEST_F(FindAllFilesTest, JoinedPathsQuoteBlanksAndBars) {
  EXPECT_EQ("\"C:\\My Files\\a.dll\"|C:\\b|\"C:\\x|y\"|\"say \"\"hi\"\"\"",
            joinFoundPaths({"C:\\My Files\\a.dll", "C:\\b", "C:\\x|y", "say \"hi\""}));
  // One empty path gives a pair of quotes, which keeps it apart from no paths at all.
  EXPECT_EQ("\"\"", joinFoundPaths({""}));
  EXPECT_EQ("", joinFoundPaths({}));
}

TEST_F(FindAllFilesTest, AStopRequestReturnsWhatWasFound) {
  RecordingProgress progress;
  // The stop is seen right after c.dll is added, so neither sub itself nor b.dll follows.
  progress.stopAfter = 1;
  EXPECT_EQ((std::vector<std::string>{"C:\\T\\sub\\c.dll"}),
            FindAllFiles(lister, "C:\\T\\*.dll", true, true, &progress).paths);
  // The folder listing of T is not looked at after the stop.
  EXPECT_EQ("C:\\T\\sub\\*.dll", lister.asked.back());
}

TEST_F(FindAllFilesTest, LinksToFoldersAreListedButNeverEntered) {
  lister.listings["C:\\T\\*.*"].push_back(entry("back", true, true));
  // These listings would put secret.dll into the result if the walk entered the link.
  lister.listings["C:\\T\\back\\*.*"] = {entry("secret.dll")};
  lister.listings["C:\\T\\back\\*.dll"] = {entry("secret.dll")};
  EXPECT_EQ("C:\\T\\sub\\c.dll|C:\\T\\sub|C:\\T\\back|C:\\T\\b.dll",
            joinFoundPaths(ListFilesOrFolders(lister, "C:\\T\\*.dll", true, true)));
}

TEST_F(FindAllFilesTest, AFolderThatCannotBeReadIsNamedAndTheRestListed) {
  // Just the "*.*" pattern of sub is refused. Its "*.dll" listing still holds c.dll, which stays
  // out because the first failure ends that folder; sub remains listed as an entry of T.
  lister.unreadable.insert("C:\\T\\sub\\*.*");
  FoundFiles found = FindAllFiles(lister, "C:\\T\\*.dll", true, true, nullptr);
  EXPECT_EQ("C:\\T\\sub|C:\\T\\b.dll", joinFoundPaths(found.paths));
  EXPECT_EQ((std::vector<UnreadFolder>{{"C:\\T\\sub", platform::winpath::ERROR_ACCESS_DENIED}}),
            found.unread);
  // A missing folder is not an unread one: it leaves no trace in either list.
  EXPECT_TRUE(FindAllFiles(lister, "C:\\Missing\\*.dll", true, true, nullptr).unread.empty());
}

TEST(FindAllFilesOnDisk, AChainLongerThanAHostPathIsListedWhole) {
  // 300 levels of 20 bytes: 6,000 bytes of path, past what one system call
  // takes, and deeper than the folders a walk holds open at once.
  constexpr int kDepth = 300;
  const char* name = "level_of_the_chain__";
  platform::winpath::TempMachine machine;
  machine.mkdir("drive_c/Deep");
  const std::string top = machine.root() + "/drive_c/Deep";
  platform::winpath::makeChain(top, kDepth, name);
  FileSystemLister lister(machine.fs());
  FoundFiles found = FindAllFiles(lister, "C:\\Deep\\*.txt", true, true, nullptr);
  // Removed before the checks, because a failing ASSERT_EQ leaves the test at once and would skip
  // the removal.
  platform::winpath::removeChain(top, name);
  EXPECT_TRUE(found.unread.empty());
  // Each level gives one file and one folder, so 300 levels make 600 paths; the indexing below
  // relies on that count.
  ASSERT_EQ(2u * kDepth, found.paths.size());
  std::string deepest = "C:\\Deep";
  for (int level = 0; level < kDepth; ++level) deepest += std::string("\\") + name;
  // Depth first: the deepest file, then its folder, ... the first level's.
  EXPECT_EQ(deepest + "\\f.txt", found.paths.front());
  EXPECT_EQ(deepest, found.paths[1]);
  EXPECT_EQ(std::string("C:\\Deep\\") + name + "\\f.txt", found.paths[found.paths.size() - 2]);
  EXPECT_EQ(std::string("C:\\Deep\\") + name, found.paths.back());
}

TEST(FindAllFilesOnDisk, ARealTreeWithALinkLoopFinishes) {
  namespace fs = std::filesystem;
  platform::winpath::TempMachine machine;
  machine.put("drive_c/T/top.txt");
  machine.put("drive_c/T/a/x.txt");
  machine.put("drive_c/T/a/b/y.TXT");
  machine.put("drive_c/T/a/b/note.doc");
  machine.put("drive_c/Outside/keep.txt");
  // One link leads back to the top of the tree, the other to a folder beside it. Entering them
  // would go round the loop or list keep.txt.
  fs::create_directory_symlink(machine.root() + "/drive_c/T",
                               machine.root() + "/drive_c/T/a/b/loop");
  fs::create_directory_symlink(machine.root() + "/drive_c/Outside",
                               machine.root() + "/drive_c/T/out");
  FileSystemLister lister(machine.fs());
  // y.TXT matches "*.txt", so case does not count. The link loop comes before y.TXT because a
  // folder's subfolders are gathered ahead of its files.
  EXPECT_EQ(
      (std::vector<std::string>{"C:\\T\\a\\b\\loop", "C:\\T\\a\\b\\y.TXT", "C:\\T\\a\\b",
                                "C:\\T\\a\\x.txt", "C:\\T\\a", "C:\\T\\out", "C:\\T\\top.txt"}),
      ListFilesOrFolders(lister, "C:\\T\\*.txt", true, true));
  // This mask equals the first pass's pattern, so one listing per folder serves for both
  // subfolders and files; with folders not asked for, the links drop out as well.
  EXPECT_EQ((std::vector<std::string>{"C:\\T\\a\\b\\note.doc", "C:\\T\\a\\b\\y.TXT",
                                      "C:\\T\\a\\x.txt", "C:\\T\\top.txt"}),
            ListFilesOrFolders(lister, "C:\\T\\*.*", true, false));
}

}  // namespace
}  // namespace setup
