/*
 * Tests the wrapper in two ways: against the linked library, with real archives written into a
 * temporary machine folder, and against a fake library that records its arguments and fails on
 * demand. The fake is one global object that the plain functions read and write, so a test sets it
 * before the call and reads it afterwards. Several tests also check that no substitute drive is
 * left behind. The last tests need no archive and cover the stored answers, the percentage and the
 * time conversion.
 */
#include "setup/engines/media/sevenzip_wrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/machine/os_facts.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/kivlib/test_archives.h"
#include "setup/system/fake_path_calls_test_util.h"
#include "setup/system/path_calls.h"
#include "setup/system/path_layer.h"
#include "setup/system/scoped_utc_test_util.h"

namespace setup {
namespace {

namespace fs = std::filesystem;
using kiv::testing::file;
using kiv::testing::folder;

// ---- A fake library: notes what it is handed, answers as told ----

struct FakeKiv {
  // Nonzero means success to the wrapper, so a fresh fake extracts without error.
  std::int32_t extractResult = 1;
  std::int32_t lastError = 0;
  bool listingWorks = true;
  std::vector<std::string> listedNames;
  int extractCalls = 0;
  std::string archive;
  std::string destination;
  std::vector<std::string> names;
  std::int32_t mode = -1;
  std::string password;
};
// Global because the library's functions take no context pointer. It keeps its values between
// tests unless it is reset.
FakeKiv fake;

// The callbacks are accepted but not called, so tests with this fake see the password as an
// argument, not as a callback's answer.
std::int32_t fakeExtract(const char* archive, std::int32_t, const char* destination,
                         const TSZW_TARGETFILES* names, std::int32_t mode, const char* password,
                         KivPasswordCallback, KivProgressCallback, KivTwoValueCallback,
                         KivOverwriteCallback) {
  ++fake.extractCalls;
  fake.archive = archive;
  fake.destination = destination;
  // Copied into strings, since the wrapper's pointers are good only during the call.
  fake.names.assign(names->names, names->names + names->count);
  fake.mode = mode;
  fake.password = password;
  return fake.extractResult;
}
std::int32_t fakeLastError() {
  return fake.lastError;
}
// Outlives fakeOpenList because the wrapper reads the records after it returns. Their names point
// into fake.listedNames, which must stay unchanged until then.
std::vector<ArchiveListEntry> fakeRecords;
std::intptr_t fakeOpenList(const char*, std::int32_t, KivPasswordCallback, std::int32_t,
                           std::int32_t, std::int32_t, const char*, ArchiveListEntry** entries,
                           std::int32_t* count) {
  // A zero handle is a failed opening; the wrapper then asks fakeLastError for the code.
  if (!fake.listingWorks) return 0;
  fakeRecords.clear();
  for (const std::string& name : fake.listedNames) {
    ArchiveListEntry record{};
    record.name = name.c_str();
    fakeRecords.push_back(record);
  }
  *entries = fakeRecords.data();
  *count = static_cast<std::int32_t>(fakeRecords.size());
  return 1;
}
std::int32_t fakeCloseList(std::intptr_t) {
  return 1;
}
const KivLibrary kFakeLibrary{fakeExtract, fakeLastError, fakeOpenList, fakeCloseList};

// Leaves the names unset, so an extraction with this request lists the archive first.
ExtractRequest extractRequest(std::string archive, std::string destination,
                              std::string password = "") {
  ExtractRequest r;
  r.archive = std::move(archive);
  r.destination = std::move(destination);
  r.password = std::move(password);
  return r;
}

platform::machine::OsFacts englishFacts() {
  platform::machine::OsFacts facts;
  facts.userName = "Tester";
  return facts;
}

class SevenZipWrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears what an earlier test left in the global fake.
    fake = FakeKiv();
    machine.mkdir("drive_c/Setup");
  }
  /// Writes an archive below C:\Setup; its Windows path.
  std::string archive(const std::vector<kiv::testing::ArchiveItem>& items,
                      const std::string& name = "a.7z") {
    // The archive is written straight to the host folder, while the returned path names the same
    // file as Windows sees it.
    kiv::testing::write7z(machine.root() + "/drive_c/Setup/" + name, items);
    return "C:\\Setup\\" + name;
  }
  /// The drive links below the root besides C:.
  std::vector<std::string> substituteDrives() const {
    std::vector<std::string> drives;
    for (const auto& e : fs::directory_iterator(machine.root())) {
      std::string name = e.path().filename().string();
      // A substitute drive shows up as another "drive_" entry beside drive_c, so an empty result
      // means the mappings are gone from the disk too.
      if (name.rfind("drive_", 0) == 0 && name != "drive_c") drives.push_back(name);
    }
    return drives;
  }

