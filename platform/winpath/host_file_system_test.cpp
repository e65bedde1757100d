/*
 * Drives the host file layer with Windows paths on a temporary machine and checks each call from
 * two sides: the Windows answer (error code, attributes, listing) and what then lies on the host,
 * where drive C: is the folder drive_c. Expected failures go through errorOf, which gives the code
 * of the thrown error, or 0 when the call succeeds. Steps within a test build on each other: a
 * file written, locked or made read-only early on is the state that later lines rely on, so their
 * order matters. The folder C:\KR is there from the start.
 */
#include "platform/winpath/host_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/winpath/temp_machine_test_util.h"

namespace platform::winpath {
namespace {

using std::chrono::seconds;

// GoogleTest builds a new fixture for each test, so each one works on a TempMachine of its own.
class HostFileSystemTest : public ::testing::Test {
 protected:
  // Must stay declared before `fs`: members are initialized in order of declaration, and `fs` is
  // bound to what `m` hands out.
  TempMachine m;
  FileSystem& fs = m.fs();
};

// Covers whole-file reads, writes and appends: what they create, what they replace, and how a
// missing file differs from an error.
TEST_F(HostFileSystemTest, WholeFilesByWindowsPath) {
  // A write makes the file but not the folder above it, so this fails until Temp is created on the
  // next line.
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, errorOf([&] { fs.writeFile("C:\\KR\\Temp\\risp.txt", "x"); }));
  fs.createFolder("C:\\KR\\Temp");
  // The explicit length keeps the zero byte and what follows it: 8 bytes up to the line end, then
  // E8, 0 and "end" make 13. Without it the string would stop after 9 bytes.
  const std::string bytes("riga 1\r\n\xE8\0end", 13);
  fs.writeFile("C:\\KR\\Temp\\risp.txt", bytes);
  EXPECT_EQ(bytes, m.hostRead("drive_c/KR/Temp/risp.txt"));
  EXPECT_EQ(bytes, fs.readFile("c:\\kr\\temp\\RISP.TXT"));  // "Risp.txt" is the same file
  fs.appendFile("C:\\KR\\Temp\\Risp.txt", "+");
  EXPECT_EQ(bytes + "+", fs.readFile("C:\\KR\\Temp\\risp.txt"));
  // The new content is shorter than the old, so a write that failed to empty the file first would
  // leave a tail behind.
  fs.writeFile("C:\\KR\\Temp\\risp.txt", "short");
  EXPECT_EQ("short", fs.readFile("C:\\KR\\Temp\\risp.txt"));
  fs.appendFile("C:\\KR\\Temp\\new.txt", "created");
  EXPECT_EQ("created", fs.readFile("C:\\KR\\Temp\\new.txt"));

  // A missing file, or a missing folder on the way, reads as an empty optional. A folder in the
  // file's place is an error instead.
  EXPECT_FALSE(fs.readFile("C:\\KR\\Temp\\missing.txt"));
  EXPECT_FALSE(fs.readFile("C:\\KR\\NoFolder\\missing.txt"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.readFile("C:\\KR\\Temp"); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.writeFile("C:\\KR\\Temp", "x"); }));
  EXPECT_EQ(ERROR_INVALID_NAME, errorOf([&] { fs.writeFile("C:\\KR\\a?.txt", "x"); }));
}

// Names cross from the code page to UTF-8 on the way to the host and back again in listings.
TEST_F(HostFileSystemTest, NamesReachTheKernelAsUtf8) {
  // The single byte E8 has to arrive on the host as the two bytes C3 A8.
  fs.writeFile("C:\\KR\\Caff\xE8.txt", "x");
  EXPECT_TRUE(m.hostExists("drive_c/KR/Caff\xC3\xA8.txt"));
  // C8 is the capital of E8, so matching by letter case must reach beyond ASCII.
  EXPECT_TRUE(fs.isFile("C:\\KR\\CAFF\xC8.TXT"));
  auto found = fs.findFiles("C:\\KR\\caff*");
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ("Caff\xE8.txt", found[0].name);
}

// A name that exists in another letter case must be found even when the layer's knowledge of the
// folder is out of date; otherwise the host, which tells case apart, would end up with two files.
TEST_F(HostFileSystemTest, NoNameIsMadeBesideOneThatDiffersOnlyInCase) {
  // A large folder, whose names the layer keeps, and another process's file
  // made after the layer last looked.
  for (int i = 0; i < 100; ++i) m.put("drive_c/KR/Big/file" + std::to_string(i) + ".dat");
  // This lookup makes the layer look at the folder before Report.TXT exists, so that what it
  // remembers is stale by the time of the write below.
  EXPECT_FALSE(fs.exists("C:\\KR\\Big\\report.txt"));
  // Made directly on the host, without the layer being told.
  m.put("drive_c/KR/Big/Report.TXT", "theirs");
  fs.writeFile("C:\\KR\\Big\\report.txt", "ours");
  // FILE2.DAT is already there as file2.dat, so the copy replaces it and adds no name.
  fs.copyFile("C:\\KR\\Big\\file1.dat", "C:\\KR\\Big\\FILE2.DAT", false);
  fs.moveFile("C:\\KR\\Big\\file3.dat", "C:\\KR\\Big\\Moved.dat");
  EXPECT_EQ(ERROR_FILE_EXISTS,
            errorOf([&] { fs.openFile("C:\\KR\\Big\\REPORT.txt", OpenMode::CreateNew); }));
  EXPECT_EQ(ERROR_ALREADY_EXISTS,
            errorOf([&] { fs.moveFile("C:\\KR\\Big\\file4.dat", "C:\\KR\\Big\\moved.DAT"); }));
  EXPECT_EQ("ours", m.hostRead("drive_c/KR/Big/Report.TXT"));
  // 100 numbered files and Report.TXT make 101. The copy went over an existing file and the move
  // only renamed one, so a twin made by one of these steps would show as 102.
  EXPECT_EQ(101u, fs.findFiles("C:\\KR\\Big\\*.*").size() - 2);  // "." and ".."
  EXPECT_TRUE(m.hostExists("drive_c/KR/Big/Moved.dat"));
}

