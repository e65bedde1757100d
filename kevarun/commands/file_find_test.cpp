/*
 * Tests a Windows-style file search, and a helper that cuts the file name off a path, against a
 * temporary folder tree that stands in for a machine's drives. Each test puts files into that
 * tree, sets attributes, times or faults through a wrapping file system, then runs a search
 * through the same wrapper and reads back the current match. The searching object is stateful: a
 * search positions it on the first match, each step moves it on, and the getters describe the
 * match it stands on. Times are checked with a fixed offset from UTC, so results don't depend on
 * the host's time zone.
 */
#include "kevarun/commands/file_find.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/winpath/faulty_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace kevarun {
namespace {

namespace wp = platform::winpath;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

/// 2026-01-01 12:00:00.500 UTC.
/// The calendar fields of a time point, to the second.
FileDateTime calendarOf(wp::FileTimePoint t) {
  // Rounding down, not towards zero, keeps the time of day non-negative for moments before 1970
  // too.
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(std::chrono::floor<seconds>(t - day));
  return {static_cast<int>(date.year()),
          static_cast<int>(unsigned(date.month())),
          static_cast<int>(unsigned(date.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count())};
}

// The extra half second tells the two forms of a time apart: the calendar value loses it, the raw
// 64-bit count keeps it.
const wp::FileTimePoint kNoonUtc = wp::FileTimePoint(seconds(1767268800)) + milliseconds(500);

class CFileFindTest : public ::testing::Test {
 protected:
  // Collects the names of all matches in search order, or nothing when none match. A successful
  // FindFile already stands on the first match, so the name is read before stepping on. The search
  // is deliberately left open: callers go on to read the path and root, and FindClose would empty
  // the root.
  std::vector<std::string> names(std::string_view pattern) {
    std::vector<std::string> out;
    if (find.FindFile(pattern)) {
      do out.push_back(find.GetFileName());
      while (find.FindNextFile());
    }
    return out;
  }

  // Declaration order matters here: the wrapper is built on the machine's file system and the
  // search refers to the wrapper, so each must be constructed before, and destroyed after, the one
  // that uses it.
  wp::TempMachine m;
  wp::FaultyFileSystem fs{m.fs()};
  std::vector<std::string> traced;
  /// A machine one hour east of UTC.
  CFileFind find{fs, [this](const std::string& line) { traced.push_back(line); },
                 [] { return std::int64_t{3600}; }};
};

TEST_F(CFileFindTest, MatchCarriesPathNamesSizeAttributesAndLocalTimes) {
  m.put("drive_c/KR/IN/Vendita.Scontrino.TXT", "12345");
  fs.setAttributes("C:\\KR\\IN\\Vendita.Scontrino.TXT",
                   wp::FILE_ATTRIBUTE_READONLY | wp::FILE_ATTRIBUTE_ARCHIVE);
  fs.setLastWriteTime("C:\\KR\\IN\\Vendita.Scontrino.TXT", kNoonUtc);

  // The pattern is in lower case while the file on disk is not. The match ignores case; the root
  // and path keep the pattern's spelling of the folder, and the name keeps the disk's.
  ASSERT_TRUE(find.FindFile("c:\\kr\\in\\*.txt"));
  EXPECT_EQ("Vendita.Scontrino.TXT", find.GetFileName());
  EXPECT_EQ("c:\\kr\\in\\", find.GetRoot());
  EXPECT_EQ("c:\\kr\\in\\Vendita.Scontrino.TXT", find.GetFilePath());
  EXPECT_EQ("file://c:\\kr\\in\\Vendita.Scontrino.TXT", find.GetFileURL());
  EXPECT_EQ("Vendita.Scontrino", find.GetFileTitle());
  EXPECT_EQ(find.GetFilePath(), find.GetShortPath());
  EXPECT_EQ("Vendita.Scontrino.TXT", find.GetShortName());
  EXPECT_EQ(5, find.GetLength());
  EXPECT_EQ(5u, find.GetLength64());

  EXPECT_EQ(wp::FILE_ATTRIBUTE_READONLY | wp::FILE_ATTRIBUTE_ARCHIVE, find.GetAttributes());
  EXPECT_TRUE(find.IsReadOnly());
  EXPECT_TRUE(find.IsArchived());
  EXPECT_FALSE(find.IsHidden() || find.IsSystem() || find.IsDirectory() || find.IsNormal() ||
               find.IsTemporary() || find.IsCompressed() || find.IsDots());
  // One shared bit is enough: the first mask has read-only in common with the file, the second has
  // nothing.
  EXPECT_TRUE(find.MatchesMask(wp::FILE_ATTRIBUTE_HIDDEN | wp::FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(find.MatchesMask(wp::FILE_ATTRIBUTE_HIDDEN | wp::FILE_ATTRIBUTE_SYSTEM));

  // 12:00:00.5 UTC reads 13:00:00 one hour east; the halves hold the
  // milliseconds the date-time value drops.
  EXPECT_EQ((FileDateTime{2026, 1, 1, 13, 0, 0}), find.GetLastWriteTime());
  // The local time as one 64-bit count, which the getters hand out as two signed 32-bit halves; a
  // half with its top bit set therefore reads as negative.
  const std::uint64_t local = wp::fileTimeFromTimePoint(kNoonUtc + hours(1));
  EXPECT_EQ(static_cast<std::int32_t>(local >> 32), find.GetLastWriteTimeHigh());
  EXPECT_EQ(static_cast<std::int32_t>(local & 0xFFFFFFFFu), find.GetLastWriteTimeLow());
  // The access and creation times are the host's; they read one hour east
  // the same way.
  const std::optional<wp::FileInfo> info = fs.fileInfo("C:\\KR\\IN\\Vendita.Scontrino.TXT");
  ASSERT_TRUE(info);
  const std::uint64_t access = wp::fileTimeFromTimePoint(info->lastAccessTime + hours(1));
  EXPECT_EQ(static_cast<std::int32_t>(access >> 32), find.GetLastAccessTimeHigh());
  EXPECT_EQ(static_cast<std::int32_t>(access & 0xFFFFFFFFu), find.GetLastAccessTimeLow());
  EXPECT_EQ(calendarOf(info->lastAccessTime + hours(1)), find.GetLastAccessTime());
  const std::uint64_t creation = wp::fileTimeFromTimePoint(info->creationTime + hours(1));
  EXPECT_EQ(static_cast<std::int32_t>(creation >> 32), find.GetCreationDateHigh());
  EXPECT_EQ(static_cast<std::int32_t>(creation & 0xFFFFFFFFu), find.GetCreationDateLow());
  EXPECT_EQ(calendarOf(info->creationTime + hours(1)), find.GetCreationDate());
}

TEST_F(CFileFindTest, AttributeGettersAndDots) {
  m.put("drive_c/KR/IN/h.txt");
  m.put("drive_c/KR/IN/s.txt");
  m.put("drive_c/KR/IN/t.txt");
  m.put("drive_c/KR/IN/n.txt");
  m.mkdir("drive_c/KR/IN/d.txt");
  m.mkdir("drive_c/KR/IN/..x");
  fs.setAttributes("C:\\KR\\IN\\h.txt", wp::FILE_ATTRIBUTE_HIDDEN);
  fs.setAttributes("C:\\KR\\IN\\s.txt", wp::FILE_ATTRIBUTE_SYSTEM);
  fs.setAttributes("C:\\KR\\IN\\t.txt", wp::FILE_ATTRIBUTE_TEMPORARY);
  // With no attribute set at all, this is the one entry expected to count as normal.
  fs.setAttributes("C:\\KR\\IN\\n.txt", 0);

  struct Row {
    std::string name;
    bool hidden, system, temporary, normal, directory, dots;
  };
  std::vector<Row> rows;
  ASSERT_TRUE(find.FindFile("C:\\KR\\IN\\*"));
  do {
    rows.push_back({find.GetFileName(), find.IsHidden(), find.IsSystem(), find.IsTemporary(),
                    find.IsNormal(), find.IsDirectory(), find.IsDots()});
  } while (find.FindNextFile());

  // The two folder entries come first and the rest in name order, not in the order they were
  // created above.
  const std::vector<std::string> expected = {".",     "..",    "..x",   "d.txt",
                                             "h.txt", "n.txt", "s.txt", "t.txt"};
  // Stops the test on a wrong count, since the loop below indexes both lists by the same position.
  ASSERT_EQ(expected.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(expected[i], r.name);
    EXPECT_EQ(r.name == "h.txt", r.hidden);
    EXPECT_EQ(r.name == "s.txt", r.system);
    EXPECT_EQ(r.name == "t.txt", r.temporary);
    EXPECT_EQ(r.name == "n.txt", r.normal);
    EXPECT_EQ(r.name == "." || r.name == ".." || r.name == "..x" || r.name == "d.txt", r.directory);
    // Only the two folder entries themselves; a folder named "..x" is none.
    EXPECT_EQ(r.name == "." || r.name == "..", r.dots);
  }
}

TEST_F(CFileFindTest, SearchLifecycle) {
  m.put("drive_c/KR/IN/a.txt");
  m.put("drive_c/KR/IN/b.txt");
  m.put("drive_c/KR/OUT/c.log");
  m.mkdir("drive_c/KR/EMPTY");

  // Nothing matches, or the folder is missing: false, no search open, no trace.
  EXPECT_FALSE(find.FindFile("C:\\KR\\EMPTY\\*.txt"));
  EXPECT_FALSE(find.isOpen());
  // Stepping on with no search open is answered with false, not with an error.
  EXPECT_FALSE(find.FindNextFile());
  EXPECT_FALSE(find.FindFile("Q:\\NOWHERE\\*.txt"));
  EXPECT_TRUE(traced.empty());

  // The end of the matches leaves the search open until FindClose.
  ASSERT_TRUE(find.FindFile("C:\\KR\\IN\\*.txt"));
  EXPECT_TRUE(find.FindNextFile());
  EXPECT_EQ("b.txt", find.GetFileName());
  EXPECT_FALSE(find.FindNextFile());
  EXPECT_TRUE(find.isOpen());
  EXPECT_EQ("b.txt", find.GetFileName());  // the last match stays
  find.FindClose();
  EXPECT_FALSE(find.isOpen());
  // Closing empties the root, yet the last match can still be read.
  EXPECT_EQ("", find.GetRoot());
  EXPECT_EQ("b.txt", find.GetFileName());

  // A second search replaces the first: its matches are gone.
  ASSERT_TRUE(find.FindFile("C:\\KR\\IN\\*.txt"));
  ASSERT_TRUE(find.FindFile("C:\\KR\\OUT\\*.log"));
  EXPECT_EQ("c.log", find.GetFileName());
  EXPECT_FALSE(find.FindNextFile());

  // Files made after the search began are not part of it.
  ASSERT_TRUE(find.FindFile("C:\\KR\\IN\\*.txt"));
  // This name sorts between a.txt and b.txt, so a search that read the folder live would return it
  // next.
  m.put("drive_c/KR/IN/aa.txt");
  EXPECT_TRUE(find.FindNextFile());
  EXPECT_EQ("b.txt", find.GetFileName());
  EXPECT_FALSE(find.FindNextFile());
}

TEST_F(CFileFindTest, DefaultPatternAndRelativePaths) {
  m.put("drive_c/KR/IN/uno.xml");
  m.put("drive_c/KR/IN/due.txt");
  fs.setCurrentDirectory("C:\\KR\\IN");

  // An empty pattern searches the current folder and one ending in a backslash the named folder;
  // both find the .xml file and pass over the .txt one.
  EXPECT_EQ((std::vector<std::string>{"uno.xml"}), names(""));
  EXPECT_EQ("C:\\KR\\IN\\uno.xml", find.GetFilePath());
  EXPECT_EQ((std::vector<std::string>{"uno.xml"}), names("C:\\KR\\IN\\"));
  EXPECT_EQ((std::vector<std::string>{"due.txt"}), names("*.txt"));
  EXPECT_EQ("C:\\KR\\IN\\due.txt", find.GetFilePath());
  EXPECT_EQ("C:\\KR\\IN\\", find.GetRoot());
}

// The title is the name up to its last dot: "a.b.txt" gives "a.b", a name without a dot stays
// whole, and ".profile", whose only dot comes first, gives an empty title.
TEST_F(CFileFindTest, FileTitles) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.b.txt", "a.b"}, {"LEGGIMI", "LEGGIMI"}, {".profile", ""}};
  for (const auto& [name, title] : cases) {
    SCOPED_TRACE(name);
    m.put("drive_c/KR/T/" + name);
    ASSERT_TRUE(find.FindFile("C:\\KR\\T\\" + name));
    EXPECT_EQ(title, find.GetFileTitle());
    std::filesystem::remove(m.root() + "/drive_c/KR/T/" + name);
  }
}

TEST_F(CFileFindTest, SizeBeyondFourGigabytes) {
  m.put("drive_c/KR/BIG/five.bin");
  // Sets the length directly, so no 5 GB of content has to be written.
  std::filesystem::resize_file(m.root() + "/drive_c/KR/BIG/five.bin", 5ull << 30);
  ASSERT_TRUE(find.FindFile("C:\\KR\\BIG\\*.bin"));
  EXPECT_EQ(5ull << 30, find.GetLength64());
  // The 32-bit length keeps only the low half: 5368709120 - 4294967296 = 1073741824, which is 1 <<
  // 30.
  EXPECT_EQ(1 << 30, find.GetLength());
}

TEST_F(CFileFindTest, UnreadableFolderIsTracedAndFindsNothing) {
  m.put("drive_c/KR/IN/a.txt");
  // The fault sits in the wrapper, so the file exists but the search is refused the folder. Unlike
  // a missing folder, which leaves no trace, this is traced, with Visual Basic's error 70,
  // permission denied.
  fs.failPath("C:\\KR\\IN", wp::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(find.FindFile("C:\\KR\\IN\\*.txt"));
  EXPECT_FALSE(find.isOpen());
  EXPECT_EQ((std::vector<std::string>{" -----> Errore in routine FINDFILE (Classe)  70   iPos = 0",
                                      " -----> in routine FINDFILE     sName ="}),
            traced);
}

TEST_F(CFileFindTest, TimeBeyondTheCalendarIsATypeMismatch) {
  m.put("drive_c/KR/IN/a.txt");
  // The offset below goes back 146000 days, to about 1570, while Windows file times count from
  // 1601. The 64-bit operand is needed because the product in seconds doesn't fit in 32 bits.
  fs.setLastWriteTime("C:\\KR\\IN\\a.txt", wp::FileTimePoint(seconds(0)));
  // An offset that moves 1970 to before 1601.
  CFileFind early(
      fs, [](const std::string&) {}, [] { return -std::int64_t{400} * 365 * 86400; });
  // The search itself succeeds; the error comes only when the time is read.
  ASSERT_TRUE(early.FindFile("C:\\KR\\IN\\a.txt"));
  try {
    early.GetLastWriteTime();
    FAIL() << "no error";
  } catch (const VbError& e) {
    // Visual Basic's number for a type mismatch.
    EXPECT_EQ(13, e.number());
  }
}

// The name is whatever follows the last backslash: the whole text when there is none, and empty
// when the path ends in one.
TEST(ESTRAISOLONOME, Cases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\KR\\KR_IN\\VENDITA.TXT", "VENDITA.TXT"},
      {"VENDITA.TXT", "VENDITA.TXT"},
      {"C:\\KR\\", ""},
      {"", ""},
      {"\\\\srv\\share\\a.b", "a.b"}};
  for (const auto& [path, name] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(name, ESTRAISOLONOME(path));
  }
}

}  // namespace
}  // namespace kevarun
