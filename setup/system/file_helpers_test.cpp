/*
 * Drives the file helpers on a temporary machine root: each fixture test builds a tree, calls a
 * helper, then reads the tree back through `fs` or a second helper. Helpers and test share that
 * one `fs`, so each sees what the other changed. Paths are written the Windows way, but links and
 * the very deep chain are made directly on the host below `m.root()`, where drive C is the folder
 * `drive_c`. The path-text table and the folder-choice test need no tree; the latter runs on
 * scripted answers.
 */
#include "setup/system/file_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "platform/forms/scripted_prompter.h"
#include "platform/profile/private_profile.h"
#include "platform/profile/winpath_profile_files.h"
#include "platform/registry/registry.h"
#include "platform/winpath/deep_chain_test_util.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "platform/winpath/win_path.h"
#include "setup/system/path_layer.h"
#include "setup/system/restart_moves.h"

namespace setup {
namespace {

using platform::winpath::FILE_ATTRIBUTE_HIDDEN;
using platform::winpath::FILE_ATTRIBUTE_READONLY;
using platform::winpath::FILE_ATTRIBUTE_SYSTEM;
using Paths = std::vector<std::string>;

// These functions work on text alone, so no machine is built. An empty path stays empty, and a
// path that already ends in a backslash gets no second one. The extension is what follows the last
// dot of the last component, so the dot in `C:\v1.2\README` yields no extension and the name stays
// whole.
TEST(PathText, Cases) {
  struct Case {
    const char* path;
    const char* added;
    const char* removed;
    const char* nameNoExt;
    const char* extNoDot;
  };
  // RemoveBackslash makes no exception for a drive root: `C:\` becomes `C:`, which Windows reads
  // as the drive's current folder and not as its root.
  const Case cases[] = {
      {"C:", "C:\\", "C:", "", ""},
      {"C:\\", "C:\\", "C:", "", ""},
      {"", "", "", "", ""},
      {"C:\\\\", "C:\\\\", "C:\\", "", ""},  // one backslash only
      {"C:\\x\\setup.exe", "C:\\x\\setup.exe\\", "C:\\x\\setup.exe", "setup", "exe"},
      {"a.txt.old.txt", "a.txt.old.txt\\", "a.txt.old.txt", "a.txt.old", "txt"},
      {"C:\\v1.2\\README", "C:\\v1.2\\README\\", "C:\\v1.2\\README", "README", ""},
      {"translations.German", "translations.German\\", "translations.German", "translations",
       "German"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.added, AddBackslash(c.path));
    EXPECT_EQ(c.removed, RemoveBackslash(c.path));
    EXPECT_EQ(c.nameNoExt, ExtractFileNameNoExt(c.path));
    EXPECT_EQ(c.extNoDot, ExtractExtNoDot(c.path));
  }
}

/// A machine root with the helpers over it, and verbs that build a tree.
class FileHelpersTest : public ::testing::Test {
 protected:
  // The content is the single byte `x`, and SizesAndFreeSpace counts on that when it expects a
  // size of 1. Attributes come after the write because before it there is no file to carry them; 0
  // leaves them as the write made them.
  void file(const std::string& windowsPath, std::uint32_t attributes = 0) {
    fs.createFolders(platform::winpath::parentOf(windowsPath));
    fs.writeFile(windowsPath, "x");
    if (attributes) fs.setAttributes(windowsPath, attributes);
  }
  void folder(const std::string& windowsPath, std::uint32_t attributes = 0) {
    fs.createFolders(windowsPath);
    if (attributes) fs.setAttributes(windowsPath, attributes);
  }
  /// A link at `windowsPath` to the host folder `target` below the root.
  void link(const std::string& windowsPath, const std::string& target) {
    // The link holds an absolute host path, so `target` is given with forward slashes from the
    // root, as in `drive_c/Outside`. This overload throws when the link's name is already taken,
    // so a test that reuses a name needs the old link gone first.
    std::filesystem::create_directory_symlink(m.root() + "/" + target, fs.hostPath(windowsPath));
  }