// Relative paths start from the current folder, which is the program folder until it is set.
TEST_F(HostFileSystemTest, RelativePathsResolveAgainstTheCurrentFolder) {
  EXPECT_EQ("C:\\KR", fs.currentDirectory());  // the program folder
  fs.writeFile("a.txt", "1");
  EXPECT_EQ("1", m.hostRead("drive_c/KR/a.txt"));
  // The refused change leaves the current folder as it was: the next line still creates Temp below
  // C:\KR.
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, errorOf([&] { fs.setCurrentDirectory("Temp"); }));
  fs.createFolder("Temp");
  fs.setCurrentDirectory("temp");
  // The current folder keeps the spelling the caller gave, although the folder on the host is
  // "Temp".
  EXPECT_EQ("C:\\KR\\temp", fs.currentDirectory());
  fs.writeFile("..\\b.txt", "2");
  EXPECT_EQ("2", m.hostRead("drive_c/KR/b.txt"));
  // A path that starts with a separator but has no drive takes the drive of the current folder and
  // drops its folders.
  EXPECT_EQ("C:\\x", fs.fullPath("\\x"));
}

TEST_F(HostFileSystemTest, HostPathsPassThrough) {
  std::string host = m.root() + "/elsewhere";
  fs.createFolder(host);
  fs.writeFile(host + "\\note.txt", "n");  // "\" still separates
  EXPECT_EQ("n", m.hostRead("elsewhere/note.txt"));
  // Host paths are matched without regard to case too, and the result carries the spelling found
  // on the host.
  EXPECT_EQ(host + "/note.txt", fs.hostPath(host + "/NOTE.TXT"));
}

// Checks which error each kind of failure gives, since callers tell the cases apart by these
// codes.
TEST_F(HostFileSystemTest, FoldersAreMadeAndRemovedTheWindowsWay) {
  EXPECT_EQ(ERROR_ALREADY_EXISTS, errorOf([&] { fs.createFolder("C:\\KR"); }));
  // createFolder makes the last component alone and needs its parent; createFolders, used below,
  // makes the whole chain.
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, errorOf([&] { fs.createFolder("C:\\KR\\a\\b"); }));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, errorOf([&] { fs.createFolder("D:\\"); }));  // no drive D:
  fs.createFolders("C:\\KR\\a\\b\\c\\");
  fs.createFolders("C:\\KR\\A\\B");  // already there, in another case
  EXPECT_TRUE(fs.isDirectory("C:\\KR\\a\\b\\c"));
  fs.writeFile("C:\\KR\\a\\file", "");
  // A file standing where a folder is needed stops the chain and is reported as an existing name,
  // not as a missing path.
  EXPECT_EQ(ERROR_ALREADY_EXISTS, errorOf([&] { fs.createFolders("C:\\KR\\a\\file\\x"); }));

  // b still holds c, and removal is not recursive.
  EXPECT_EQ(ERROR_DIR_NOT_EMPTY, errorOf([&] { fs.removeFolder("C:\\KR\\a\\b"); }));
  EXPECT_EQ(ERROR_DIRECTORY, errorOf([&] { fs.removeFolder("C:\\KR\\a\\file"); }));
  // A missing last component is "file not found"; on the next line the parent is missing as well,
  // which is "path not found".
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, errorOf([&] { fs.removeFolder("C:\\KR\\a\\none"); }));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, errorOf([&] { fs.removeFolder("C:\\KR\\none\\none"); }));
  fs.removeFolder("C:\\KR\\A\\B\\C");
  EXPECT_FALSE(fs.exists("C:\\KR\\a\\b\\c"));
}

TEST_F(HostFileSystemTest, DeleteFile) {
  fs.writeFile("C:\\KR\\x.txt", "x");
  fs.deleteFile("C:\\KR\\X.TXT");
  EXPECT_FALSE(m.hostExists("drive_c/KR/x.txt"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, errorOf([&] { fs.deleteFile("C:\\KR\\x.txt"); }));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, errorOf([&] { fs.deleteFile("C:\\KR\\no\\x.txt"); }));
  // A folder is refused as access denied rather than reported as not found.
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.deleteFile("C:\\KR"); }));
}

