/*
 * Tests the archive library through its exported calls. A test writes an archive into a temporary
 * folder of its own, extracts it into the subfolder "out" or lists it, then compares the files on
 * disk, the result, the last error and what the callbacks noted. The callbacks write into the one
 * global `seen`, which SetUp resets; tests that loop over cases clear again the parts they
 * compare. Expected entry indexes count entries as stored, which can differ from the order given
 * to the writer, since it puts entries with data first.
 */
#include "setup/kivlib/kiv_archive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "setup/kivlib/test_archives.h"

namespace {

namespace fs = std::filesystem;
using kiv::testing::file;
using kiv::testing::folder;
using kiv::testing::link;
using kiv::testing::readHostFile;
using kiv::testing::write7z;

// What the callbacks saw; the library's callbacks carry no context.
struct Seen {
  // Pairs of entry index and error code, in the order the library reported them; tests compare
  // that order too.
  std::vector<std::pair<std::int32_t, std::int32_t>> failedEntries;
  std::vector<std::int32_t> overwriteIndexes;
  std::int32_t overwriteAnswer = KIV_REPLACE;
  // Starts at -1 so that a reported 0 can be told from no report at all.
  std::int64_t lastCompleted = -1;
  std::int64_t lastTotal = -1;
  int progressCalls = 0;
  // The number of the progress call that answers "stop". The counter is at least 1 when compared,
  // so -1 matches no call and the extraction runs on.
  int stopAfterProgressCalls = -1;
  int passwordRequests = 0;
};
// Shared by all callbacks and tests of this process, so a test relies on SetUp for a fresh one.
// Notes made in a forked child stay in the child.
Seen seen;

std::int32_t noteFailure(std::int32_t index, std::int32_t code) {
  seen.failedEntries.emplace_back(index, code);
  // Non-zero lets the extraction go on, so one run can collect several failures.
  return 1;
}
std::int32_t stopAtFailure(std::int32_t, std::int32_t) {
  return 0;
}
std::int32_t noteProgress(const char*, std::int64_t completed, std::int64_t total) {
  seen.lastCompleted = completed;
  seen.lastTotal = total;
  ++seen.progressCalls;
  return seen.progressCalls == seen.stopAfterProgressCalls ? 0 : 1;
}
std::int32_t answerOverwrite(std::int32_t index, std::int32_t, std::int32_t, std::int32_t,
                             std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                             std::int32_t) {
  seen.overwriteIndexes.push_back(index);
  return seen.overwriteAnswer;
}
std::int32_t givePassword(char* buffer) {
  ++seen.passwordRequests;
  // Three bytes with the terminator, well within KIV_PASSWORD_BUFFER_SIZE. The encrypted zip test
  // encrypts with this same password.
  std::strcpy(buffer, "pw");
  return 1;
}

class KivArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = Seen();
    // Process id and test name together keep test processes running at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() /
           ("kiv_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted earlier run with the same process id may have left, so that
    // checks for absent files start from an empty folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string archive(const std::vector<kiv::testing::ArchiveItem>& items,
                      const std::string& name = "a.7z") {
    // The archive lies beside "out", not in it, so tests can check that "out" is empty.
    std::string path = (dir_ / name).string();
    write7z(path, items);
    return path;
  }
  /// ExtractArchive into "out" with the noting callbacks; its result.
  int extract(const std::string& path, const TSZW_TARGETFILES* names = nullptr,
              std::int32_t mode = KIV_MODE_FULL_PATHS,
              KivTwoValueCallback onFailure = noteFailure) {
    // The destination is passed with a trailing separator. Null `names`, the default, selects
    // every entry, unlike a list with a count of 0.
    std::string destination = (dir_ / "out").string() + "/";
    return ExtractArchive(path.c_str(), 1, destination.c_str(), names, mode, "", givePassword,
                          noteProgress, onFailure, answerOverwrite);
  }
  std::string out(const std::string& name) const {
    return readHostFile((dir_ / "out" / name).string());
  }
  bool inOut(const std::string& name) const {
    // Looks at the name itself without following a link, so a dangling link counts as present.
    // Plain fs::exists would report it as absent and hide a link that should have been removed.
    return fs::exists(fs::symlink_status(dir_ / "out" / name));
  }

  fs::path dir_;
};