  ScopedUtc utc;
  platform::winpath::TempMachine machine;
  // listHostArchive reads the facts from osFacts() and not from its constructor arguments, so they
  // are replaced here as well to fix the locale of the listed times.
  platform::machine::ScopedOsFacts facts{englishFacts()};
  // The order of these members matters: calls uses machine, paths uses calls, and wrap uses
  // machine and paths. They are destroyed in reverse, so nothing loses what it refers to.
  HostPathCalls calls{machine.fs(), englishFacts(), {}};
  PathLayer paths{calls, englishFacts()};
  SevenZipWrap wrap{machine.fs(), paths};
};

TEST_F(SevenZipWrapTest, ExtractsEveryEntryThroughTemporaryDrivesThatGoAfterTheCall) {
  // The accented name is split into two literals because a hex escape takes every hex digit that
  // follows: the "e" of "es" would otherwise become part of \xA9.
  std::string path = archive({folder("sub"), file("sub/a.txt", "A"),
                              file("Donn\xC3\xA9"
                                   "es.txt",
                                   "accent")});
  std::vector<std::string> progressNames;
  ExtractRequest request = extractRequest(path, "C:\\Out\\");
  request.callbacks.progress = [&](std::string_view name, std::int64_t, std::int64_t) {
    progressNames.emplace_back(name);
    return true;
  };
  ArchiveResult result = wrap.ExtractArchiveFiles(request);
  ASSERT_TRUE(result.ok) << result.errorText;
  EXPECT_EQ("", result.errorText);
  EXPECT_EQ("A", machine.hostRead("drive_c/Out/sub/a.txt"));
  EXPECT_EQ("accent", machine.hostRead("drive_c/Out/Donn\xC3\xA9"
                                       "es.txt"));
  // The archive holds the name in UTF-8 (C3 A9), but the caller's callback gets the single
  // code-page byte E9.
  EXPECT_NE(progressNames.end(), std::find(progressNames.begin(), progressNames.end(),
                                           "Donn\xE9"
                                           "es.txt"));
  EXPECT_TRUE(paths.pathMappings().empty());
  EXPECT_TRUE(substituteDrives().empty());
}

TEST_F(SevenZipWrapTest, ListingGivesCodePageNamesAndTheLocaleTimes) {
  std::vector<kiv::testing::ArchiveItem> items = {file("Donn\xC3\xA9"
                                                       "es.txt",
                                                       "12345"),
                                                  folder("d")};
  items[0].mtime = 1700000001;  // 2023-11-14 22:13:21 UTC: a DOS time keeps :20
  items[1].mtime = 1699920000;  // midnight: the date alone
  std::string path = archive(items);
  ArchiveListing listing = wrap.ListArchive(path, "", true);
  ASSERT_TRUE(listing.ok) << listing.errorText;
  // The folder's name ends in a slash, as the library gives it.
  EXPECT_EQ((std::vector<std::string>{"Donn\xE9"
                                      "es.txt",
                                      "d/"}),
            listing.names);
  EXPECT_EQ((std::vector<std::string>{"32", "16"}), listing.attributes);
  EXPECT_EQ((std::vector<std::string>{"5", "0"}), listing.sizes);
  EXPECT_EQ((std::vector<std::string>{"0", "0"}), listing.packedSizes);
  // The first item's odd second 21 is rounded down to 20. The second, 1699920000, is exactly 19675
  // days after 1970-01-01, so its time is left out.
  EXPECT_EQ((std::vector<std::string>{"11/14/2023 10:13:20 PM", "11/14/2023"}), listing.times);
  EXPECT_TRUE(substituteDrives().empty());
}

