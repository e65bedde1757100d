// The shipped language files against the numbers the bridge uses: every
// literal msg(NUMBER) in the bridge's sources and every number of the table
// below must have a text in both files, and both files must load cleanly.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kevarun/settings/message_table.h"
#include "platform/text/lines.h"

namespace kevarun {
namespace {

const std::filesystem::path sourceDir = KEVARUN_SOURCE_DIR;
const std::filesystem::path programDir = KEVARUN_PROGRAM_DIR;

struct NumberGroup {
  const char* use;
  std::vector<int> numbers;
};

std::vector<int> range(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> numbers;
  for (const auto& part : parts) numbers.insert(numbers.end(), part.begin(), part.end());
  return numbers;
}

// Every message number the bridge's design gives a use, by where it is used.
const NumberGroup usedNumbers[] = {
    {"load error trace", {529}},
    {"settings window", join({range(48, 61),
                              range(74, 87),
                              range(91, 94),
                              {96},
                              range(98, 100),
                              range(102, 120),
                              {122, 123},
                              range(125, 132),
                              {233},
                              range(252, 254),
                              {304, 320, 321}})},
    {"frame handler events", join({{2}, range(172, 176), {246}, range(331, 335)})},
    {"connection set-up", join({{1, 2, 5}, range(29, 33), range(234, 242), {245, 275}})},
    {"model identification", {1, 2, 3, 4, 6, 296, 297}},
    {"register tables", {264}},
    {"status decoding", join({{20, 21, 154, 155, 198}, range(200, 202), range(204, 217)})},
    {"reconnect timers", {177, 178, 179, 180, 182, 183, 336, 337, 341}},
    {"automatic recovery", join({{20, 21, 25, 27, 29},
                                 range(35, 37),
                                 {91, 158, 181},
                                 range(185, 191),
                                 {301, 309, 315, 342}})},
    {"reply-file headers", {22, 23, 24, 273, 345}},
    {"settings trace", join({{55, 57, 80, 81, 245}, range(275, 278), range(280, 295), {344}})},
    {"version and firmware check", {1, 4, 5, 6, 7, 8, 297, 298, 299}},
    {"status request and display", {20, 25, 26, 27, 203, 272}},
    {"command-file run and polling",
     join({range(18, 21), {29, 90, 155, 181}, range(198, 202), range(265, 270), range(338, 340)})},
    {"start-up checks", {10, 11, 12, 30, 43, 303, 319, 320, 322, 323, 324}},
    {"report macros", join({range(226, 232), {274}})},
    {"shutdown, connect, disconnect", join({{1}, range(13, 17), {30, 241, 243, 325, 329}})},
    {"main window captions",
     join({{1, 60, 91, 94}, range(142, 155), range(158, 171), {233}, range(255, 257)})},
    {"about window", {40, 41, 43, 46, 47, 233}},
    {"manual fiscal operations",
     {91,  94,  101, 155, 158, 159, 161, 164, 165, 190, 191, 198, 200, 201, 202,
      218, 219, 222, 223, 224, 225, 263, 309, 310, 311, 315, 316, 317, 318}},
    {"operations menu", {29, 306, 330}},
    {"client server", {327}},
    {"folder files window", join({{60}, range(134, 141), {233, 263, 307, 308}})},
    {"USB port window", {60, 123, 196, 197, 233}},
    {"report window",
     join({{60}, range(193, 195), {233}, range(247, 250), range(258, 261), {343}})},
};

/// The numbers of the literal msg(NUMBER) calls in one line of source.
std::vector<int> numbersInLine(const std::string& line) {
  static const std::regex call(R"(\bmsg\(\s*([0-9]+)\s*\))");
  std::vector<int> numbers;
  for (std::sregex_iterator it(line.begin(), line.end(), call), end; it != end; ++it) {
    numbers.push_back(std::stoi((*it)[1].str()));
  }
  return numbers;
}

/// Where each literal msg(NUMBER) stands in the bridge's sources (tests
/// excluded: they use numbers of their own).
std::map<int, std::string> numbersUsedInSources() {
  std::map<int, std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sourceDir)) {
    const std::filesystem::path& path = entry.path();
    const std::string name = path.filename().string();
    const std::string ext = path.extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    if (name.size() > 9 && name.compare(name.size() - 9, 9, "_test.cpp") == 0) continue;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
      for (int n : numbersInLine(line)) {
        found.emplace(
            n, path.lexically_relative(sourceDir).string() + ":" + std::to_string(lineNumber));
      }
    }
  }
  return found;
}