// The host lets root write to files that have no write bit, so the refusals below cannot be left
// to the kernel when the tests run as root.
TEST_F(HostFileSystemTest, ReadOnlyIsTheOwnerWriteBitAndHoldsEvenForRoot) {
  fs.writeFile("C:\\KR\\ro.txt", "keep");
  fs.setAttributes("C:\\KR\\ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  struct stat st;
  ASSERT_EQ(0, ::stat((m.root() + "/drive_c/KR/ro.txt").c_str(), &st));
  // The write bits of owner, group and others must all be gone, not just the owner's.
  EXPECT_EQ(0u, st.st_mode & 0222);
  EXPECT_EQ(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, fs.attributes("C:\\KR\\ro.txt"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.writeFile("C:\\KR\\ro.txt", "x"); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.appendFile("C:\\KR\\ro.txt", "x"); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.deleteFile("C:\\KR\\ro.txt"); }));
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            errorOf([&] { fs.openFile("C:\\KR\\ro.txt", OpenMode::ReadWrite); }));
  EXPECT_EQ("keep", fs.readFile("C:\\KR\\ro.txt"));
  // NORMAL stands for no bits at all. It also gives the owner write bit back, which the write
  // below needs.
  fs.setAttributes("C:\\KR\\ro.txt", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, fs.attributes("C:\\KR\\ro.txt"));
  fs.writeFile("C:\\KR\\ro.txt", "x");  // and a write sets ARCHIVE again
  EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE, fs.attributes("C:\\KR\\ro.txt"));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, fs.attributes("C:\\KR\\none.txt"));
}

// The extra bits belong to the file itself, so they must survive a rename and go along to a copy.
TEST_F(HostFileSystemTest, HiddenAndSystemFollowTheFile) {
  fs.writeFile("C:\\KR\\h.txt", "h");
  // ARCHIVE is left out on purpose: the move must not bring it back, while the copy, being newly
  // written, gains it.
  fs.setAttributes("C:\\KR\\h.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, fs.attributes("C:\\KR\\h.txt"));
  fs.moveFile("C:\\KR\\h.txt", "C:\\KR\\moved.txt");
  EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, fs.attributes("C:\\KR\\moved.txt"));
  fs.copyFile("C:\\KR\\moved.txt", "C:\\KR\\copy.txt", true);
  EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
            fs.attributes("C:\\KR\\copy.txt"));
  fs.createFolder("C:\\KR\\Cache");
  // READONLY on a folder is only a mark. If it cleared the host's write bits, an ordinary user
  // could not create in.txt below.
  fs.setAttributes("C:\\KR\\Cache", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY,
            fs.attributes("C:\\KR\\Cache"));
  fs.writeFile("C:\\KR\\Cache\\in.txt", "a read-only folder still takes files");
  fs.writeFile("C:\\KR\\.dot", "");
  EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE, fs.attributes("C:\\KR\\.dot"));  // a dot means nothing
}

// A plain move does not overwrite, and a refused one must leave both files as they were.
TEST_F(HostFileSystemTest, MoveFailsWhenTheTargetExists) {
  fs.writeFile("C:\\KR\\a.txt", "a");
  fs.writeFile("C:\\KR\\b.txt", "b");
  EXPECT_EQ(ERROR_ALREADY_EXISTS, errorOf([&] { fs.moveFile("C:\\KR\\a.txt", "C:\\KR\\B.TXT"); }));
  EXPECT_EQ("a", fs.readFile("C:\\KR\\a.txt"));
  EXPECT_EQ("b", fs.readFile("C:\\KR\\b.txt"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, errorOf([&] { fs.moveFile("C:\\KR\\none", "C:\\KR\\c"); }));
  // The source exists here, so the error speaks of the target's missing folder.
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, errorOf([&] { fs.moveFile("C:\\KR\\a.txt", "C:\\no\\c"); }));

  fs.moveFile("C:\\KR\\a.txt", "C:\\KR\\A.TXT");  // a change of case renames
  EXPECT_TRUE(m.hostExists("drive_c/KR/A.TXT"));
  EXPECT_FALSE(m.hostExists("drive_c/KR/a.txt"));
  fs.createFolder("C:\\KR\\Out");
  // The folder part "out" finds the existing Out, while the last component is new there and is
  // created as written.
  fs.moveFile("C:\\KR\\a.txt", "C:\\KR\\out\\a.txt");
  EXPECT_EQ("a", m.hostRead("drive_c/KR/Out/a.txt"));
  fs.moveFile("C:\\KR\\Out", "C:\\KR\\Done");  // folders move too
  EXPECT_EQ("a", fs.readFile("C:\\KR\\Done\\a.txt"));
}