  // The order of these members matters: `fs` refers into `m`, and `calls`, `paths` and `helpers`
  // are each built from members above them. Destruction runs the other way, so the machine goes
  // last.
  platform::winpath::TempMachine m;
  platform::winpath::FileSystem& fs = m.fs();
  // Left at its defaults, with which the reboot test expects the registry queue; that test changes
  // a copy to reach the other branch.
  platform::machine::OsFacts facts;
  HostPathCalls calls{fs, facts, {}};
  PathLayer paths{calls, facts};
  FileHelpers helpers{fs, paths};
};

TEST_F(FileHelpersTest, ExistenceTests) {
  file("C:\\X\\a.txt");
  struct Case {
    const char* path;
    bool file;
    bool folder;
  };
  // No path is both file and folder. Case is ignored and a folder may end in a backslash.
  // `C:\X\a?.txt` must fail both tests although `a.txt` lies there, because a wildcard does not
  // name an existing file.
  const Case cases[] = {
      {"C:\\X\\a.txt", true, false},   {"c:\\x\\A.TXT", true, false},  {"C:\\X", false, true},
      {"C:\\X\\", false, true},        {"C:\\X\\b.txt", false, false}, {"", false, false},
      {"C:\\X\\a?.txt", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.file, helpers.FileExistsAnsi(c.path));
    EXPECT_EQ(c.folder, helpers.DirectoryExistsAnsi(c.path));
    EXPECT_EQ(c.folder, helpers.FolderExists(c.path));
  }
}

TEST_F(FileHelpersTest, ForceDirectoriesMakesEveryMissingLevel) {
  // One call has to make `Program Files`, `Kiv` and `Data`, and the trailing backslash must not
  // count as a further, nameless level.
  helpers.ForceDirectoriesAnsi("C:\\Program Files\\Kiv\\Data\\");
  EXPECT_TRUE(fs.isDirectory("C:\\Program Files\\Kiv\\Data"));
  helpers.ForceDirectoriesAnsi("C:\\Program Files\\Kiv\\Data");  // already there
  file("C:\\Blocked");
  helpers.ForceDirectoriesAnsi("C:\\Blocked\\Sub");  // a file in the way: not reported
  EXPECT_FALSE(fs.exists("C:\\Blocked\\Sub"));
  try {
    // The empty path raises an error, while the blocked path above fails silently. A caller that
    // must know whether the folder was made has to look for it afterwards.
    helpers.ForceDirectoriesAnsi("");
    FAIL() << "no error";
  } catch (const InOutError& e) {
    EXPECT_STREQ("Unable to create directory", e.what());
    EXPECT_EQ(3, e.code);
  }
}

TEST_F(FileHelpersTest, ListingsPutSubfoldersFirst) {
  file("C:\\X\\top.txt");
  file("C:\\X\\top.log");
  file("C:\\X\\A\\a.txt");
  file("C:\\X\\A\\B\\b.txt");
  file("C:\\X\\Hidden\\h.txt");
  // `file` creates missing folders without attributes and gives its own attributes to the file, so
  // the folder has to be marked in a separate step.
  fs.setAttributes("C:\\X\\Hidden", FILE_ATTRIBUTE_HIDDEN);
  file("C:\\X\\Sys\\s.txt");
  fs.setAttributes("C:\\X\\Sys", FILE_ATTRIBUTE_SYSTEM);
  file("C:\\X\\hidden.txt", FILE_ATTRIBUTE_HIDDEN);

  // The deepest folder comes first: `A\B` before `A`. Hidden and system folders are left out, and
  // the trailing backslash in the next call makes no difference.
  EXPECT_EQ((Paths{"C:\\X\\A\\B", "C:\\X\\A"}), helpers.ListFolders("C:\\X", true));
  EXPECT_EQ((Paths{"C:\\X\\A"}), helpers.ListFolders("C:\\X\\", false));
  // This search does enter hidden and system folders, so `h.txt` and `s.txt` appear. In each
  // folder the matches of its subfolders precede its own: `b.txt` before `a.txt`, and the two
  // files of `X` last. `top.log` fails the pattern.
  EXPECT_EQ((Paths{"C:\\X\\A\\B\\b.txt", "C:\\X\\A\\a.txt", "C:\\X\\Hidden\\h.txt",
                   "C:\\X\\Sys\\s.txt", "C:\\X\\hidden.txt", "C:\\X\\top.txt"}),
            helpers.FindFilesRecursive("C:\\X\\*.txt", true));
  // ListFiles keeps the same order but stays out of hidden and system folders, which drops `h.txt`
  // and `s.txt`. The attribute matters for folders only: `hidden.txt` is itself hidden and is
  // still listed.
  EXPECT_EQ((Paths{"C:\\X\\A\\B\\b.txt", "C:\\X\\A\\a.txt", "C:\\X\\hidden.txt", "C:\\X\\top.txt"}),
            helpers.ListFiles("C:\\X\\*.txt", true));
  EXPECT_EQ((Paths{"C:\\X\\hidden.txt", "C:\\X\\top.txt"}),
            helpers.ListFiles("C:\\X\\*.txt", false));
  // A start folder that does not exist gives an empty list, not an error.
  EXPECT_EQ(Paths{}, helpers.ListFiles("C:\\Missing\\*.*", true));
  EXPECT_EQ(Paths{}, helpers.ListFolders("C:\\Missing", true));
}

TEST_F(FileHelpersTest, ListingsNeverEnterLinks) {
  file("C:\\Outside\\o.txt");
  file("C:\\X\\a.txt");
  link("C:\\X\\ToOutside", "drive_c/Outside");
  link("C:\\X\\ToParent", "drive_c/X");  // would loop
  // A link is listed as a folder but not walked. `o.txt` is missing from the three file lists
  // below, which shows that none of those searches went through `ToOutside`.
  EXPECT_EQ((Paths{"C:\\X\\ToOutside", "C:\\X\\ToParent"}), helpers.ListFolders("C:\\X", true));
  EXPECT_EQ((Paths{"C:\\X\\a.txt"}), helpers.FindFilesRecursive("C:\\X\\*.txt", true));
  EXPECT_EQ((Paths{"C:\\X\\a.txt"}), helpers.ListFiles("C:\\X\\*.txt", true));
  EXPECT_EQ((std::vector<std::string>{"C:\\X\\a.txt"}), paths.FindFilesWide("C:\\X\\*.txt", true));
}

TEST_F(FileHelpersTest, DeleteFolderContentsKeepsTheFolder) {
  file("C:\\X\\plain.txt");
  file("C:\\X\\ro.txt", FILE_ATTRIBUTE_READONLY);
  file("C:\\X\\hs.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  file("C:\\X\\Sub\\deep.txt", FILE_ATTRIBUTE_READONLY);
  folder("C:\\X\\Sub\\Empty");

  // Without recursion the files directly in `X` go, whether read-only, hidden or system, and `Sub`
  // is left whole with its file and its empty folder.
  helpers.DeleteFolderContents("C:\\X\\", false);
  EXPECT_EQ((Paths{"C:\\X\\Sub\\deep.txt"}), helpers.FindFilesRecursive("C:\\X\\*.*", true));
  EXPECT_TRUE(fs.isDirectory("C:\\X\\Sub\\Empty"));

  // With recursion `Sub` goes too, including the read-only file in it, and only the folder that
  // was named remains.
  helpers.DeleteFolderContents("C:\\X", true);
  EXPECT_TRUE(fs.isDirectory("C:\\X"));
  EXPECT_EQ(2u, fs.findFiles("C:\\X\\*").size());     // "." and ".." only
  helpers.DeleteFolderContents("C:\\Missing", true);  // nothing to do, no error
}

TEST_F(FileHelpersTest, AFileInUseStaysWithNormalAttributes) {
  file("C:\\X\\plain.txt");
  file("C:\\X\\hs.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  file("C:\\X\\ro.txt", FILE_ATTRIBUTE_READONLY);
  {
    // While these two handles are open, deleting their files fails. They close at the end of the
    // block, and only after that can the second DeleteFolderContents empty the folder.
    auto hs = fs.openFile("C:\\X\\hs.txt", platform::winpath::OpenMode::Read,
                          platform::winpath::ShareMode::DenyWrite);
    auto ro = fs.openFile("C:\\X\\ro.txt", platform::winpath::OpenMode::Read,
                          platform::winpath::ShareMode::DenyWrite);
    helpers.DeleteFolderContents("C:\\X", true);
    EXPECT_EQ((Paths{"C:\\X\\hs.txt", "C:\\X\\ro.txt"}),
              helpers.FindFilesRecursive("C:\\X\\*.*", false));
    // The helper takes the attributes off for the delete and does not put them back when the
    // delete fails: `hs.txt` has lost hidden and system, `ro.txt` read-only.
    for (const char* kept : {"C:\\X\\hs.txt", "C:\\X\\ro.txt"})
      EXPECT_EQ(platform::winpath::FILE_ATTRIBUTE_NORMAL, fs.attributes(kept)) << kept;
  }
  helpers.DeleteFolderContents("C:\\X", true);
  EXPECT_EQ(2u, fs.findFiles("C:\\X\\*").size());
}

TEST_F(FileHelpersTest, DeleteFolderContentsEmptiesAChainLongerThanAHostPath) {
  // 70 levels of 70 bytes: 4,900 bytes of path, past what one system call
  // takes, and deeper than the folders a walk holds open at once.
  const std::string name(70, 'n');
  folder("C:\\Deep");
  // The chain is built from the host side. With separators, one path to its end would take 70 × 71
  // = 4,970 bytes, while Linux limits a path to 4,096.
  platform::winpath::makeChain(m.root() + "/drive_c/Deep", 70, name.c_str());
  // A read-only file on the first level makes the walk deal with attributes inside the chain as
  // well.
  fs.setAttributes("C:\\Deep\\" + name + "\\f.txt", FILE_ATTRIBUTE_READONLY);
  helpers.DeleteFolderContents("C:\\Deep", true);
  EXPECT_EQ(0, platform::winpath::removeChain(m.root() + "/drive_c/Deep", name.c_str()));
  EXPECT_TRUE(fs.isDirectory("C:\\Deep"));
}

TEST_F(FileHelpersTest, RecursiveDeleteRemovesLinksAndLeavesTheirTargets) {
  // Read-only for a reason: the delete takes attributes off files, and doing so through
  // `file-link.txt` would change this target, which the last check would notice.
  file("C:\\Outside\\keep.txt", FILE_ATTRIBUTE_READONLY);
  file("C:\\Outside\\Inner\\keep2.txt");
  file("C:\\Tree\\mine.txt");
  folder("C:\\Tree\\Sub");
  link("C:\\Tree\\ToOutside", "drive_c/Outside");
  link("C:\\Tree\\Sub\\ToParent", "drive_c/Tree");
  std::filesystem::create_symlink(m.root() + "/drive_c/Outside/keep.txt",
                                  fs.hostPath("C:\\Tree\\file-link.txt"));

  helpers.DeleteFolderContents("C:\\Tree", true);
  // The count of 2 covers `.` and `..`, so the two folder links and the file link are gone
  // themselves, along with `Sub` and `mine.txt`.
  EXPECT_EQ(2u, fs.findFiles("C:\\Tree\\*").size());
  EXPECT_EQ((Paths{"C:\\Outside\\Inner\\keep2.txt", "C:\\Outside\\keep.txt"}),
            helpers.FindFilesRecursive("C:\\Outside\\*.*", true));
  EXPECT_TRUE(fs.fileInfo("C:\\Outside\\keep.txt")->isReadOnly());  // attributes untouched
}

TEST_F(FileHelpersTest, AFolderHandedOverAsALinkGoesAsALink) {
  file("C:\\Outside\\keep.txt");
  file("C:\\Outside\\Inner\\keep2.txt");
  folder("C:\\Tree");
  link("C:\\Tree\\Cache", "drive_c/Outside");
  for (bool recursive : {false, true}) {
    // The named folder is itself a link, and the trailing backslash must not make the helper step
    // through it. Whatever `recursive` says, the link is removed and `Outside` keeps its files. So
    // the rule that the named folder stays holds for real folders only.
    helpers.DeleteFolderContents("C:\\Tree\\Cache\\", recursive);
    EXPECT_FALSE(fs.exists("C:\\Tree\\Cache"));
    EXPECT_EQ((Paths{"C:\\Outside\\Inner\\keep2.txt", "C:\\Outside\\keep.txt"}),
              helpers.FindFilesRecursive("C:\\Outside\\*.*", true));
    // Puts the link back for the next pass. This works only because the helper has just removed
    // it.
    link("C:\\Tree\\Cache", "drive_c/Outside");
  }
}

TEST_F(FileHelpersTest, AFolderNamedBelowItsRootOnceLinksAreFollowed) {
  folder("C:\\Cache\\Rev");
  folder("C:\\Elsewhere\\Rev");
  link("C:\\Cache\\Linked", "drive_c/Elsewhere/Rev");
  link("C:\\Via", "drive_c/Cache");
  struct Case {
    const char* folder;
    const char* root;
    const char* name;
    bool below;
  };
  // For a true answer the folder must exist, its name must match without regard to case, and its
  // place must be below the root once links and `..` are resolved. `C:\Via\Rev` resolves to
  // `C:\Cache\Rev` and passes. `C:\Cache\Linked` resolves to `C:\Elsewhere\Rev` and fails, as does
  // the path with `..`, although it ends in `Rev`.
  const Case cases[] = {
      {"C:\\Cache\\Rev\\", "C:\\Cache\\", "REV", true},
      {"C:\\Via\\Rev", "C:\\Cache", "Rev", true},  // the root may be reached by a link
      {"C:\\Cache\\Linked", "C:\\Cache", "Linked", false},
      {"C:\\Cache\\", "C:\\Cache\\", "", false},  // the root itself
      {"C:\\Cache\\Rev\\..\\..\\Elsewhere\\Rev", "C:\\Cache", "Rev", false},
      {"C:\\Cache\\Gone", "C:\\Cache", "Gone", false},
      {"C:\\Cache\\Rev", "C:\\Cache", "Other", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(c.below, helpers.isFolderNamedBelow(c.folder, c.root, c.name));
  }
}

TEST_F(FileHelpersTest, SizesAndFreeSpace) {
  // A missing file has size 0, so the result alone cannot tell it from an empty one.
  EXPECT_EQ(0u, helpers.GetFileSize64("C:\\missing.bin"));
  file("C:\\X\\small.txt");
  EXPECT_EQ(1u, helpers.GetFileSize64("C:\\X\\small.txt"));
  // A sparse file past 4 GB takes no room.
  const std::uint64_t big = 5ull << 30;
  std::filesystem::resize_file(fs.hostPath("C:\\X\\small.txt"), big);
  EXPECT_EQ(big, helpers.GetFileSize64("C:\\X\\small.txt"));
  EXPECT_EQ(big, helpers.GetFileSize64("C:\\X\\*.txt"));  // the first match
  EXPECT_GT(helpers.GetDriveFreeSpace("C:\\X\\small.txt"), 0u);
  EXPECT_GT(helpers.GetDriveFreeSpace("C:"), 0u);
  // A drive that does not exist reports 0 rather than an error, for free and for total space
  // alike.
  EXPECT_EQ(0u, helpers.GetDriveFreeSpace("Q:\\nothing"));
  EXPECT_GE(helpers.GetDriveTotalSpace("C:\\X"), helpers.GetDriveFreeSpace("C:\\X"));
  EXPECT_EQ(0u, helpers.GetDriveTotalSpace("Q:\\nothing"));
}

TEST_F(FileHelpersTest, TemporaryFileNamesAreNewFiles) {
  folder("C:\\Temp");
  // Only three characters of the prefix are used, so `kivlast` gives `kiv`, followed by one to
  // four hexadecimal digits in capitals.
  std::regex pattern(R"(C:\\Temp\\kiv[0-9A-F]{1,4}\.tmp)");
  std::string first = helpers.GetTempFileName("C:\\Temp", "kivlast");
  std::string second = helpers.GetTempFileName("C:\\Temp\\", "kiv");
  EXPECT_TRUE(std::regex_match(first, pattern)) << first;
  EXPECT_TRUE(std::regex_match(second, pattern)) << second;
  // The names differ because the first call leaves an empty file behind that occupies its name.
  // The caller therefore owns a real file and has to delete it.
  EXPECT_NE(first, second);
  EXPECT_EQ(0u, fs.fileSize(first));
  EXPECT_EQ("", helpers.GetTempFileName("C:\\NoFolder", "kiv"));
}

TEST_F(FileHelpersTest, DeleteAtRebootQueuesTheFileOrWritesWininit) {
  auto registry = platform::registry::memoryRegistry();
  DeleteFileAtReboot("C:\\X\\a.tmp", facts, *registry, fs);
  DeleteFileAtReboot("C:\\X\\b.tmp", facts, *registry, fs);
  queueMoveAtRestart(*registry, "C:\\X\\new.dll", "C:\\X\\old.dll");
  EXPECT_EQ((std::vector<std::string>{"\\??\\C:\\X\\a.tmp", "", "\\??\\C:\\X\\b.tmp", "",
                                      "\\??\\C:\\X\\new.dll", "\\??\\C:\\X\\old.dll"}),
            pendingRestartMoves(*registry));

  // The same registry is used with facts that are not NT, so the two requests below must go to
  // `wininit.ini` and leave the queue alone.
  platform::machine::OsFacts nine = facts;
  nine.platformNt = false;
  nine.majorVersion = 4;
  folder("C:\\Windows");
  DeleteFileAtReboot("C:\\X\\a.tmp", nine, *registry, fs);
  DeleteFileAtReboot("C:\\X\\b.tmp", nine, *registry, fs);  // one key: replaces
  platform::profile::WinPathProfileFiles profiles(fs);
  // In the `Rename` section the key is the destination and the value the source. Both deletes have
  // the destination `NUL`, so only the later source, `b.tmp`, can be read back.
  EXPECT_EQ("C:\\X\\b.tmp", platform::profile::getPrivateProfileString(
                                profiles, "Rename", "NUL", "", 260, "C:\\Windows\\wininit.ini"));
  // Still the six strings queued earlier: the `wininit.ini` branch added nothing to the registry.
  EXPECT_EQ(6u, pendingRestartMoves(*registry).size());
}

TEST(BrowseForFolder, TheChoiceStaysBelowTheStartFolder) {
  platform::forms::ScriptedPrompter prompter;
  // Each call below takes the next answer, so the two lists must stay in step. `std::nullopt`
  // stands for a dialog closed without a choice.
  prompter.expectFolder("C:\\Data\\Sub")
      .expectFolder(std::nullopt)
      .expectFolder("C:\\Elsewhere")
      .expectFolder("c:\\data")
      .expectFolder("D:\\Any");
  EXPECT_EQ("C:\\Data\\Sub", BrowseForFolderSafe(prompter, "Choose", "C:\\Data"));
  EXPECT_EQ(std::nullopt, BrowseForFolderSafe(prompter, "Choose", "C:\\Data"));
  // `C:\Elsewhere` lies outside the start folder and is turned down with the same result as a
  // cancelled dialog, so a caller cannot tell the two apart.
  EXPECT_EQ(std::nullopt, BrowseForFolderSafe(prompter, "Choose", "C:\\Data"));
  // The start folder itself is allowed. It is compared without regard to case or the trailing
  // backslash, and the choice comes back as it was spelled. An empty start folder, as in the next
  // call, sets no limit.
  EXPECT_EQ("c:\\data", BrowseForFolderSafe(prompter, "Choose", "C:\\Data\\"));
  EXPECT_EQ("D:\\Any", BrowseForFolderSafe(prompter, "Choose", ""));
  EXPECT_EQ("C:\\Data", prompter.shown()[0].initialFolder);
  EXPECT_EQ("Choose", prompter.shown()[0].title);
  EXPECT_TRUE(prompter.pending().empty());
}

}  // namespace
}  // namespace setup
