// The changes an open folder makes to its entries: on the host by its
// descriptor, and by paths (the default a wrapper gets), alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "platform/winpath/faulty_file_system.h"
#include "platform/winpath/host_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace platform::winpath {
namespace {

namespace stdfs = std::filesystem;

/// A tree with a file of each kind, opened by the host's file system
/// (false) or through a wrapper that walks by paths (true).
class OpenFolderTest : public ::testing::TestWithParam<bool> {
 protected:
  // Builds C:\W anew for each test and lists it last, so that entries is a snapshot: three files,
  // three folders and two links. Later changes do not update it, and the tests use that to hand
  // over entries that have gone stale.
  void SetUp() override {
    for (const char* file : {"plain.txt", "ro.txt", "held.txt", "Sub/inner.txt"})
      m.put(std::string("drive_c/W/") + file, "x");
    m.mkdir("drive_c/W/Empty");
    m.mkdir("drive_c/W/RoFolder");
    // Set before the listing below, so that both entries are listed while read-only.
    m.fs().setAttributes("C:\\W\\ro.txt", FILE_ATTRIBUTE_READONLY);
    m.fs().setAttributes("C:\\W\\RoFolder", FILE_ATTRIBUTE_READONLY);
    stdfs::create_directories(outside.path() + "/dir");
    std::ofstream(outside.path() + "/keep.txt") << "k";
    stdfs::create_symlink(outside.path() + "/keep.txt", m.root() + "/drive_c/W/file-link");
    stdfs::create_directory_symlink(outside.path() + "/dir", m.root() + "/drive_c/W/dir-link");
    folder = files().openFolder("C:\\W");
    ASSERT_TRUE(folder);
    // Keyed by name for the tests; looking up a name that was not listed would insert an empty
    // entry instead of failing.
    for (const FindEntry& e : folder->findFiles("*")) entries[e.name] = e;
  }
  // The cast gives both branches the common base type, which the conditional needs.
  FileSystem& files() { return GetParam() ? static_cast<FileSystem&>(wrapper) : m.fs(); }
  bool has(const std::string& name) { return m.hostExists("drive_c/W/" + name); }

  // Declared ahead of the wrapper, which is built on m.fs(), and of the open folder, so that both
  // are destroyed before the machine they use.
  TempMachine m;
  OutsideFolder outside;
  FaultyFileSystem wrapper{m.fs()};
  std::unique_ptr<OpenFolder> folder;
  std::map<std::string, FindEntry> entries;
};

// One sequence over the single listing from SetUp: each step builds on what the earlier ones left
// on disk, so the order matters.
TEST_P(OpenFolderTest, ChangesItsEntriesAsTheFileSystemsCallsDo) {
  OpenFolder& f = *folder;
  EXPECT_EQ(0u, errorOf([&] { f.deleteEntry(entries["plain.txt"]); }));
  EXPECT_FALSE(has("plain.txt"));
  // The entry is still in the map but its file is gone: a stale entry gives an error and is not
  // passed over in silence.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, errorOf([&] { f.deleteEntry(entries["plain.txt"]); }));

  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { f.deleteEntry(entries["ro.txt"]); }));
  // The entry itself is not refreshed, yet the delete after this succeeds: the file's present
  // attributes decide, not those it was listed with.
  f.setEntryAttributes(entries["ro.txt"], FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, m.fs().attributes("C:\\W\\ro.txt"));
  f.deleteEntry(entries["ro.txt"]);
  EXPECT_FALSE(has("ro.txt"));

  {  // another holder's sharing lock
    // Opened on the host's file system in both variants, so the lock must be seen by paths as
    // well. It ends with this scope, and only then can the delete below succeed.
    auto holder = m.fs().openFile("C:\\W\\held.txt", OpenMode::Read, ShareMode::DenyWrite);
    EXPECT_EQ(ERROR_SHARING_VIOLATION, errorOf([&] { f.deleteEntry(entries["held.txt"]); }));
    EXPECT_TRUE(has("held.txt"));
  }
  f.deleteEntry(entries["held.txt"]);

  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { f.deleteEntry(entries["Sub"]); }));
  // Removal does not recurse: Sub still holds inner.txt.
  EXPECT_EQ(ERROR_DIR_NOT_EMPTY, errorOf([&] { f.removeSubfolder(entries["Sub"]); }));
  EXPECT_EQ(0u, errorOf([&] { f.removeSubfolder(entries["Empty"]); }));
  EXPECT_FALSE(has("Empty"));
  // RoFolder is empty, so only its attribute can cause this refusal; once it is cleared the same
  // entry is removed.
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { f.removeSubfolder(entries["RoFolder"]); }));
  f.setEntryAttributes(entries["RoFolder"], FILE_ATTRIBUTE_NORMAL);
  f.removeSubfolder(entries["RoFolder"]);
  EXPECT_FALSE(has("RoFolder"));

  // Links go as themselves; what they lead to stays as it was.
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            errorOf([&] { f.setEntryAttributes(entries["file-link"], FILE_ATTRIBUTE_READONLY); }));
  // A link counts as the kind of thing it leads to: one to a file goes by deleteEntry, one to a
  // folder by removeSubfolder, and the other call is refused for each.
  EXPECT_EQ(ERROR_DIRECTORY, errorOf([&] { f.removeSubfolder(entries["file-link"]); }));
  f.deleteEntry(entries["file-link"]);
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { f.deleteEntry(entries["dir-link"]); }));
  f.removeSubfolder(entries["dir-link"]);
  // Both targets still exist, so a missing name here means that the link itself went.
  EXPECT_FALSE(has("file-link"));
  EXPECT_FALSE(has("dir-link"));
  EXPECT_TRUE(stdfs::exists(outside.path() + "/keep.txt"));
  EXPECT_TRUE(stdfs::is_directory(outside.path() + "/dir"));
}