// Unlike moveFile, replaceFile may take a name already in use, but not from a read-only file or a
// folder.
TEST_F(HostFileSystemTest, ReplaceMovesOverTheTargetInOneStep) {
  fs.writeFile("C:\\KR\\new.txt", "new");
  fs.writeFile("C:\\KR\\Report.txt", "old");
  // Kept to tell a real replacement from a rewrite in place: after the move the name must lead to
  // a different file.
  const auto oldFile = fs.fileInfo("C:\\KR\\Report.txt")->fileIndex;
  fs.replaceFile("C:\\KR\\new.txt", "C:\\KR\\REPORT.TXT");  // the existing one, by any case
  // The target keeps the spelling it had on the host, not the one in the call.
  EXPECT_EQ("new", m.hostRead("drive_c/KR/Report.txt"));
  EXPECT_NE(oldFile, fs.fileInfo("C:\\KR\\Report.txt")->fileIndex);
  EXPECT_FALSE(fs.exists("C:\\KR\\new.txt"));
  fs.replaceFile("C:\\KR\\Report.txt", "C:\\KR\\fresh.txt");  // no target: a plain move
  EXPECT_EQ("new", fs.readFile("C:\\KR\\fresh.txt"));

  fs.writeFile("C:\\KR\\a.txt", "a");
  fs.writeFile("C:\\KR\\kept.txt", "kept");
  fs.setAttributes("C:\\KR\\kept.txt", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            errorOf([&] { fs.replaceFile("C:\\KR\\a.txt", "C:\\KR\\kept.txt"); }));
  fs.createFolder("C:\\KR\\Out");
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.replaceFile("C:\\KR\\a.txt", "C:\\KR\\Out"); }));
  // The target is read-only as well, yet the missing source is what gets reported.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            errorOf([&] { fs.replaceFile("C:\\KR\\none", "C:\\KR\\kept.txt"); }));
  EXPECT_EQ("kept", fs.readFile("C:\\KR\\kept.txt"));
  EXPECT_EQ("a", fs.readFile("C:\\KR\\a.txt"));
}

