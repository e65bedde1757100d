/*
 * Checks that the text form loses nothing, that malformed texts are refused, and that the store
 * keeps links as real files under a temporary machine root. The first tests work on text in
 * memory; the last one goes through the file system.
 */
#include "setup/engines/shell/shortcut_store.h"

#include <gtest/gtest.h>

#include "platform/winpath/temp_machine_test_util.h"

namespace setup {
namespace {

TEST(ShortcutStoreTest, EveryFieldSurvivesTheRoundTrip) {
  ShellLink link;
  link.target = "C:\\Program Files\\KR\\kr.exe";
  link.arguments = "/a, /b %PATH% \"x=y\"";
  link.workingDirectory = "C:\\Program Files\\KR";
  // Mixes real line breaks with a literal "%0A", which has to come back as those three characters
  // and not as a break.
  link.description = "line one\r\nline two\nthree\r%0A stays";
  link.iconLocation = "C:\\KR\\kr.ico";
  link.iconIndex = -3;
  link.showCommand = 7;
  link.hotkey = 0x0641;
  link.dataFlags = kLinkRunAsUser | 1;
  link.setProperty({std::string(kAppUserModelFormatId), kAppUserModelId, kVtLpwstr,
                    "Vendor.App,1\r\n=x"});
  link.setProperty(
      {std::string(kAppUserModelFormatId), kAppUserModelStartPinOption, kVtUi4, "1"});
  link.setProperty({"{odd,id%25\r\n}", 9, kVtLpwstr, "v"});  // a format id is escaped too
  std::string text = formatShellLink(link);
  // The break after "two" must be escaped; a raw one would split the value over two lines.
  EXPECT_EQ(std::string::npos, text.find("two\n"));
  EXPECT_EQ(link, parseShellLink(text));
}

TEST(ShortcutStoreTest, SettingAPropertyAgainReplacesIt) {
  ShellLink link;
  link.setProperty({std::string(kAppUserModelFormatId), kAppUserModelStartPinOption, kVtUi4, "1"});
  link.setProperty({std::string(kAppUserModelFormatId), kAppUserModelStartPinOption, kVtUi4, "2"});
  ASSERT_EQ(1u, link.properties.size());
  EXPECT_EQ("2", link.property(kAppUserModelFormatId, kAppUserModelStartPinOption)->value);
}

TEST(ShortcutStoreTest, TextsThatAreNoLinkFilesAreRefused) {
  // In order: no header twice, a line without "=", a bad number, an unknown escape, and a property
  // with two parts in place of four.
  for (const char* text : {"", "MZ\x90", "[ShellLink]\r\nTarget\r\n", "[ShellLink]\r\nIconIndex=x\r\n",
                           "[ShellLink]\r\nTarget=%zz\r\n", "[ShellLink]\r\nProperty={x},5\r\n"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseShellLink(text));
  }
}

TEST(ShortcutStoreTest, LinksAreFilesUnderTheMachineRoot) {
  platform::winpath::TempMachine machine;
  ShortcutStore store(machine.fs());
  ShellLink link;
  link.target = "C:\\KR\\kr.exe";
  store.write("C:\\KR\\KR.lnk", link);
  EXPECT_TRUE(machine.hostExists("drive_c/KR/KR.lnk"));
  // Another letter case in the path still finds the same file.
  EXPECT_EQ(link, store.read("C:\\KR\\kr.LNK"));
  EXPECT_FALSE(store.read("C:\\KR\\none.lnk"));
}

}  // namespace
}  // namespace setup