TEST(MessageNumberScanTest, FindsLiteralCallsOnly) {
  struct Case {
    const char* line;
    std::vector<int> numbers;
  };
  const Case cases[] = {
      {"Label8[0].caption = state.messages.msg(25);", {25}},
      {"trace(msg( 336 ) + str(n) + msg(178));", {336, 178}},
      {"const std::string& msg(int n) const;", {}},
      {"lastmsg(3); msg(n + 1); msg(0x10)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.numbers, numbersInLine(c.line));
  }
  // The load's own error trace is one of them.
  EXPECT_EQ(1u, numbersUsedInSources().count(529));
}

/// Both shipped tables, loaded the way the program loads them.
class ShippedLanguageFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int language : {0, 5}) {
      LetturaDbInLingua(tables[language], language, programDir,
                        [language](const std::string& line) { traced[language].push_back(line); });
    }
  }

  static void expectText(int n, const std::string& where) {
    for (int language : {0, 5}) {
      EXPECT_NE("", tables[language].msg(n))
          << "message " << n << " (" << where << ") has no text in " << languageFileName(language);
    }
  }

  static inline std::map<int, ElencoMessaggi> tables;
  static inline std::map<int, std::vector<std::string>> traced;
};

TEST_F(ShippedLanguageFilesTest, LoadWithoutErrorTrace) {
  EXPECT_EQ(std::vector<std::string>{}, traced[0]);
  EXPECT_EQ(std::vector<std::string>{}, traced[5]);
}

TEST_F(ShippedLanguageFilesTest, EveryNumberUsedInTheSourcesHasATextInBothLanguages) {
  for (const auto& [n, where] : numbersUsedInSources()) {
    ASSERT_GE(n, 0) << where;
    ASSERT_LT(n, ElencoMessaggi::count) << where;
    expectText(n, where);
  }
}

TEST_F(ShippedLanguageFilesTest, EveryNumberOfTheDesignHasATextInBothLanguages) {
  for (const NumberGroup& group : usedNumbers) {
    for (int n : group.numbers) expectText(n, group.use);
  }
}

TEST_F(ShippedLanguageFilesTest, TextsAreInTheirCodePages) {
  // "Kevarun verra` chiuso." with a grave a in 1252; "ATENTIE !" with T cedilla
  // (0xDE) and "Romana" with a breve and a circumflex in 1250.
  EXPECT_EQ("Kevarun verr\xE0 chiuso.", tables[0].msg(4));
  EXPECT_EQ("ATEN\xDEIE !", tables[5].msg(2));
  EXPECT_EQ("Rom\xE2n\xE3", tables[5].msg(0));
}

// Each line opens with its own number in four digits and a blank, and ends
// with CR LF, so that the files stay easy to edit by number.
TEST(ShippedLanguageFileLayoutTest, LinesAreNumberedAndEndWithCrLf) {
  for (const char* name : {"Elenco_ITA.txt", "Elenco_ROM.txt"}) {
    SCOPED_TRACE(name);
    std::ifstream in(programDir / "Lingua" / name, std::ios::binary);
    ASSERT_TRUE(in) << "missing in " << (programDir / "Lingua").string();
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ("\r\n", text.substr(text.size() - 2));
    const std::vector<std::string> lines = platform::text::splitLines(text);
    EXPECT_EQ(platform::text::joinLines(lines), text) << "a line ends in a lone CR or LF";
    ASSERT_LE(lines.size(), static_cast<std::size_t>(ElencoMessaggi::count));
    char prefix[8];
    for (std::size_t n = 0; n < lines.size(); ++n) {
      snprintf(prefix, sizeof prefix, "%04zu ", n);
      EXPECT_EQ(prefix, lines[n].substr(0, 5)) << "line of message " << n;
    }
  }
}

}  // namespace
}  // namespace kevarun