TEST_P(OpenFolderTest, AWrappersFaultsHold) {
  // The folder was opened in SetUp, before this fault was set, so the fault must be met at the
  // change itself. In the host variant the folder does not come from the wrapper, and the delete
  // goes through.
  wrapper.failPath("C:\\W\\plain.txt", ERROR_SHARING_VIOLATION);
  const std::uint32_t expected = GetParam() ? ERROR_SHARING_VIOLATION : 0;
  EXPECT_EQ(expected, errorOf([&] { folder->deleteEntry(entries["plain.txt"]); }));
}

// Entries from findNames must serve for changes as well as those from findFiles, so the fields
// that identify an entry and tell its kind are compared first, then used.
TEST_P(OpenFolderTest, NamesCarryWhatAChangeNeeds) {
  std::vector<FindEntry> names = folder->findNames("*");
  ASSERT_EQ(entries.size(), names.size());
  for (const FindEntry& n : names) {
    SCOPED_TRACE(n.name);
    const FindEntry& e = entries[n.name];
    EXPECT_EQ(e.hostName, n.hostName);
    EXPECT_EQ(e.isDirectory(), n.isDirectory());
    EXPECT_EQ(e.isReparsePoint(), n.isReparsePoint());
    if (e.isReparsePoint()) continue;
    EXPECT_EQ(e.fileIndex, n.fileIndex);
    // A volume of 0 means that the listing did not give one; where it did, it must agree.
    if (n.volume != 0) EXPECT_EQ(e.volume, n.volume);
  }
  auto named = [&](const std::string& name) {
    // The result is dereferenced unchecked, so the name must be one of those listed.
    return *std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.name == name; });
  };
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { folder->deleteEntry(named("ro.txt")); }));
  folder->deleteEntry(named("plain.txt"));
  folder->deleteEntry(named("file-link"));
  folder->removeSubfolder(named("dir-link"));
  std::set<std::string> left;  // in the folder's own order on the host
  // Opened afresh to read the state on disk: of eight entries three were deleted, and ro.txt stays
  // because its delete was refused.
  for (const FindEntry& e : files().openFolder("C:\\W")->findNames("*")) left.insert(e.name);
  EXPECT_EQ((std::set<std::string>{"Empty", "held.txt", "ro.txt", "RoFolder", "Sub"}), left);
}

// An uninstall deletes the files it made by name, whatever their
// attributes; what is no plain file is left for the caller.
TEST_P(OpenFolderTest, AFileDeletedByItsNameGoesWhateverItsAttributes) {
  OpenFolder& f = *folder;
  struct Case {
    const char* name;
    std::uint32_t error;
  };
  // Unlike deleteEntry, this takes ro.txt without its attribute being cleared first, but refuses
  // both links. A name that is not there and one that cannot exist give different errors.
  for (const Case& c : {Case{"plain.txt", 0}, Case{"ro.txt", 0}, Case{"Sub", ERROR_ACCESS_DENIED},
                        Case{"file-link", ERROR_ACCESS_DENIED},
                        Case{"dir-link", ERROR_ACCESS_DENIED}, Case{"gone.txt", ERROR_FILE_NOT_FOUND},
                        Case{"a?b.txt", ERROR_INVALID_NAME}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error, errorOf([&] { f.deleteNamedFile(c.name); }));
    // symlink_status looks at the link itself, so a refused link must still be there, whatever its
    // target.
    if (c.error == ERROR_ACCESS_DENIED) EXPECT_TRUE(stdfs::exists(stdfs::symlink_status(
                                             m.root() + "/drive_c/W/" + c.name)));
  }
  EXPECT_FALSE(has("plain.txt"));
  EXPECT_FALSE(has("ro.txt"));
  EXPECT_TRUE(stdfs::exists(outside.path() + "/keep.txt"));
  {  // another holder's sharing lock
    // Attributes do not stop a delete by name, but another holder's lock still does.
    auto holder = m.fs().openFile("C:\\W\\held.txt", OpenMode::Read, ShareMode::DenyWrite);
    EXPECT_EQ(ERROR_SHARING_VIOLATION, errorOf([&] { f.deleteNamedFile("held.txt"); }));
    EXPECT_TRUE(has("held.txt"));
  }
  f.deleteNamedFile("held.txt");
  EXPECT_FALSE(has("held.txt"));
}