TEST_F(SevenZipWrapTest, ArchivesThatCannotBeListedGiveTheTextsOfTheTable) {
  kiv::testing::writeEncrypted7z(machine.root() + "/drive_c/Setup/enc.7z");
  machine.put("drive_c/Setup/text.7z", "no archive");
  struct Case {
    const char* archive;
    const char* text;
  };
  const Case cases[] = {
      {"C:\\Setup\\missing.7z", "The archive file was not found"},
      {"C:\\Setup\\text.7z",
       "The archive cannot be opened: unsupported archive or incorrect password"},
      {"C:\\Setup\\enc.7z",
       "The archive cannot be opened: unsupported archive or incorrect password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    // No names are given, so these extractions already fail in their listing step and carry its
    // sentence instead of a "#" code.
    ArchiveResult extracted =
        wrap.ExtractArchiveFiles(extractRequest(c.archive, "C:\\Out\\", "secret"));
    EXPECT_FALSE(extracted.ok);
    EXPECT_EQ(c.text, extracted.errorText);
    // Without mapPath the archive is reached by its plain path, and the error text must be the
    // same.
    ArchiveListing listing = wrap.ListArchive(c.archive, "", false);
    EXPECT_FALSE(listing.ok);
    EXPECT_EQ(c.text, listing.errorText);
  }
  EXPECT_TRUE(substituteDrives().empty());
  // 7 is outside the table and gets the general text.
  EXPECT_EQ("General failure opening archive", listingErrorText(7));
}

TEST_F(SevenZipWrapTest, CallersCallbacksReachTheLibrary) {
  std::string path = archive({file("a.txt", "new"), file("b.txt", std::string(100, 'b'))});
  machine.put("drive_c/Out/a.txt", "old");
  std::vector<std::array<std::int32_t, 10>> asked;
  ExtractRequest request = extractRequest(path, "C:\\Out\\");
  request.callbacks.overwrite = [&](const std::array<std::int32_t, 10>& values) {
    asked.push_back(values);
    return KIV_KEEP;
  };
  // Returning false makes the library stop, which the wrapper reports as a failed extraction.
  request.callbacks.progress = [](std::string_view, std::int64_t, std::int64_t) { return false; };
  ArchiveResult result = wrap.ExtractArchiveFiles(request);
  EXPECT_FALSE(result.ok);
  // The listing worked and the extraction failed, hence the number form.
  EXPECT_EQ("#1006", result.errorText);
  // The question came once: a.txt was already in the destination, b.txt was not.
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(3, asked[0][2]);  // the old file's size
  EXPECT_EQ(3, asked[0][6]);  // the new one's
  EXPECT_EQ("old", machine.hostRead("drive_c/Out/a.txt"));
}

TEST_F(SevenZipWrapTest, TheStoredOverwriteAnswerDecidesWithoutACallback) {
  std::string path = archive({file("a.txt", "new")});
  for (bool answer : {false, true}) {
    SCOPED_TRACE(answer);
    // Written anew in each round, so the result of one answer cannot pass for that of the other.
    machine.put("drive_c/Out/a.txt", "old");
    ExtractRequest request = extractRequest(path, "C:\\Out\\");
    request.overwriteAnswer = answer;
    // Keeping the old file still counts as a successful extraction.
    EXPECT_TRUE(wrap.ExtractArchiveFiles(request).ok);
    EXPECT_EQ(answer ? "new" : "old", machine.hostRead("drive_c/Out/a.txt"));
  }
}

TEST_F(SevenZipWrapTest, WhatTheLibraryIsHanded) {
  // Shares the fixture's path layer but calls the fake library, so the exact arguments can be
  // compared.
  SevenZipWrap faked(machine.fs(), paths, kFakeLibrary);
  fake.listedNames = {"a.txt",
                      "Donn\xC3\xA9"
                      "es.txt"};
  ExtractRequest request = extractRequest("C:\\Setup\\a.7z", "C:\\Out", "pw");
  request.modeFlag = false;
  EXPECT_TRUE(faked.ExtractArchiveFiles(request).ok);
  EXPECT_EQ(fake.listedNames, fake.names);  // the library's own names, unconverted
  EXPECT_EQ(KIV_MODE_NO_PATHS, fake.mode);
  EXPECT_EQ("pw", fake.password);
  EXPECT_EQ('/', fake.destination.back());

  // Names from the caller take the other way: they are code-page text, so E9 must arrive at the
  // library as C3 A9.
  request.names = std::vector<std::string>{
      "Donn\xE9"
      "es.txt"};
  request.modeFlag = true;
  EXPECT_TRUE(faked.ExtractArchiveFiles(request).ok);
  EXPECT_EQ((std::vector<std::string>{"Donn\xC3\xA9"
                                      "es.txt"}),
            fake.names);
  EXPECT_EQ(KIV_MODE_FULL_PATHS, fake.mode);

  // An archive without entries: the library is called with none.
  fake.listedNames.clear();
  request.names.reset();
  EXPECT_TRUE(faked.ExtractArchiveFiles(request).ok);
  EXPECT_TRUE(fake.names.empty());
  // One call for each of the three requests, including the one with an empty list.
  EXPECT_EQ(3, fake.extractCalls);
}

TEST_F(SevenZipWrapTest, FailuresBecomeErrorTextsNeverExceptions) {
  SevenZipWrap faked(machine.fs(), paths, kFakeLibrary);
  fake.extractResult = 0;
  // 1002 lies in the range of the listing error table, yet a failed extraction must show it as
  // "#1002".
  fake.lastError = 1002;
  EXPECT_EQ("#1002",
            faked.ExtractArchiveFiles(extractRequest("C:\\Setup\\a.7z", "C:\\Out\\")).errorText);

  // A listing that fails: nothing is extracted, the listing's text stays.
  fake.listingWorks = false;
  fake.lastError = 1001;
  // Set back to 0 so that the checks below count from here and not from the extraction above.
  fake.extractCalls = 0;
  ArchiveResult result = faked.ExtractArchiveFiles(extractRequest("C:\\Setup\\a.7z", "C:\\Out\\"));
  EXPECT_EQ("The archive file was not found", result.errorText);
  EXPECT_EQ(0, fake.extractCalls);

  // A name Windows forbids makes the path layer throw: an error text.
  result = faked.ExtractArchiveFiles(extractRequest("C:\\Setup\\a.7z", "C:\\Out<\\"));
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.errorText.empty());
  EXPECT_EQ(0, fake.extractCalls);
  // The archive's folder is handled before the destination throws, so this checks that the
  // clean-up also runs after an exception.
  EXPECT_TRUE(paths.pathMappings().empty());
}

