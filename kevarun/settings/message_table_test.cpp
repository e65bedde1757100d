/*
 * Checks how the message table is filled from a language file and what it still holds after a load
 * that fails or stops early. Two fixtures drive the same load: one serves files from a map in
 * memory and records the paths asked for, the other writes real files into a temporary folder so
 * that host file errors can be provoked. A test puts bytes in place, loads a language code, then
 * compares texts by number and the traced lines. One table lives through a whole test, so a second
 * load shows which older texts survive.
 */
#include "kevarun/settings/message_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kevarun/basic/vb_error.h"

namespace kevarun {
namespace {

const std::string italian = "\\Lingua\\Elenco_ITA.txt";
const std::string romanian = "\\Lingua\\Elenco_ROM.txt";

/// `count` lines "NNNN <tag><n>" ended by CR LF.
std::string numberedFile(int count, const std::string& tag) {
  std::string text;
  char prefix[8];
  for (int n = 0; n < count; ++n) {
    snprintf(prefix, sizeof prefix, "%04d ", n % 10000);
    text += prefix + tag + std::to_string(n) + "\r\n";
  }
  return text;
}

// Gives 0 when nothing is raised, so a call that should have failed does not compare equal to 9.
// An exception other than VbError is not caught here.
int errorNumber(const std::function<void()>& call) {
  try {
    call();
  } catch (const VbError& e) {
    return e.number();
  }
  return 0;
}

TEST(ElencoMessaggiTest, StartsEmptyAndRefusesNumbersOutsideTheTable) {
  ElencoMessaggi table;
  for (int n = 0; n < ElencoMessaggi::count; ++n) ASSERT_EQ("", table.msg(n)) << n;
  EXPECT_EQ(9, errorNumber([&] { table.msg(-1); }));
  EXPECT_EQ(9, errorNumber([&] { table.msg(1001); }));
  EXPECT_EQ(9, errorNumber([&] { table.set(1001, "x"); }));
  table.set(1000, "last");
  EXPECT_EQ("last", table.msg(1000));
}

/// A table loaded from files held in memory, with the trace lines it wrote.
class LetturaDbInLinguaTest : public ::testing::Test {
 protected:
  void load(int language) {
    LetturaDbInLingua(
        table, language,
        [this](const std::string& path) {
          // Noted before the lookup, so a request for a file that is not in the map is recorded
          // too.
          requested.push_back(path);
          auto it = files.find(path);
          if (it == files.end()) throw VbError(kErrFileNotFound);
          return it->second;
        },
        [this](const std::string& line) { traced.push_back(line); });
  }

