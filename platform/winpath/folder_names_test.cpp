/*
 * Checks that FolderNames answers as a fresh listing would while inotify notices keep its index
 * current. Folders of 100 files pass the indexing threshold: a first lookup makes the index, and
 * later changes must arrive as notices. Each test has its own FolderNames, so index counts start
 * at zero; they need a temporary folder on a local file system, as a network one is not indexed.
 */
#include "platform/winpath/folder_names.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/winpath/path_mapper.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace platform::winpath {
namespace {

namespace fs = std::filesystem;

/// A folder of `count` files "fileN.dat" plus the names given.
std::string makeFolder(const std::string& folder, std::size_t count,
                       const std::vector<std::string>& names) {
  fs::create_directories(folder);
  for (std::size_t i = 0; i < count; ++i)
    std::ofstream(folder + "/file" + std::to_string(i) + ".dat");
  for (const std::string& name : names) std::ofstream(folder + "/" + name);
  return folder;
}

/// Runs `change` in a process of its own, as another program would.
void inAnotherProcess(const std::function<void()>& change) {
  // The child inherits the inotify descriptor, so a change that called the FolderNames under test
  // would read notices away from the parent.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    change();
    ::_exit(0);
  }
  int status = 0;
  // Waiting ensures the change is complete before the caller's next lookup. A failed ASSERT leaves
  // only this helper, not the test that called it.
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  return names;
}

TEST(FolderNames, AnswersAsAListingWouldInLargeAndSmallFolders) {
  TempMachine m;
  // Three spellings share one key. The accented name is UTF-8, as on the host, while the lookup
  // below gives its capital as the single code page byte C8.
  const std::vector<std::string> spellings = {"Risp.txt", "RISP.TXT", "risp.TXT", "Caff\xC3\xA8",
                                              "data.INI"};
  // With the five spellings the folders hold 5 and 23 entries, on either side of the threshold of
  // 8.
  for (std::size_t count : {std::size_t{0}, FolderNames::kMinIndexedEntries + 10}) {
    SCOPED_TRACE(count);
    const std::string folder =
        makeFolder(m.root() + "/f" + std::to_string(count), count, spellings);
    FolderNames names;
    for (const char* name : {"risp.txt", "Risp.txt", "RISP.TXT", "CAFF\xC8", "Data.ini",
                             "FILE3.DAT", "missing.txt", "file3.dat"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(PathMapper::pickEntry(namesIn(folder), name), names.find(folder, name));
    }
    EXPECT_EQ(count > FolderNames::kMinIndexedEntries ? 1u : 0u, names.indexedFolders());
  }
}

TEST(FolderNames, SeesAnotherProcesssCreatesRenamesAndDeletesAtOnce) {
  TempMachine m;
  const std::string folder = makeFolder(m.root() + "/in", 100, {});
  FolderNames names;
  // This lookup makes the index; without it the next one would list the folder afresh and test no
  // notices.
  ASSERT_FALSE(names.find(folder, "scontrino.txt"));
  ASSERT_EQ(1u, names.indexedFolders());

  inAnotherProcess([&] { std::ofstream(folder + "/SCONTRINO.TXT"); });
  EXPECT_EQ("SCONTRINO.TXT", names.find(folder, "scontrino.txt").value_or("<none>"));
  inAnotherProcess([&] { fs::rename(folder + "/SCONTRINO.TXT", folder + "/Scontrino.out"); });
  EXPECT_FALSE(names.find(folder, "scontrino.txt"));
  EXPECT_EQ("Scontrino.out", names.find(folder, "SCONTRINO.OUT").value_or("<none>"));
  inAnotherProcess([&] { fs::remove(folder + "/Scontrino.out"); });
  EXPECT_FALSE(names.find(folder, "scontrino.out"));
  // A second spelling beside the first: the exact one, else the first in byte order.
  inAnotherProcess([&] {
    std::ofstream(folder + "/b.TXT");
    std::ofstream(folder + "/B.txt");
  });
  EXPECT_EQ("B.txt", names.find(folder, "b.txt").value_or("<none>"));
  EXPECT_EQ("b.TXT", names.find(folder, "b.TXT").value_or("<none>"));
  EXPECT_EQ(1u, names.indexedFolders());
}

TEST(FolderNames, MoreNoticesThanOneReadHoldsAreAllApplied) {
  TempMachine m;
  const std::string folder = makeFolder(m.root() + "/in", 100, {});
  FolderNames names;
  ASSERT_FALSE(names.find(folder, "late.txt"));
  // Several reads' worth of notices, the one that matters last.
  inAnotherProcess([&] {
    // Each notice is a 16-byte header plus the padded name, 64 bytes here, so 5000 take 320000
    // bytes against a buffer of 65536: five reads.
    for (int i = 0; i < 5000; ++i)
      std::ofstream(folder + "/a-rather-long-name-for-a-notice-" + std::to_string(i) + ".txt");
    std::ofstream(folder + "/LATE.TXT");
  });
  EXPECT_EQ("LATE.TXT", names.find(folder, "late.txt").value_or("<none>"));
  EXPECT_EQ("a-rather-long-name-for-a-notice-7.txt",
            names.find(folder, "A-RATHER-LONG-NAME-FOR-A-NOTICE-7.TXT").value_or("<none>"));
}

TEST(FolderNames, AFolderReplacedAtItsPathIsListedAfresh) {
  TempMachine m;
  const std::string folder = makeFolder(m.root() + "/in", 100, {"Old.txt"});
  FolderNames names;
  ASSERT_EQ("Old.txt", names.find(folder, "OLD.TXT").value_or("<none>"));
  // The index is keyed by device and inode, so it follows the folder to its new path, and the
  // folder made next gets its own.
  fs::rename(folder, m.root() + "/gone");
  makeFolder(folder, 100, {"New.txt"});
  EXPECT_FALSE(names.find(folder, "old.txt"));
  EXPECT_EQ("New.txt", names.find(folder, "new.TXT").value_or("<none>"));
  // The renamed folder keeps its names under its new path.
  EXPECT_EQ("Old.txt", names.find(m.root() + "/gone", "old.txt").value_or("<none>"));
  // indexedFolders reads the queued notices before it counts, so this deletion is already applied.
  fs::remove_all(m.root() + "/gone");
  EXPECT_EQ(1u, names.indexedFolders());  // the deleted folder's index went with it
}

TEST(FolderNames, AFolderThatCannotBeListedHasNoNames) {
  TempMachine m;
  FolderNames names;
  EXPECT_FALSE(names.find(m.root() + "/missing", "x"));
  m.put("file.txt");
  // Here stat succeeds, and the check for a directory turns the file away.
  EXPECT_FALSE(names.find(m.root() + "/file.txt", "x"));
}

}  // namespace
}  // namespace platform::winpath