// An exact replace by what lies at the source and the target: the staging
// file "OUT\~a.tmp" (content "new") moved over "OUT\A.OUT" as written.
TEST_F(HostFileSystemTest, ExactReplaceTakesTheTargetNameAsWritten) {
  using Files = std::vector<std::pair<std::string, std::string>>;  // host name, content
  // One row of the table: the folder's files before, the move to try, the expected error (0 for
  // success) and the files left afterwards.
  struct Case {
    const char* what;
    Files before;  // besides the staging file
    const char* from;
    const char* to;
    std::uint32_t error;
    // List these in byte order of their names, since they are compared with a sorted list: "A.OUT"
    // comes before "a.out", and "~a.tmp" last.
    Files after;  // every file of OUT afterwards
    /// Beyond the files: a read-only target, a held file, a folder.
    std::function<void()> prepare = [] {};
  };
  const std::string out = "drive_c/KR/OUT/";
  const char* staging = "C:\\KR\\OUT\\~a.tmp";
  const char* target = "C:\\KR\\OUT\\A.OUT";
  // Lives outside the table so that a handle opened by a case's `prepare` stays open while the
  // replace is tried.
  std::unique_ptr<OpenFile> held;
  // On success the staging file is gone from the result. On each refusal it must still be there
  // with its content, and so must an existing target file.
  const Case cases[] = {
      {"no target: a plain move", {}, staging, target, 0, {{"A.OUT", "new"}}},
      {"the file of this spelling is replaced",
       {{"A.OUT", "old"}},
       staging,
       target,
       0,
       {{"A.OUT", "new"}}},
      {"a twin of other case stays",
       {{"a.out", "twin"}},
       staging,
       target,
       0,
       {{"A.OUT", "new"}, {"a.out", "twin"}}},
      {"both spellings: only this one is replaced",
       {{"A.OUT", "old"}, {"a.Out", "twin"}},
       staging,
       target,
       0,
       {{"A.OUT", "new"}, {"a.Out", "twin"}}},
      {"read-only target",
       {{"A.OUT", "old"}},
       staging,
       target,
       ERROR_ACCESS_DENIED,
       {{"A.OUT", "old"}, {"~a.tmp", "new"}},
       [&] { fs.setAttributes(target, FILE_ATTRIBUTE_READONLY); }},
      {"target held by a reader",
       {{"A.OUT", "old"}},
       staging,
       target,
       ERROR_SHARING_VIOLATION,
       {{"A.OUT", "old"}, {"~a.tmp", "new"}},
       [&] { held = fs.openFile(target, OpenMode::Read, ShareMode::DenyWrite); }},
      {"source held by its writer",
       {},
       staging,
       target,
       ERROR_SHARING_VIOLATION,
       {{"~a.tmp", "new"}},
       [&] { held = fs.openFile(staging, OpenMode::Append, ShareMode::DenyWrite); }},
      {"a folder at the target",
       {},
       staging,
       target,
       ERROR_ACCESS_DENIED,
       {{"~a.tmp", "new"}},
       [&] { m.mkdir(out + "A.OUT"); }},
      {"a folder at the source",
       {},
       "C:\\KR\\OUT\\Sub",
       target,
       ERROR_ACCESS_DENIED,
       {{"~a.tmp", "new"}},
       [&] { m.mkdir(out + "Sub"); }},
      {"no source", {}, "C:\\KR\\OUT\\none", target, ERROR_FILE_NOT_FOUND, {{"~a.tmp", "new"}}},
      {"no source folder",
       {},
       "C:\\KR\\None\\~a.tmp",
       target,
       ERROR_PATH_NOT_FOUND,
       {{"~a.tmp", "new"}}},
      {"no target folder",
       {},
       staging,
       "C:\\KR\\None\\A.OUT",
       ERROR_PATH_NOT_FOUND,
       {{"~a.tmp", "new"}}},
      {"a target name Windows forbids",
       {},
       staging,
       "C:\\KR\\OUT\\A?.OUT",
       ERROR_INVALID_NAME,
       {{"~a.tmp", "new"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Goes straight to the host, because the layer would refuse to delete the read-only target
    // that one case leaves behind.
    std::filesystem::remove_all(m.root() + "/" + out);
    m.put(out + "~a.tmp", "new");
    for (const auto& [name, bytes] : c.before) m.put(out + name, bytes);
    // Runs after the files are in place, because some cases open them or change their attributes.
    c.prepare();
    EXPECT_EQ(c.error, errorOf([&] { fs.replaceFileExact(c.from, c.to); }));
    // Ends the hold before the next case rebuilds the folder.
    held.reset();
    Files after;
    for (const auto& entry : std::filesystem::directory_iterator(m.root() + "/" + out)) {
      // The folders that two cases create are left out; `after` names files only.
      if (entry.is_directory()) continue;
      const std::string name = entry.path().filename().string();
      after.emplace_back(name, m.hostRead(out + name));
    }
    // The directory iterator gives no particular order, so the list is sorted before it is
    // compared.
    std::sort(after.begin(), after.end());
    EXPECT_EQ(c.after, after);
  }
}

// Entries a code-page name cannot reach: a character Windows forbids, one
// the code page lacks, bytes that are not UTF-8.
TEST_F(HostFileSystemTest, ListedEntriesAreMovedByTheirHostNames) {
  // The second name is split into two literals because a hex escape takes every hex digit that
  // follows: \xB3 directly before "d" would be read as one larger number.
  const char* hostNames[] = {"a:b.txt",
                             "\xC5\x82\xC3\xB3"
                             "d\xC5\xBA.txt",
                             "bad\xFF.txt"};
  int n = 0;
  for (const char* hostName : hostNames) {
    SCOPED_TRACE(hostName);
    m.put(std::string("drive_c/KR/IN/") + hostName, "x");
    const std::vector<FindEntry> found = fs.findFiles("C:\\KR\\IN\\*.txt");
    ASSERT_EQ(1u, found.size());
    // hostName holds the raw bytes of the entry, which is what lets moveEntry address a file that
    // no Windows path reaches.
    EXPECT_EQ(hostName, found[0].hostName);
    EXPECT_FALSE(reachableByName(found[0]));
    // The ending .err keeps files already moved out of the next round's *.txt search, which
    // expects exactly one match.
    const std::string to = "C:\\KR\\IN\\safe" + std::to_string(++n) + ".err";
    fs.moveEntry("C:\\KR\\IN", found[0].hostName, to);
    EXPECT_EQ("x", fs.readFile(to));
  }
  // A leading space is no obstacle: this entry counts as reachable and can be opened by its listed
  // name.
  m.put("drive_c/KR/IN/ lead.txt", "y");
  const std::vector<FindEntry> lead = fs.findFiles("C:\\KR\\IN\\*.txt");
  ASSERT_EQ(1u, lead.size());
  EXPECT_TRUE(reachableByName(lead[0]));
  EXPECT_EQ("y", fs.readFile("C:\\KR\\IN\\" + lead[0].name));
}

// fileIndex and volume together identify a file: they stay through a rename, and a new file under
// the old name gets another index.
TEST_F(HostFileSystemTest, IdentityFollowsTheFileNotItsName) {
  m.put("drive_c/KR/a.txt", "one");
  const FileInfo first = *fs.fileInfo("C:\\KR\\a.txt");
  fs.moveFile("C:\\KR\\a.txt", "C:\\KR\\b.txt");
  const FileInfo moved = *fs.fileInfo("C:\\KR\\b.txt");
  EXPECT_EQ(first.fileIndex, moved.fileIndex);
  EXPECT_EQ(first.volume, moved.volume);
  // The first file still exists as b.txt, so the host cannot give its index to this new one.
  m.put("drive_c/KR/a.txt", "two");
  EXPECT_NE(first.fileIndex, fs.fileInfo("C:\\KR\\a.txt")->fileIndex);
}

// The exact form of the copy takes the target name as written, so two names that differ only in
// case can lie side by side.
TEST_F(HostFileSystemTest, ExactCopyLeavesATwinOfOtherCaseAlone) {
  m.put("drive_c/KR/OUT/caso.out", "first");
  m.put("drive_c/KR/risp.txt", "second");
  fs.copyFileExact("C:\\KR\\risp.txt", "C:\\KR\\OUT\\CASO.out", false);
  EXPECT_EQ("first", m.hostRead("drive_c/KR/OUT/caso.out"));
  EXPECT_EQ("second", m.hostRead("drive_c/KR/OUT/CASO.out"));
  fs.copyFile("C:\\KR\\risp.txt", "C:\\KR\\OUT\\Caso.out", false);  // the Windows way
  EXPECT_EQ("second", m.hostRead("drive_c/KR/OUT/CASO.out"));
  // With failIfExists the copy is refused here because a file of exactly this spelling exists.
  EXPECT_EQ(ERROR_FILE_EXISTS,
            errorOf([&] { fs.copyFileExact("C:\\KR\\risp.txt", "C:\\KR\\OUT\\caso.out", true); }));
  // Taking the name as written does not lift the Windows rules for names: a colon is still
  // refused.
  EXPECT_EQ(ERROR_INVALID_NAME,
            errorOf([&] { fs.copyFileExact("C:\\KR\\risp.txt", "C:\\KR\\OUT\\a:b", false); }));
}

TEST_F(HostFileSystemTest, CopyKeepsTheModificationTime) {
  fs.writeFile("C:\\KR\\src.txt", "content");
  // The extra 250 microseconds would be lost by a copy that kept whole seconds only.
  FileTimePoint when = FileTimePoint(seconds(1577934245)) + std::chrono::microseconds(250);
  fs.setLastWriteTime("C:\\KR\\src.txt", when);
  fs.copyFile("C:\\KR\\src.txt", "C:\\KR\\dst.txt", true);
  EXPECT_EQ("content", fs.readFile("C:\\KR\\dst.txt"));
  EXPECT_EQ(when, fs.lastWriteTime("C:\\KR\\dst.txt"));
  EXPECT_EQ(7u, fs.fileSize("C:\\KR\\dst.txt"));

  EXPECT_EQ(ERROR_FILE_EXISTS,
            errorOf([&] { fs.copyFile("C:\\KR\\src.txt", "C:\\KR\\DST.txt", true); }));
  fs.writeFile("C:\\KR\\src.txt", "new");
  fs.copyFile("C:\\KR\\src.txt", "C:\\KR\\DST.txt", false);  // replaces "dst.txt"
  EXPECT_EQ("new", m.hostRead("drive_c/KR/dst.txt"));
  EXPECT_FALSE(m.hostExists("drive_c/KR/DST.txt"));

  fs.setAttributes("C:\\KR\\src.txt", FILE_ATTRIBUTE_READONLY);
  fs.copyFile("C:\\KR\\src.txt", "C:\\KR\\ro.txt", false);
  EXPECT_TRUE(fs.fileInfo("C:\\KR\\ro.txt")->isReadOnly());  // attributes go along
  // The copy became read-only along with its source, so it now refuses to be overwritten.
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            errorOf([&] { fs.copyFile("C:\\KR\\dst.txt", "C:\\KR\\ro.txt", false); }));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            errorOf([&] { fs.copyFile("C:\\KR\\none", "C:\\KR\\x", false); }));
  // Source and target are one file under two spellings. The copy must fail rather than empty the
  // file it is about to read.
  EXPECT_EQ(ERROR_SHARING_VIOLATION,
            errorOf([&] { fs.copyFile("C:\\KR\\dst.txt", "C:\\KR\\DST.TXT", false); }));
}

// Each lock lasts as long as its handle, so the inner blocks mark where a file is held and
// released.
TEST_F(HostFileSystemTest, SharingLocks) {
  fs.writeFile("C:\\KR\\lock.txt", "data");
  {
    // An exclusive hold shuts out readers as well as writers, and also blocks deletion and
    // renaming.
    auto held = fs.openExclusive("C:\\KR\\lock.txt");
    EXPECT_EQ(ERROR_SHARING_VIOLATION, errorOf([&] { fs.readFile("C:\\KR\\lock.txt"); }));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, errorOf([&] { fs.writeFile("C:\\KR\\LOCK.txt", ""); }));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, errorOf([&] { fs.deleteFile("C:\\KR\\lock.txt"); }));
    EXPECT_EQ(ERROR_SHARING_VIOLATION,
              errorOf([&] { fs.moveFile("C:\\KR\\lock.txt", "C:\\KR\\other.txt"); }));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, errorOf([&] { fs.openExclusive("C:\\KR\\lock.txt"); }));
    EXPECT_EQ("data", held->read(100));  // the holder itself reads on
  }
  {
    // A reader that denies writing lets other readers in, but an append or an exclusive open has
    // to wait until it is gone.
    auto reader = fs.openFile("C:\\KR\\lock.txt", OpenMode::Read, ShareMode::DenyWrite);
    EXPECT_EQ("data", fs.readFile("C:\\KR\\lock.txt"));  // others may read
    EXPECT_EQ(ERROR_SHARING_VIOLATION, errorOf([&] { fs.appendFile("C:\\KR\\lock.txt", "x"); }));
    EXPECT_EQ(ERROR_SHARING_VIOLATION, errorOf([&] { fs.openExclusive("C:\\KR\\lock.txt"); }));
  }
  fs.appendFile("C:\\KR\\lock.txt", "!");  // released with the handle
  fs.deleteFile("C:\\KR\\lock.txt");
}