TEST_F(KivArchiveTest, ExtractsEveryEntryWithItsFoldersAndReportsProgressToTheTotal) {
  // The accented name is split into two literals because a hex escape takes every hex digit that
  // follows: the "e" of "es" would otherwise become part of \xA9. One entry uses "\" as its
  // separator and must still land in the folder "bin".
  std::string path =
      archive({folder("docs"), file("docs/readme.txt", "hello"),
               file("Donn\xC3\xA9"
                    "es.txt",
                    "accent"),
               file("empty.txt", ""), file("bin\\tool.dat", std::string(300000, 'x')),
               link("docs/again.txt", "readme.txt")});
  ASSERT_EQ(1, extract(path));
  EXPECT_EQ(0, GetLastArchiveError());
  EXPECT_EQ("hello", out("docs/readme.txt"));
  EXPECT_EQ("accent", out("Donn\xC3\xA9"
                          "es.txt"));
  EXPECT_TRUE(inOut("empty.txt"));
  EXPECT_EQ(300000u, out("bin/tool.dat").size());
  EXPECT_EQ("readme.txt", fs::read_symlink(dir_ / "out/docs/again.txt").string());
  struct stat info {};
  ASSERT_EQ(0, ::stat((dir_ / "out/docs/readme.txt").c_str(), &info));
  EXPECT_EQ(1700000000, info.st_mtime);
  // 5 bytes of "hello", 6 of "accent" and 300000 of tool.dat make 300011; the empty file, the
  // folder and the link's target text add nothing.
  EXPECT_EQ(300011, seen.lastTotal);
  EXPECT_EQ(300011, seen.lastCompleted);
  EXPECT_TRUE(seen.failedEntries.empty());
}

TEST_F(KivArchiveTest, HostileEntriesAreRefusedAndNothingLandsOutsideTheDestination) {
  fs::create_directories(dir_ / "outside");
  // Lies outside dir_, so TearDown would not remove it if it were written; the test removes it
  // itself after the check.
  const std::string absolute = "/tmp/kiv_abs_" + std::to_string(::getpid()) + ".txt";
  // Entry 3 starts in a harmless folder, but "ok\..\..\outside" goes down one level and up two,
  // which ends beside "out". Entries 5 and 6 do the same with link targets: "deep/up" starts one
  // folder down, so it takes two ".." to leave.
  std::string path = archive({
      file("../outside/evil.txt", "x"),         // 0
      file(absolute, "x"),                      // 1
      file("C:\\drive.txt", "x"),               // 2
      file("ok\\..\\..\\outside\\b.txt", "x"),  // 3
      link("out", "/etc"),                      // 4
      link("up", "../outside"),                 // 5
      link("deep/up", "../../outside"),         // 6
      file("good.txt", "fine"),                 // 7
      link("inside", "good.txt"),               // 8
      link("sub", "."),                         // 9
      file("sub/through.txt", "x"),             // 10: written through a link
  });
  EXPECT_EQ(0, extract(path));
  EXPECT_EQ(KIV_ERROR_ENTRY_REFUSED, GetLastArchiveError());
  std::vector<std::pair<std::int32_t, std::int32_t>> expected;
  // Entries 7, 8 and 9 are missing from this list: a link to "good.txt" or to "." stays inside and
  // is accepted. Entry 10 is refused although "sub" leads back to the destination, because no
  // entry may be written through a link.
  for (int index : {0, 1, 2, 3, 4, 5, 6, 10}) expected.emplace_back(index, KIV_ERROR_ENTRY_REFUSED);
  EXPECT_EQ(expected, seen.failedEntries);
  EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
  EXPECT_FALSE(fs::exists(absolute));
  fs::remove(absolute);
  EXPECT_EQ("fine", out("good.txt"));
  EXPECT_EQ("fine", out("inside"));
  EXPECT_FALSE(inOut("out"));
  EXPECT_FALSE(inOut("up"));
  EXPECT_FALSE(inOut("drive.txt"));
  // "sub" points at the destination itself, so a write through it would have appeared under this
  // name.
  EXPECT_FALSE(inOut("through.txt"));
}

