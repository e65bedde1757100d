// The real host of the menus: old traces deleted on a machine root, the
// settings file, the message table and the captions, and the program start.

#include "kevarun/console/menu_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kevarun/link/link_test_fixture.h"
#include "platform/profile/profile_files.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace kevarun::testing {
namespace {

using Strings = std::vector<std::string>;

// Runs the real host on a temporary machine root, with settings files held in memory and a
// language reader that returns fixed text.
class ProgramMenuHostTest : public LinkBench {
 protected:
  ProgramMenuHostTest() {
    machine.mkdir("drive_c/KR/Temp/oldTrace");
    machine.put("drive_c/KR/Temp/oldTrace/Trace_1.txt", "a");
    // The upper-case ending checks that "*.txt" matches without regard to case.
    machine.put("drive_c/KR/Temp/oldTrace/Trace_2.TXT", "b");
    machine.put("drive_c/KR/Temp/oldTrace/keep.log", "c");
    // A folder whose name fits the pattern, to show that `Kill` leaves directories alone.
    machine.mkdir("drive_c/KR/Temp/oldTrace/folder.txt");
  }

  // Gives the number of the VbError that `call` raises, or 0 when it raises none. Other exceptions
  // pass through and fail the test.
  int errorOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const VbError& e) {
      return e.number();
    }
    return 0;
  }

  platform::winpath::TempMachine machine;
  platform::profile::MemoryProfileFiles profiles;
  SettingsState settingsState;
  Strings traced;
  Strings languageFilesRead;
  // Declared last because it is built from the members above: they are constructed before it and
  // destroyed after it.
  ProgramMenuHost host{{machine.fs(), profiles, settingsState, messages, main, "C:\\KR",
                        *instanceNames("1"),
                        [this](const std::string& path) {
                          languageFilesRead.push_back(path);
                          return std::string("0000 Italiano\r\n0001 Primo\r\n");
                        },
                        [this](const std::string& line) { traced.push_back(line); }}};
};

TEST_F(ProgramMenuHostTest, KillDeletesTheMatchingFilesOnly) {
  host.Kill("C:\\KR\\Temp\\oldTrace\\*.txt");
  EXPECT_FALSE(machine.hostExists("drive_c/KR/Temp/oldTrace/Trace_1.txt"));
  EXPECT_FALSE(machine.hostExists("drive_c/KR/Temp/oldTrace/Trace_2.TXT"));
  EXPECT_TRUE(machine.hostExists("drive_c/KR/Temp/oldTrace/keep.log"));
  EXPECT_TRUE(machine.hostExists("drive_c/KR/Temp/oldTrace/folder.txt"));

  // Only folder.txt still fits the pattern, and a directory is no match, so the second call finds
  // nothing.
  EXPECT_EQ(53, errorOf([&] { host.Kill("C:\\KR\\Temp\\oldTrace\\*.txt"); }));
  EXPECT_EQ(53, errorOf([&] { host.Kill("C:\\KR\\NoFolder\\*.txt"); }));
}

TEST_F(ProgramMenuHostTest, LanguageChoiceIsWrittenAndTheTextsReloaded) {
  settingsState.parameters.LinguaSel = 5;
  host.SCRIVIFILECONFIGURAZIONE();
  const std::optional<std::string> ini = profiles.get("C:\\KR\\ConfigKR.ini");
  ASSERT_TRUE(ini);
  EXPECT_NE(std::string::npos, ini->find("LinguaSel=5"));

  host.LetturaDbInLingua(5);
  EXPECT_EQ(Strings{"\\Lingua\\Elenco_ROM.txt"}, languageFilesRead);
  EXPECT_EQ("Primo", messages.msg(1));

  // The fixed language text holds entries 0 and 1 only, so the caption's message is put in by
  // hand.
  messages.set(151, "Impostazioni");
  host.MultiLingua();
  EXPECT_EQ("Impostazioni", main.M1.caption());
  // These calls trap their own errors, so an empty trace is what shows that none occurred.
  EXPECT_EQ(Strings{}, traced);
}

TEST_F(ProgramMenuHostTest, ShellStartsAProgramOrFailsWithFileNotFound) {
  // The standard `true` command ignores its arguments and exits at once, so the path need not
  // exist.
  EXPECT_EQ(0, errorOf([&] { host.Shell("true C:\\KR\\help_KR.chm"); }));
  EXPECT_EQ(53, errorOf([&] { host.Shell("HH-not-installed.exe C:\\KR\\help_KR.chm"); }));
  // Blanks alone give no words, hence error 5 before any start is tried.
  EXPECT_EQ(5, errorOf([&] { host.Shell("   "); }));
}

}  // namespace
}  // namespace kevarun::testing