TEST_F(HostFileSystemTest, OpenFileModes) {
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, errorOf([&] { fs.openFile("C:\\KR\\f.bin", OpenMode::Read); }));
  {
    // Write creates the missing file, and its handle cannot be read from.
    auto f = fs.openFile("C:\\KR\\f.bin", OpenMode::Write);
    f->write("0123456789");
    EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { f->read(1); }));
  }
  {
    auto f = fs.openFile("C:\\KR\\f.bin", OpenMode::ReadWrite);  // keeps the content
    EXPECT_EQ(10u, f->size());
    // Reading 2 bytes from offset 4 gives "45" and moves to 6; "xy" then overwrites offsets 6 and
    // 7, which leaves the position at 8. Reads and writes share one position.
    f->seek(4);
    EXPECT_EQ("45", f->read(2));
    f->write("xy");
    EXPECT_EQ(8u, f->position());
    // Seeking beyond the 10 bytes is allowed and reads as empty. It does not lengthen the file, as
    // the full content checked below shows.
    f->seek(20);
    EXPECT_EQ("", f->read(5));
  }
  {
    auto f = fs.openFile("C:\\KR\\f.bin", OpenMode::Append);
    f->seek(0);
    f->write("!");  // always at the end
  }
  auto r = fs.openFile("C:\\KR\\f.bin", OpenMode::Read);
  // The 10 bytes with "67" replaced by "xy", then the appended "!": 11 in total, with the seek to
  // 0 before the append having no effect.
  EXPECT_EQ("012345xy89!", r->read(100));
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { r->write("x"); }));
  fs.openFile("C:\\KR\\f.bin", OpenMode::Write);  // empties it
  EXPECT_EQ(0u, fs.fileSize("C:\\KR\\f.bin"));

  EXPECT_EQ(ERROR_FILE_EXISTS, errorOf([&] { fs.openFile("C:\\KR\\F.BIN", OpenMode::CreateNew); }));
  fs.openFile("C:\\KR\\new.bin", OpenMode::CreateNew)->write("n");
  EXPECT_EQ(1u, fs.fileSize("C:\\KR\\new.bin"));
  // Any name taken counts: a folder, a link whose target is gone.
  EXPECT_EQ(ERROR_FILE_EXISTS, errorOf([&] { fs.openFile("C:\\KR", OpenMode::CreateNew); }));
  // The link points to a name that does not exist. CreateNew must see the link itself; following
  // it would find nothing there and create "gone".
  std::filesystem::create_symlink("gone", fs.hostPath("C:\\KR") + "/dangling");
  EXPECT_EQ(ERROR_FILE_EXISTS,
            errorOf([&] { fs.openFile("C:\\KR\\dangling", OpenMode::CreateNew); }));
  EXPECT_FALSE(std::filesystem::exists(fs.hostPath("C:\\KR") + "/gone"));
}