TEST_F(KivArchiveTest, LinksThatLeadOutThroughOtherLinksAreRemovedAfterTheLastEntry) {
  // Each target stays inside as text; followed, "d" is the destination
  // itself, so "d/d/../.." climbs two levels above it.
  fs::create_directories(dir_ / "outside");
  std::ofstream(dir_ / "outside/secret") << "keep";
  fs::create_directory_symlink(dir_ / "outside", dir_ / "out/ext");  // there before
  // Followed from "out", "d/d" stays in "out" and the two ".." then leave it, although the text
  // alone cancels out to "outside/secret" below the destination. Entry 0 comes before the link "d"
  // it depends on, so its true target can be judged only once all the links exist.
  std::string path = archive({
      link("y", "d/d/../../outside/secret"),  // 0: before the link it passes through
      link("d", "."),                         // 1
      link("z", "d/d/../../outside"),         // 2
      link("loop1", "loop2"),                 // 3: a loop leads nowhere
      link("loop2", "loop1"),                 // 4
      link("via", "ext/secret"),              // 5: through a link that was there
      file("./C:x", "x"),                     // 6: a drive in a later component
      link("fine", "d/d/good.txt"),           // 7
      file("good.txt", "ok"),                 // 8
  });
  EXPECT_EQ(0, extract(path));
  EXPECT_EQ(KIV_ERROR_ENTRY_REFUSED, GetLastArchiveError());
  std::vector<std::pair<std::int32_t, std::int32_t>> expected;
  // Entry 6 comes first because its path is refused when its turn comes; the links are checked
  // after the last entry, in archive order. Entry 4 is absent: once loop1 is removed, loop2 names
  // a missing file inside the destination, which is allowed.
  for (int index : {6, 0, 2, 3, 5}) expected.emplace_back(index, KIV_ERROR_ENTRY_REFUSED);
  EXPECT_EQ(expected, seen.failedEntries);
  for (const char* gone : {"y", "z", "loop1", "via", "C:x"}) EXPECT_FALSE(inOut(gone)) << gone;
  // Removing "y" and "via" must delete the links themselves, not the file they lead towards.
  EXPECT_EQ("keep", readHostFile((dir_ / "outside/secret").string()));
  EXPECT_EQ("ok", out("fine"));
  EXPECT_TRUE(inOut("loop2"));  // its partner gone, it leads to nothing
}

TEST_F(KivArchiveTest, AFailedEntryStopsTheExtractionWhenTheCallbackSaysSo) {
  std::string path = archive({file("../evil.txt", "x"), file("after.txt", "y")});
  EXPECT_EQ(0, extract(path, nullptr, KIV_MODE_FULL_PATHS, stopAtFailure));
  // The code of the failed entry stays; a stop asked for by the failure callback does not turn it
  // into KIV_ERROR_STOPPED.
  EXPECT_EQ(KIV_ERROR_ENTRY_REFUSED, GetLastArchiveError());
  EXPECT_FALSE(inOut("after.txt"));
}

TEST_F(KivArchiveTest, WithoutPathsFilesGoStraightIntoTheDestination) {
  std::string path = archive({folder("a"), file("a/one.txt", "1"), file("a\\b\\two.txt", "2")});
  ASSERT_EQ(1, extract(path, nullptr, KIV_MODE_NO_PATHS));
  EXPECT_EQ("1", out("one.txt"));
  EXPECT_EQ("2", out("two.txt"));
  EXPECT_FALSE(inOut("a"));
}