  ElencoMessaggi table;
  std::map<std::string, std::string> files;
  std::vector<std::string> requested;
  std::vector<std::string> traced;
};

TEST_F(LetturaDbInLinguaTest, TextIsTheLineFromItsSixthByteOn) {
  struct Case {
    const char* line;
    const char* text;
  };
  const Case cases[] = {
      {"0000 Ciao", "Ciao"},
      {"12345Ciao", "Ciao"},
      {"0000 ", ""},
      {"0000", ""},
      {"", ""},
      {"0000  due  ", " due  "},
      {"0000 \xE8 \xE0", "\xE8 \xE0"},
      {"0000 a;b\tc", "a;b\tc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Put back for each case: where an empty text is expected, it proves that the load wrote the
    // entry instead of skipping it.
    table.set(0, "old");
    files[italian] = std::string(c.line) + "\r\n0001 next";
    load(0);
    EXPECT_EQ(c.text, table.msg(0));
    EXPECT_EQ("next", table.msg(1));
  }
  EXPECT_TRUE(traced.empty());
}

TEST_F(LetturaDbInLinguaTest, EveryLineCountsWhateverItsEnd) {
  table.set(1, "old");
  table.set(6, "kept");
  // After "0000 a" the first CR LF ends text 0 and the second a blank text 1. After "0004 e" CR LF
  // counts as one end, the lone CR then closes a blank text 5, and "0006 g" needs no line end to
  // become text 6.
  files[italian] = "0000 a\r\n\r\n0002 c\r0003 d\n0004 e\r\n\r0006 g";
  load(0);
  EXPECT_EQ("a", table.msg(0));
  EXPECT_EQ("", table.msg(1));
  EXPECT_EQ("c", table.msg(2));
  EXPECT_EQ("d", table.msg(3));
  EXPECT_EQ("e", table.msg(4));
  EXPECT_EQ("", table.msg(5));
  EXPECT_EQ("g", table.msg(6));
  EXPECT_TRUE(traced.empty());
}

TEST_F(LetturaDbInLinguaTest, FullFileLoadsWithoutTrace) {
  // The CR LF after the last line must not count as the start of a 1002nd line, which would leave
  // a trace.
  files[italian] = numberedFile(1001, "t");
  load(0);
  EXPECT_EQ("t0", table.msg(0));
  EXPECT_EQ("t1000", table.msg(1000));
  EXPECT_TRUE(traced.empty());
}

TEST_F(LetturaDbInLinguaTest, LineBeyondTheTableStopsTheLoadWithTheNewMessage529) {
  table.set(529, "old");
  files[italian] = numberedFile(1002, "t");
  load(0);
  EXPECT_EQ("t1000", table.msg(1000));
  EXPECT_EQ(std::vector<std::string>{"t529 9 in LetturaDbInLingua (Routine_G)."}, traced);
}

TEST_F(LetturaDbInLinguaTest, LanguageCodeChoosesTheFile) {
  files[italian] = "0000 ITA";
  files[romanian] = "0000 ROM";
  struct Case {
    int language;
    const char* path;
    const char* text;
  };
  const Case cases[] = {
      {0, "\\Lingua\\Elenco_ITA.txt", "ITA"},  {5, "\\Lingua\\Elenco_ROM.txt", "ROM"},
      {3, "\\Lingua\\Elenco_ITA.txt", "ITA"},  {-1, "\\Lingua\\Elenco_ITA.txt", "ITA"},
      {50, "\\Lingua\\Elenco_ITA.txt", "ITA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    requested.clear();
    load(c.language);
    EXPECT_EQ(std::vector<std::string>{c.path}, requested);
    EXPECT_EQ(c.text, table.msg(0));
  }
}

TEST_F(LetturaDbInLinguaTest, ShorterFileKeepsThePreviousTextsAboveItsLastLine) {
  files[italian] = numberedFile(600, "it");
  files[romanian] = numberedFile(400, "ro");
  // The first load fills 0 to 599 and the second replaces 0 to 399, so 400 to 599 stay Italian and
  // 600 was not written by either.
  load(0);
  load(5);
  EXPECT_EQ("ro0", table.msg(0));
  EXPECT_EQ("ro399", table.msg(399));
  EXPECT_EQ("it400", table.msg(400));
  EXPECT_EQ("it599", table.msg(599));
  EXPECT_EQ("", table.msg(600));
  EXPECT_TRUE(traced.empty());
}

TEST_F(LetturaDbInLinguaTest, MissingFileAtFirstLoadTracesOnlyTheBlankAndTheNumber) {
  load(0);
  EXPECT_EQ(std::vector<std::string>{" 53 in LetturaDbInLingua (Routine_G)."}, traced);
  EXPECT_EQ("", table.msg(0));
  EXPECT_EQ("", table.msg(529));
}

TEST_F(LetturaDbInLinguaTest, FailedReloadKeepsTheTextsAndTracesTheCurrentMessage529) {
  // 530 lines are just enough to reach text 529, which the failing second load then puts in its
  // trace line.
  files[italian] = numberedFile(530, "it");
  load(0);
  load(5);
  EXPECT_EQ(std::vector<std::string>{"it529 53 in LetturaDbInLingua (Routine_G)."}, traced);
  EXPECT_EQ("it0", table.msg(0));
}

TEST_F(LetturaDbInLinguaTest, ReaderFailureOfAnyKindIsTracedWithItsRuntimeNumber) {
  // The reader throws something other than a VbError; it must still end as a runtime number, 7 for
  // memory exhausted.
  LetturaDbInLingua(
      table, 0, [](const std::string&) -> std::string { throw std::bad_alloc(); },
      [this](const std::string& line) { traced.push_back(line); });
  EXPECT_EQ(std::vector<std::string>{" 7 in LetturaDbInLingua (Routine_G)."}, traced);
}

/// A program folder on the host, removed at the end.
class HostProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kevarun_msg_XXXXXX").string();
    // mkdtemp replaces the X characters inside the string itself, so the folder name may be taken
    // from it only after the call.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  void write(const std::string& relative, const std::string& bytes) {
    std::filesystem::create_directories((folder / relative).parent_path());
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
    // statement, so the file is complete before a load reads it.
    std::ofstream(folder / relative, std::ios::binary) << bytes;
  }

  std::vector<std::string> load(int language) {
    std::vector<std::string> traced;
    LetturaDbInLingua(table, language, folder,
                      [&](const std::string& line) { traced.push_back(line); });
    return traced;
  }

  std::filesystem::path folder;
  ElencoMessaggi table;
};

TEST_F(HostProgramFolderTest, ReadsTheFileOfTheLinguaFolderByteForByte) {
  write("Lingua/Elenco_ROM.txt", "0000 Rom\xE2n\xE3\r\n0001 \xAA\xBA\xDE\xFE");
  EXPECT_TRUE(load(5).empty());
  EXPECT_EQ("Rom\xE2n\xE3", table.msg(0));
  EXPECT_EQ("\xAA\xBA\xDE\xFE", table.msg(1));
}

TEST_F(HostProgramFolderTest, FailuresGiveTheRuntimeFileErrorNumbers) {
  // Three failures in turn: no Lingua folder gives 76, the folder made for the Romanian file but
  // without the Italian one gives 53, and a folder bearing the file's name gives 75.
  EXPECT_EQ(std::vector<std::string>{" 76 in LetturaDbInLingua (Routine_G)."}, load(0));
  write("Lingua/Elenco_ROM.txt", "0000 x");
  EXPECT_EQ(std::vector<std::string>{" 53 in LetturaDbInLingua (Routine_G)."}, load(0));
  std::filesystem::create_directories(folder / "Lingua" / "Elenco_ITA.txt");
  EXPECT_EQ(std::vector<std::string>{" 75 in LetturaDbInLingua (Routine_G)."}, load(0));
}

}  // namespace
}  // namespace kevarun