// finishCopyFrom gives an open copy the source's time and execute bits together with the
// attributes the caller names.
TEST_F(HostFileSystemTest, ACopyIsFinishedThroughItsOpenFiles) {
  fs.writeFile("C:\\KR\\tool", "#!");
  const FileTimePoint when = FileTimePoint(seconds(1577934245)) + std::chrono::microseconds(250);
  fs.setLastWriteTime("C:\\KR\\tool", when);
  fs.setAttributes("C:\\KR\\tool", FILE_ATTRIBUTE_READONLY);
  ::chmod(fs.hostPath("C:\\KR\\tool").c_str(), 0555);
  struct Case {
    std::uint32_t attributes;
    mode_t mode;
  };
  // The source's mode is 0555. Without READONLY the owner write bit is added, which gives 0755;
  // with it the mode stays 0555.
  for (const Case& c :
       {Case{0, 0755}, Case{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 0555}}) {
    SCOPED_TRACE(c.attributes);
    fs.writeFile("C:\\KR\\copy", "");
    // Set beforehand to show that finishing replaces the old attributes: SYSTEM must be gone
    // afterwards.
    fs.setAttributes("C:\\KR\\copy", FILE_ATTRIBUTE_SYSTEM);
    {
      auto in = fs.openFile("C:\\KR\\tool", OpenMode::Read);
      auto out = fs.openFile("C:\\KR\\copy", OpenMode::Write);
      out->write(in->read(10));
      // Called after the last write, because a later one would set ARCHIVE again and move the
      // time.
      ASSERT_TRUE(out->finishCopyFrom(*in, c.attributes));
    }
    const FileInfo info = *fs.fileInfo("C:\\KR\\copy");
    EXPECT_EQ(when, info.lastWriteTime);
    EXPECT_EQ(c.attributes ? c.attributes : FILE_ATTRIBUTE_NORMAL, info.attributes);
    struct stat st;
    ASSERT_EQ(0, ::stat(fs.hostPath("C:\\KR\\copy").c_str(), &st));
    EXPECT_EQ(c.mode, st.st_mode & 07777);  // the execute bits come along
    // Clears READONLY from the second case; otherwise the delete below would be refused.
    fs.setAttributes("C:\\KR\\copy", 0);
    fs.deleteFile("C:\\KR\\copy");
  }
  // A handle it cannot finish through says so and changes nothing.
  struct Other : OpenFile {
    std::string read(std::size_t) override { return {}; }
    void write(std::string_view) override {}
    std::uint64_t position() const override { return 0; }
    void seek(std::uint64_t) override {}
    std::uint64_t size() const override { return 0; }
  } other;
  auto out = fs.openFile("C:\\KR\\other", OpenMode::Write);
  // Tried both ways round, with the foreign handle once as the source and once as the target.
  EXPECT_FALSE(out->finishCopyFrom(other, 0));
  EXPECT_FALSE(other.finishCopyFrom(*out, 0));
  // ARCHIVE comes from creating the file. Had the attributes 0 been applied, it would read NORMAL.
  EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE, fs.attributes("C:\\KR\\other"));
}

