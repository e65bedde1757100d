/*
 * Checks the message table and the wizard caption. The helpers build language files in memory
 * whose lines read "<tag> <n>", so the text at a position tells which block was kept and that no
 * line shifted. Tests hand such text to loadLanguageText, or put it on a temporary machine for
 * LoadLanguageFile, then read single positions back. Tables are not shared between tests, because
 * a load replaces the messages of the object it is called on.
 */
#include "setup/variables/runtime_messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/os_facts.h"
#include "platform/text/lines.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace setup {
namespace {

// 126 lines "<tag> <n>" (CR LF each), as a block of a language file.
std::string block(const std::string& tag, int lines = kRuntimeMessageCount) {
  std::string out;
  for (int n = 1; n <= lines; ++n) platform::text::appendLine(out, tag + " " + std::to_string(n));
  return out;
}

std::string languageFile(const std::vector<std::string>& languages) {
  std::string out = block("default");
  for (const std::string& name : languages) {
    platform::text::appendLine(out, name);
    out += block(name);
  }
  return out;
}

TEST(RuntimeMessages, The105EnglishDefaults) {
  // Binary mode keeps the CR LF pairs, so splitLines and loadLanguageText get the bytes as they
  // are on disk.
  std::ifstream in(std::string(SETUP_VARIABLES_TESTDATA) + "/english_defaults.loc",
                   std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> golden = platform::text::splitLines(file);
  // Stops the test on a mismatch, since the loops below index golden up to 125.
  ASSERT_EQ(126u, golden.size());

  RuntimeMessages messages;
  int count = 0;
  for (int n = 1; n <= kRuntimeMessageCount; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(golden[n - 1], messages.text(n));
    EXPECT_EQ(golden[n - 1], defaultRuntimeMessage(n));
    if (isRuntimeMessage(n)) ++count;
  }
  EXPECT_EQ(105, count);
  EXPECT_FALSE(isRuntimeMessage(91));
  EXPECT_FALSE(isRuntimeMessage(111));
  EXPECT_TRUE(isRuntimeMessage(54));  // the empty text of download status 0
  EXPECT_THROW(messages.text(0), std::out_of_range);
  EXPECT_THROW(messages.text(127), std::out_of_range);

  // The same file read as a language file leaves every text as it was.
  RuntimeMessages reloaded;
  // The file has a default block and no language block, so the default block stays in force
  // whatever the user's language is.
  reloaded.loadLanguageText(file, "English");
  for (int n = 1; n <= kRuntimeMessageCount; ++n) EXPECT_EQ(golden[n - 1], reloaded.text(n));
}

TEST(RuntimeMessages, DefaultBlockAloneReplacesTheDefaults) {
  RuntimeMessages messages;
  messages.loadLanguageText(block("default"), "German");
  EXPECT_EQ("default 1", messages.text(1));
  EXPECT_EQ("default 90", messages.text(90));
  EXPECT_EQ("", messages.text(91));  // lines 91 to 111 are read and dropped
  EXPECT_EQ("", messages.text(111));
  EXPECT_EQ("default 112", messages.text(112));
  EXPECT_EQ("default 126", messages.text(126));
}

TEST(RuntimeMessages, KeepsTheBlockOfTheUserLanguage) {
  struct Case {
    std::vector<std::string> blocks;
    const char* user;
    const char* kept;
  };
  // The first matching name ends the reading: for German the French block behind it is not
  // reached, while for French the German block is loaded first and then replaced.
  const Case cases[] = {
      {{"German", "French"}, "German", "German"},  {{"German", "French"}, "French", "French"},
      {{"German", "French"}, "Italian", "French"},  // no match: the last block
      {{"GERMAN", "French"}, "german", "GERMAN"},   // names ignore case
      {{"German", "German"}, "German", "German"},  {{}, "German", "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    RuntimeMessages messages;
    messages.loadLanguageText(languageFile(c.blocks), c.user);
    EXPECT_EQ(std::string(c.kept) + " 1", messages.text(1));
    EXPECT_EQ(std::string(c.kept) + " 126", messages.text(126));
  }
}

TEST(RuntimeMessages, DamagedFiles) {
  RuntimeMessages cut;  // a block cut short leaves the rest empty
  // Message 11 becomes "" and not "default 11": a block that has begun replaces the whole table,
  // even where its lines run out.
  cut.loadLanguageText(block("default") + "German\r\n" + block("German", 10), "German");
  EXPECT_EQ("German 10", cut.text(10));
  EXPECT_EQ("", cut.text(11));
  EXPECT_EQ("", cut.text(126));

  RuntimeMessages trailing;  // blank lines after the last block are no block
  // The user is French so that reading goes on past the German block and meets the blank lines.
  trailing.loadLanguageText(languageFile({"German"}) + "\r\n\r\n", "French");
  EXPECT_EQ("German 1", trailing.text(1));

  RuntimeMessages lf;  // LF alone ends a line too
  std::string unix = languageFile({"French"});
  std::erase(unix, '\r');
  lf.loadLanguageText(unix, "French");
  EXPECT_EQ("French 126", lf.text(126));

  RuntimeMessages empty;  // an empty file is no file
  empty.loadLanguageText("", "English");
  EXPECT_EQ("Setup resource not found", empty.text(2));
}

TEST(RuntimeMessages, LoadLanguageFileFollowsTheUserLocale) {
  platform::winpath::TempMachine machine;
  // French stands last so that a locale without a block, 0x0410 (Italian), ends up with it.
  machine.put("drive_c/Temp/lang.loc", languageFile({"German", "Spanish", "French"}));
  struct Case {
    std::uint32_t locale;
    const char* kept;
  };
  // 0x0407 and 0x0807 have the same primary language in their low ten bits (0x007), so both take
  // the German block.
  const Case cases[] = {
      {0x0407, "German"}, {0x0807, "German"}, {0x040A, "Spanish"}, {0x0410, "French"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    platform::machine::OsFacts facts;
    facts.localeId = c.locale;
    platform::machine::ScopedOsFacts scope(facts);
    RuntimeMessages messages;
    messages.LoadLanguageFile(machine.fs(), "C:\\Temp\\lang.loc");
    EXPECT_EQ(std::string(c.kept) + " 1", messages.text(1));
  }

  RuntimeMessages untouched;
  EXPECT_EQ(platform::winpath::ERROR_FILE_NOT_FOUND, platform::winpath::errorOf([&] {
              untouched.LoadLanguageFile(machine.fs(), "C:\\Temp\\missing.loc");
            }));
  // Still the English default, so the failed load replaced nothing.
  EXPECT_EQ("Setup cancelled", untouched.text(116));
}

TEST(WizardCaption, TitleAndMakerName) {
  struct Case {
    const char* title;
    const char* kolvlogo;
    const char* caption;
  };
  // With an empty title the flag decides between the maker's caption and no caption at all.
  const Case cases[] = {
      {"Product", "", "Product - Vorelant Wizard"},
      {"Product", "true", "Product"},
      {"Product", "TRUE", "Product"},
      {"Product", "-1", "Product - Vorelant Wizard"},  // only the text TRUE hides the name
      {"", "", "Vorelant Wizard"},
      {"", "True", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + "/" + c.kolvlogo);
    EXPECT_EQ(c.caption, WizardCaption(c.title, titleOnlyFlag(c.kolvlogo)));
  }
  EXPECT_EQ(" - Vorelant Wizard", WizardCaptionSuffix());
}

}  // namespace
}  // namespace setup