TEST_F(KivArchiveTest, OnlyTheNamedEntriesAreExtracted) {
  std::string path = archive({file("a.txt", "1"), file("b.txt", "22"), file("c.txt", "333")});
  // Out of archive order, with one name twice and one that no entry has; none of this makes the
  // call fail.
  std::vector<std::string> storage = {"c.txt", "a.txt", "c.txt", "missing.txt"};
  std::vector<char*> names;
  // The list holds pointers into `storage`, so its strings must stay alive and unmoved until the
  // extraction returns.
  for (std::string& n : storage) names.push_back(n.data());
  TSZW_TARGETFILES list{names.data(), static_cast<std::int32_t>(names.size())};
  ASSERT_EQ(1, extract(path, &list));
  EXPECT_EQ("1", out("a.txt"));
  EXPECT_EQ("333", out("c.txt"));
  EXPECT_FALSE(inOut("b.txt"));
  // 1 byte of a.txt and 3 of c.txt: the total covers the selected entries, and the repeated c.txt
  // counts once.
  EXPECT_EQ(4, seen.lastTotal);

  TSZW_TARGETFILES none{nullptr, 0};
  // The destination is removed first to show that it is made even when nothing is selected;
  // is_empty throws on a missing path.
  fs::remove_all(dir_ / "out");
  ASSERT_EQ(1, extract(path, &none));
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(KivArchiveTest, MalformedNameListsAndBadArgumentsAreRefused) {
  std::string path = archive({file("a.txt", "1")});
  char empty[] = "";
  char* nullName[] = {nullptr};
  char* emptyName[] = {empty};
  // In turn: a negative count, a count of 2 without an array, a null name and an empty name.
  const TSZW_TARGETFILES lists[] = {{nullptr, -1}, {nullptr, 2}, {nullName, 1}, {emptyName, 1}};
  for (const TSZW_TARGETFILES& list : lists) {
    EXPECT_EQ(0, extract(path, &list));
    EXPECT_EQ(KIV_ERROR_BAD_NAME_LIST, GetLastArchiveError());
  }
  EXPECT_EQ(
      0, ExtractArchive(path.c_str(), 1, "", nullptr, 0, "", nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(KIV_ERROR_BAD_ARGUMENT, GetLastArchiveError());
  std::ofstream(dir_ / "file") << "x";
  // A folder cannot be made below a regular file, so creating the destination fails.
  std::string underFile = (dir_ / "file" / "x").string();
  EXPECT_EQ(0, ExtractArchive(path.c_str(), 1, underFile.c_str(), nullptr, 0, "", nullptr, nullptr,
                              nullptr, nullptr));
  EXPECT_EQ(KIV_ERROR_BAD_ARGUMENT, GetLastArchiveError());
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(KivArchiveTest, ArchivesThatCannotBeReadGiveTheirCodes) {
  std::ofstream(dir_ / "text.7z") << "this is no archive";
  std::string encrypted = (dir_ / "enc.7z").string();
  kiv::testing::writeEncrypted7z(encrypted);
  std::string valid = archive({file("a.txt", std::string(5000, 'a'))});
  std::string damaged = readHostFile(valid);
  // A 7z archive keeps its entry headers at the end, so cutting 20 bytes breaks the headers and
  // not merely the data. That is why the expected code is KIV_ERROR_CANNOT_OPEN and not
  // KIV_ERROR_DAMAGED_DATA.
  damaged.resize(damaged.size() - 20);
  std::ofstream(dir_ / "cut.7z", std::ios::binary) << damaged;
  struct Case {
    std::string path;
    std::int32_t code;
    int passwordRequests;
  };
  // The password is asked for only once encryption has been found, hence 0 requests for the first
  // three. The encrypted 7z asks once and fails even though `extract` supplies a password.
  const Case cases[] = {
      {(dir_ / "missing.7z").string(), KIV_ERROR_NOT_FOUND, 0},
      {(dir_ / "text.7z").string(), KIV_ERROR_CANNOT_OPEN, 0},
      {(dir_ / "cut.7z").string(), KIV_ERROR_CANNOT_OPEN, 0},
      {encrypted, KIV_ERROR_CANNOT_OPEN, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    seen.passwordRequests = 0;
    EXPECT_EQ(0, extract(c.path));
    EXPECT_EQ(c.code, GetLastArchiveError());
    EXPECT_EQ(c.passwordRequests, seen.passwordRequests);

    ArchiveListEntry* entries = nullptr;
    std::int32_t count = -1;
    // A listing without a password callback must give the same code as the extraction did.
    EXPECT_EQ(0, OpenListArchive(c.path.c_str(), 0, nullptr, 0, 0, 0, "", &entries, &count));
    EXPECT_EQ(c.code, GetLastArchiveError());
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

std::int32_t giveNoPassword(char*) {
  ++seen.passwordRequests;
  return 0;
}
std::int32_t giveWrongPassword(char* buffer) {
  ++seen.passwordRequests;
  std::strcpy(buffer, "wrong");
  return 1;
}

TEST_F(KivArchiveTest, EncryptedZipEntriesAreReadWithTheirPassword) {
  std::string zip = (dir_ / "web.zip").string();
  kiv::testing::writeEncryptedZip(
      zip, {file("Web1/a.txt", std::string(3000, 'a')), file("Web1/b.txt", "b")}, "pw");
  struct Case {
    KivPasswordCallback password;
    bool opens;
  };
  // The password that opens the zip comes last, so the two files checked after the loop can only
  // come from that round.
  for (Case c :
       {Case{giveNoPassword, false}, Case{giveWrongPassword, false}, Case{givePassword, true}}) {
    // Reset in each round because the listing below asks for the password as well; the check
    // covers the extraction alone, where two encrypted entries must lead to one request.
    seen.passwordRequests = 0;
    std::string destination = (dir_ / "out").string() + "/";
    EXPECT_EQ(c.opens ? 1 : 0,
              ExtractArchive(zip.c_str(), 1, destination.c_str(), nullptr, KIV_MODE_FULL_PATHS, "",
                             c.password, noteProgress, noteFailure, answerOverwrite));
    if (!c.opens) EXPECT_EQ(KIV_ERROR_CANNOT_OPEN, GetLastArchiveError());
    EXPECT_EQ(1, seen.passwordRequests) << "asked once per call";
    ArchiveListEntry* entries = nullptr;
    std::int32_t count = -1;
    std::intptr_t handle =
        OpenListArchive(zip.c_str(), 0, c.password, 0, 0, 0, "", &entries, &count);
    EXPECT_EQ(c.opens, handle != 0);
    if (handle) {
      EXPECT_EQ(2, count);
      CloseListArchive(handle);
    } else {
      EXPECT_EQ(KIV_ERROR_CANNOT_OPEN, GetLastArchiveError());
    }
  }
  EXPECT_EQ(std::string(3000, 'a'), out("Web1/a.txt"));
  EXPECT_EQ("b", out("Web1/b.txt"));
}

TEST_F(KivArchiveTest, DamagedDataStopsTheExtraction) {
  std::string path = (dir_ / "a.7z").string();
  std::string content;
  // Changing digits keep the compressed data long enough to cover the bytes altered below. The
  // largest number, 19999 * 7919 = 158372081, fits an int.
  for (int i = 0; i < 20000; ++i) content += std::to_string(i * 7919) + ",";
  write7z(path, {file("a.txt", content)});
  std::string bytes = readHostFile(path);
  // Alters bytes 100 to 399, which lie past the 32-byte start header and before the headers at the
  // end. The archive therefore still opens, and the fault shows up only while decoding.
  for (std::size_t i = 100; i < 400; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(0, extract(path));
  EXPECT_EQ(KIV_ERROR_DAMAGED_DATA, GetLastArchiveError());
}

TEST_F(KivArchiveTest, EntriesDeclaringMoreThanTheRoomAreRefusedBeforeAnyWrite) {
  // A few bytes that declare 20 TiB, or just more than an extraction may
  // write: refused from the headers, nothing made.
  const std::uint64_t declared[] = {std::uint64_t{20} << 40,
                                    static_cast<std::uint64_t>(KIV_MAX_EXTRACTED_BYTES) + 1};
  for (std::uint64_t size : declared) {
    SCOPED_TRACE(size);
    std::string path = (dir_ / "huge.7z").string();
    kiv::testing::writeHuge7z(path, size);
    EXPECT_LT(fs::file_size(path), 200u);
    seen = Seen();
    EXPECT_EQ(0, extract(path));
    EXPECT_EQ(KIV_ERROR_TOO_LARGE, GetLastArchiveError());
    EXPECT_FALSE(inOut("huge.bin"));
    // No progress call at all shows that the refusal came before the first entry was begun.
    EXPECT_EQ(0, seen.progressCalls);
  }
}

TEST_F(KivArchiveTest, AWriteThatFailsFailsTheExtractionAndLeavesNoPartFile) {
  // A full disk, as the file-size limit of a child process gives it: the
  // writer answers with a warning, which must not pass for success.
  std::string path =
      archive({file("big.bin", std::string(2 * 1024 * 1024, 'b')), file("after.txt", "a")});
  // The limit and the ignored signal apply to a whole process, so they are set in a child and the
  // test process keeps its own.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 256 KiB is less than the 2 MiB of big.bin but ample for after.txt. By default, crossing the
    // limit raises SIGXFSZ, which ends the process; with the signal ignored, the write fails with
    // an error instead, as on a full disk.
    struct rlimit limit {
      256 * 1024, 256 * 1024
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    // The result and the last error exist only in the child, so it judges them itself and passes
    // the verdict on as its exit status. _exit leaves without running the test program's own exit
    // handlers.
    int result = extract(path);
    ::_exit(result == 0 && GetLastArchiveError() == KIV_ERROR_WRITE_FAILED ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  // Fails if a signal ended the child, in which case there would be no exit status to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "the extraction did not fail with KIV_ERROR_WRITE_FAILED";
  EXPECT_FALSE(inOut("big.bin")) << "a zero-filled part of the file stayed";
  EXPECT_EQ("a", out("after.txt"));  // the failure callback let it go on
}

TEST_F(KivArchiveTest, ExistingFilesAreReplacedKeptOrStopTheExtractionAsAnswered) {
  std::string path = archive({file("a.txt", "new"), file("b.txt", "new")});
  struct Case {
    std::int32_t answer;
    int result;
    const char* a;
    std::vector<std::int32_t> asked;
  };
  // Only a.txt exists beforehand, so the question comes for index 0 alone and b.txt is written
  // without asking. Keeping the old file counts as success; answer 0 stops before b.txt is
  // reached.
  const Case cases[] = {
      {KIV_REPLACE, 1, "new", {0}},
      {KIV_KEEP, 1, "old", {0}},
      {0, 0, "old", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    std::ofstream(dir_ / "out/a.txt") << "old";
    seen.overwriteIndexes.clear();
    seen.overwriteAnswer = c.answer;
    EXPECT_EQ(c.result, extract(path));
    EXPECT_EQ(c.a, out("a.txt"));
    EXPECT_EQ(c.asked, seen.overwriteIndexes);
    EXPECT_EQ(c.result == 0 ? KIV_ERROR_STOPPED : 0, GetLastArchiveError());
    EXPECT_EQ(c.result == 0 ? "" : "new", out("b.txt"));
  }
}

TEST_F(KivArchiveTest, ALinkInTheWayIsReplacedNeverWrittenThrough) {
  std::ofstream(dir_ / "target.txt") << "keep me";
  fs::create_symlink(dir_ / "target.txt", dir_ / "out/a.txt");
  std::string path = archive({file("a.txt", "new")});
  // The default answer is KIV_REPLACE, and it is the link that gives way: the new text becomes a
  // regular file in "out", while the file the link pointed to keeps its content.
  ASSERT_EQ(1, extract(path));
  EXPECT_EQ("keep me", readHostFile((dir_ / "target.txt").string()));
  EXPECT_FALSE(fs::is_symlink(dir_ / "out/a.txt"));
  EXPECT_EQ("new", out("a.txt"));
}

TEST_F(KivArchiveTest, ALinkOnTheWayToAnEntrysFolderRefusesTheEntry) {
  // Links that were there before: one out of the destination, one inside.
  fs::create_directories(dir_ / "outside");
  fs::create_directory_symlink(dir_ / "outside", dir_ / "out/ext");
  fs::create_directories(dir_ / "out/real");
  fs::create_directory_symlink(dir_ / "out/real", dir_ / "out/alias");
  std::string path = archive({
      file("ext/planted.txt", "x"),
      file("ext/deeper/planted.txt", "x"),
      folder("ext/made"),
      file("alias/through.txt", "x"),  // not even a link that stays inside
      folder("ext"),                   // a folder where a link is
      file("fine/a.txt", "a"),
  });
  EXPECT_EQ(0, extract(path));
  EXPECT_EQ(KIV_ERROR_ENTRY_REFUSED, GetLastArchiveError());
  // Checks the number and the codes but not the indexes, since the writer moves the files ahead of
  // the folders.
  ASSERT_EQ(5u, seen.failedEntries.size());  // all but fine/a.txt
  for (const auto& [index, code] : seen.failedEntries) EXPECT_EQ(KIV_ERROR_ENTRY_REFUSED, code);
  EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
  EXPECT_TRUE(fs::is_empty(dir_ / "out/real"));
  EXPECT_EQ("a", out("fine/a.txt"));
}

TEST_F(KivArchiveTest, EntriesOfFoldersInTurnLandInTheirFoldersAndFoldersKeepTheirTimes) {
  // The folder gets a date of its own, well in the past. Creating a/1.txt and a/7.txt in it sets
  // its time to now, so the stored time survives only if it is applied after them.
  kiv::testing::ArchiveItem dated = folder("a");
  dated.mtime = 1600000000;
  std::string path = archive({dated, file("a/1.txt", "1"), file("b/2.txt", "2"),
                              file("a/c/3.txt", "3"), file("4.txt", "4"), file("a/c/5.txt", "5"),
                              file("b/6.txt", "6"), file("a/7.txt", "7")});
  ASSERT_EQ(1, extract(path));
  // The character five from the end is the digit before ".txt", which is also the file's content:
  // in "a/c/3.txt", 9 - 5 = 4 gives "3". A file that landed in the wrong folder or got another's
  // data would show here.
  for (const char* name :
       {"a/1.txt", "b/2.txt", "a/c/3.txt", "4.txt", "a/c/5.txt", "b/6.txt", "a/7.txt"})
    EXPECT_EQ(std::string(1, name[std::strlen(name) - 5]), out(name)) << name;
  // Given after its files went in.
  struct stat info {};
  ASSERT_EQ(0, ::stat((dir_ / "out/a").c_str(), &info));
  EXPECT_EQ(1600000000, info.st_mtime);
}

TEST_F(KivArchiveTest, AFileInTheWayOfAFolderStaysAndAnEmptyFolderInTheWayOfAFileGoes) {
  std::ofstream(dir_ / "out/taken") << "mine";
  fs::create_directories(dir_ / "out/empty.txt");
  // Stored as taken/x.txt (0), empty.txt (1), then the folder taken (2).
  std::string path =
      archive({folder("taken"), file("taken/x.txt", "x"), file("empty.txt", "now a file")});
  EXPECT_EQ(0, extract(path));
  EXPECT_EQ(KIV_ERROR_WRITE_FAILED, GetLastArchiveError());
  // The file below "taken" and the folder "taken" itself each fail, while entry 1 between them is
  // still written because noteFailure lets the run go on.
  EXPECT_EQ((std::vector<std::pair<std::int32_t, std::int32_t>>{{0, KIV_ERROR_WRITE_FAILED},
                                                                {2, KIV_ERROR_WRITE_FAILED}}),
            seen.failedEntries);
  EXPECT_EQ("mine", out("taken"));
  EXPECT_EQ("now a file", out("empty.txt"));
}

TEST_F(KivArchiveTest, TheProgressCallbackStopsTheExtraction) {
  std::string path = archive({file("a.txt", std::string(1000, 'a')), file("b.txt", "b")});
  // The very first progress report answers "stop", so the second file must not appear.
  seen.stopAfterProgressCalls = 1;
  EXPECT_EQ(0, extract(path));
  EXPECT_EQ(KIV_ERROR_STOPPED, GetLastArchiveError());
  EXPECT_FALSE(inOut("b.txt"));
}

TEST_F(KivArchiveTest, ADestinationIsMadeWithItsParents) {
  std::string path = archive({file("a.txt", "1")});
  // Neither "new" nor "deeper" exists yet. The trailing "\" must be taken as a separator and not
  // as part of the folder's name, and the null callbacks must not be needed.
  std::string destination = (dir_ / "new" / "deeper").string() + "\\";
  ASSERT_EQ(1, ExtractArchive(path.c_str(), 1, destination.c_str(), nullptr, 0, "", nullptr,
                              nullptr, nullptr, nullptr));
  EXPECT_EQ("1", readHostFile((dir_ / "new/deeper/a.txt").string()));
}

TEST_F(KivArchiveTest, ListingGivesOneRecordPerEntryUntilClosed) {
  std::string path = archive({folder("d"), file("d/a.txt", "12345"), link("l", "d/a.txt")});
  ArchiveListEntry* entries = nullptr;
  std::int32_t count = 0;
  std::intptr_t handle = OpenListArchive(path.c_str(), 0, nullptr, 0, 0, 0, "", &entries, &count);
  ASSERT_NE(0, handle);
  ASSERT_EQ(3, count);
  // FILETIME counts 100 ns steps from 1601, which is 11644473600 seconds before the Unix epoch:
  // (1700000000 + 11644473600) * 10000000 = 133444736000000000.
  const std::int64_t fileTime = (1700000000LL + 11644473600LL) * 10000000LL;
  struct Expected {
    const char* name;
    std::int64_t size;
    std::int32_t attributes;
  };
  // The writer puts entries with data first.
  const Expected expected[] = {{"d/a.txt", 5, 0x20}, {"l", 0, 0x400}, {"d/", 0, 0x10}};
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(expected[i].name, entries[i].name);
    EXPECT_EQ(expected[i].size, entries[i].size);
    EXPECT_EQ(expected[i].attributes, entries[i].attributes);
    EXPECT_EQ(static_cast<std::uint64_t>(fileTime), entries[i].fileTime);
  }
  // The records and their names belong to the library until this call, so all comparisons come
  // before it. Closing the same handle again, or handle 0, returns 0.
  EXPECT_EQ(1, CloseListArchive(handle));
  EXPECT_EQ(0, CloseListArchive(handle));
  EXPECT_EQ(0, CloseListArchive(0));
}

}  // namespace