TEST_F(HostFileSystemTest, SizesTimesAndDiskSpace) {
  fs.writeFile("C:\\KR\\s.txt", std::string(1234, 'x'));
  auto info = fs.fileInfo("C:\\KR\\s.txt");
  ASSERT_TRUE(info);
  EXPECT_EQ(1234u, info->size);
  // Holds for both sources of the creation time: a birth time, or the earlier of change and write
  // time where there is none.
  EXPECT_LE(info->creationTime, info->lastWriteTime);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, errorOf([&] { fs.fileSize("C:\\KR\\none"); }));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, errorOf([&] { fs.lastWriteTime("C:\\none\\none"); }));

  DiskSpace space = fs.diskSpace("C:\\");
  EXPECT_GT(space.total, 0u);
  EXPECT_LE(space.availableToCaller, space.total);
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, errorOf([&] { fs.diskSpace("Q:\\"); }));
}

// File times count steps of 100 nanoseconds from 1601, while FileTimePoint starts at 1970.
TEST(FileTime, ConvertsFrom1601) {
  // 11644473600 seconds lie between the two starting points; times 10000000 steps a second, that
  // is this number.
  EXPECT_EQ(116444736000000000ull, fileTimeFromTimePoint(FileTimePoint{}));
  // One microsecond is 10 steps, so 123456 of them become 1234560 and the round trip loses
  // nothing.
  FileTimePoint t = FileTimePoint(seconds(1700000000)) + std::chrono::microseconds(123456);
  EXPECT_EQ(t, timePointFromFileTime(fileTimeFromTimePoint(t)));
  // Zero is the year 1601, a negative FileTimePoint, so the conversion has to work before 1970
  // too.
  EXPECT_EQ(0u, fileTimeFromTimePoint(timePointFromFileTime(0)));
}

// The process-wide instance looks up the machine root at each call, so it follows the temporary
// root although nothing is passed to it.
TEST(HostFileSystemDefault, FollowsTheMachineRootInForce) {
  TempMachine m;
  hostFileSystem().writeFile("C:\\KR\\default.txt", "d");
  EXPECT_EQ("d", m.hostRead("drive_c/KR/default.txt"));
}

// Links are listed as reparse points with their target's data, and removing one must leave the
// target in place.
TEST_F(HostFileSystemTest, LinksAreReparsePointsAndGoWithoutTheirTargets) {
  m.put("outside/keep.txt", "k");
  m.mkdir("drive_c/KR/tree");
  std::filesystem::create_directory_symlink(m.root() + "/outside",
                                            m.root() + "/drive_c/KR/tree/dir");
  std::filesystem::create_symlink(m.root() + "/outside/keep.txt",
                                  m.root() + "/drive_c/KR/tree/file");
  std::filesystem::create_symlink(m.root() + "/nowhere", m.root() + "/drive_c/KR/tree/dangling");

  auto found = fs.findFiles("C:\\KR\\tree\\*");
  ASSERT_EQ(5u, found.size());  // ".", "..", then by name
  EXPECT_EQ("dangling", found[2].name);
  // With its target gone the link can only describe itself, so it appears as a file.
  EXPECT_EQ(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, found[2].attributes);
  EXPECT_EQ("dir", found[3].name);
  EXPECT_EQ(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, found[3].attributes);
  EXPECT_EQ("file", found[4].name);
  EXPECT_TRUE(found[4].isReparsePoint());
  EXPECT_EQ(1u, found[4].size);  // the target's data
  EXPECT_FALSE(fs.fileInfo("C:\\KR\\tree")->isReparsePoint());

  // The kind of target decides which call removes a link: removeFolder for a folder, deleteFile
  // for a file. The wrong one is refused.
  EXPECT_EQ(ERROR_ACCESS_DENIED, errorOf([&] { fs.deleteFile("C:\\KR\\tree\\dir"); }));
  EXPECT_EQ(ERROR_DIRECTORY, errorOf([&] { fs.removeFolder("C:\\KR\\tree\\file"); }));
  fs.setAttributes("C:\\KR\\tree\\file", FILE_ATTRIBUTE_READONLY);  // reaches the target
  fs.setAttributes("C:\\KR\\tree\\dir", FILE_ATTRIBUTE_READONLY);
  // The targets were made read-only just above, which must not stop the links from being removed.
  fs.removeFolder("C:\\KR\\tree\\dir");
  fs.deleteFile("C:\\KR\\tree\\file");
  fs.deleteFile("C:\\KR\\tree\\dangling");
  // Only "." and ".." remain.
  EXPECT_EQ(2u, fs.findFiles("C:\\KR\\tree\\*").size());
  EXPECT_EQ("k", m.hostRead("outside/keep.txt"));
  // READONLY has to be found on the targets: it shows that setAttributes went through the links,
  // while the removals did not.
  EXPECT_TRUE(fs.fileInfo(m.root() + "/outside/keep.txt")->isReadOnly());
  EXPECT_TRUE(fs.fileInfo(m.root() + "/outside")->isReadOnly());
}

}  // namespace
}  // namespace platform::winpath