TEST(SevenZipWrapMapping, AFolderTheCodePageCannotHoldIsReachedThroughATemporaryDrive) {
  platform::winpath::TempMachine machine;
  FakePathCalls lossy;
  const std::wstring yan = L"C:\\Users\\\u042F\u043D";  // "??" to the 8-bit calls
  lossy.addFolder(L"C:\\Users");
  lossy.addFolder(yan);
  // This layer works on the lossy fake, whose 8-bit calls cannot express the folder's name.
  PathLayer paths(lossy, platform::machine::OsFacts{});
  SevenZipWrap faked(machine.fs(), paths, kFakeLibrary);
  // This test does not use the fixture, so it resets the global fake itself.
  fake = FakeKiv();
  fake.listedNames = {"a.txt"};
  EXPECT_TRUE(faked.ExtractArchiveFiles(extractRequest("C:\\Setup\\a.7z", "C:\\Users\\??\\")).ok);
  EXPECT_NE(std::string::npos, fake.destination.find("/drive_")) << fake.destination;
  EXPECT_TRUE(paths.pathMappings().empty());
  EXPECT_TRUE(lossy.drives.empty());
}

TEST(SevenZipWrapDefaults, CallbacksAnswerFromTheStoredValues) {
  char buffer[KIV_PASSWORD_BUFFER_SIZE];
  // The filling shows whether the callback wrote anything, which a zeroed buffer would hide.
  std::memset(buffer, 'x', sizeof buffer);
  // The store is shared by the whole process, so this also removes a password left by an earlier
  // test.
  SetArchivePassword("");
  EXPECT_EQ(0, defaultPasswordCallback(buffer));
  EXPECT_EQ('x', buffer[0]);  // nothing written

  SetArchivePassword("s3cret");
  EXPECT_EQ(1, defaultPasswordCallback(buffer));
  EXPECT_STREQ("s3cret", buffer);
  EXPECT_EQ(0, defaultPasswordCallback(buffer));  // handed out once

  SetArchivePassword(std::string(1000, 'p'));
  EXPECT_EQ(1, defaultPasswordCallback(buffer));
  // The long password is cut to leave room for the terminator, so strlen finds the end inside the
  // buffer.
  EXPECT_EQ(static_cast<std::size_t>(KIV_PASSWORD_BUFFER_SIZE - 1), std::strlen(buffer));

  SetArchiveOverwriteAnswer(true);
  EXPECT_EQ(4, defaultOverwriteCallback(0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  SetArchiveOverwriteAnswer(false);
  EXPECT_EQ(1, defaultOverwriteCallback(0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

TEST(SevenZipWrapProgress, PercentOfTheTotal) {
  struct Case {
    std::int64_t completed, total;
    int percent;
  };
  // A total of 0 is answered before the division. 0 of 200 shows 1 because of the added 1, and 300
  // of 200 would be 151 without the cap.
  const Case cases[] = {{0, 0, 100},     {5, 0, 100},     {0, 200, 1},    {100, 200, 51},
                        {199, 200, 100}, {200, 200, 100}, {300, 200, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.completed) + "/" + std::to_string(c.total));
    EXPECT_EQ(c.percent, extractionPercent(c.completed, c.total));
  }
}

TEST(SevenZipWrapTimes, FileTimesBecomeLocalDayCountsAtTwoSeconds) {
  // Local time is fixed to UTC, or the expected days and hours would depend on the machine's zone.
  ScopedUtc utc;
  auto fileTimeOf = [](std::int64_t unixSeconds) {
    // The reverse of the conversion under test: the offset is added in signed arithmetic, then the
    // seconds become 100-nanosecond ticks.
    return static_cast<std::uint64_t>(unixSeconds + 11644473600LL) * 10000000u;
  };
  // 2023-11-14 22:13:21 UTC is day 45244, at 22:13:20.
  EXPECT_NEAR(45244.0 + (22 * 3600 + 13 * 60 + 20) / 86400.0,
              FileTimeToLocalDateTime(fileTimeOf(1700000001)), 1e-9);
  // The first moment of the accepted range: 3652 days after 1970-01-01, plus 25569. It is
  // midnight, so there is no fraction and the comparison can be exact.
  EXPECT_EQ(29221.0, FileTimeToLocalDateTime(fileTimeOf(315532800)));  // 1980-01-01
  EXPECT_EQ(0.0, FileTimeToLocalDateTime(fileTimeOf(0)));              // before 1980
}

}  // namespace
}  // namespace setup