// Bool() runs each test with false, then true; the names tell the two apart in the test output.
INSTANTIATE_TEST_SUITE_P(HostAndPaths, OpenFolderTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ByPaths" : "Host"; });

using HostOpenFolderTest = OpenFolderTest;

// An entry stands for the very file or folder that was listed, not for whatever bears its name
// now. Entries of both listings are tried, since each must carry enough to notice the swap.
TEST_P(HostOpenFolderTest, AnEntryReplacedSinceTheListingIsLeftAlone) {
  std::unique_ptr<OpenFolder> byNames = files().openFolder("C:\\W");
  const FindEntry named = byNames->findNames("plain.txt").at(0);
  // Made before the first goes, so that it cannot take over its inode.
  m.put("drive_c/W/plain.new", "another");
  stdfs::rename(m.root() + "/drive_c/W/plain.new", m.root() + "/drive_c/W/plain.txt");
  stdfs::remove(m.root() + "/drive_c/W/Empty");
  // The name now leads to a folder again, but through a link; removing it by the old entry must
  // not take the link.
  stdfs::create_directory_symlink(outside.path() + "/dir", m.root() + "/drive_c/W/Empty");
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, errorOf([&] { folder->deleteEntry(entries["plain.txt"]); }));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, errorOf([&] { byNames->deleteEntry(named); }));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, errorOf([&] {
              folder->setEntryAttributes(entries["plain.txt"], FILE_ATTRIBUTE_READONLY);
            }));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, errorOf([&] { folder->removeSubfolder(entries["Empty"]); }));
  EXPECT_EQ("another", m.hostRead("drive_c/W/plain.txt"));
  // Still the plain attribute, so the refused call did not make the new file read-only.
  EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE, m.fs().attributes("C:\\W\\plain.txt"));
  EXPECT_TRUE(stdfs::is_symlink(m.root() + "/drive_c/W/Empty"));
}

TEST_P(HostOpenFolderTest, AFileDeletedByItsNameIsTakenAsSpeltOnDisk) {
  // No lookup ignoring case takes place here, so another spelling finds nothing.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, errorOf([&] { folder->deleteNamedFile("PLAIN.TXT"); }));
  EXPECT_TRUE(has("plain.txt"));
  folder->deleteNamedFile("plain.txt");
  EXPECT_FALSE(has("plain.txt"));
}

// The alias gives these tests a suite name of their own, so the instantiation above does not reach
// them and they run on the host variant alone.
INSTANTIATE_TEST_SUITE_P(Host, HostOpenFolderTest, ::testing::Values(false));

TEST(ConfinedOpenFolder, AFolderReachedThroughALinkOffTheMachineIsListedNotChanged) {
  TempMachine m;
  OutsideFolder outside;
  // Declared before the file system, whose callback holds a reference to it.
  std::vector<std::string> refusals;
  HostFileSystem files(m.root(), {.confined = true, .refused = [&](const FileError& e) {
                                    refusals.push_back(e.path);
                                  }});
  stdfs::create_directories(outside.path() + "/tree/sub");
  std::ofstream(outside.path() + "/tree/host.txt") << "host";
  stdfs::create_directory_symlink(outside.path() + "/tree", m.root() + "/drive_c/lnk");
  std::unique_ptr<OpenFolder> folder = files.openFolder("C:\\lnk");
  ASSERT_TRUE(folder);
  std::vector<FindEntry> listed = folder->findFiles("*");
  // The indices below take host.txt as the first entry and sub as the second.
  ASSERT_EQ(2u, listed.size());
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { folder->deleteEntry(listed[0]); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { folder->removeSubfolder(listed[1]); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            errorOf([&] { folder->setEntryAttributes(listed[0], FILE_ATTRIBUTE_READONLY); }));
  // One report for each refused change; opening and listing the folder added none.
  EXPECT_EQ(3u, refusals.size());
  EXPECT_TRUE(stdfs::exists(outside.path() + "/tree/host.txt"));
  EXPECT_TRUE(stdfs::exists(outside.path() + "/tree/sub"));
}

}  // namespace
}  // namespace platform::winpath
