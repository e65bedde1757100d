/*
 * Checks command-line parsing on its own, then drives a LocalWindowsInstaller against a temporary
 * machine, an in-memory registry and a generated package. The fixture's callbacks collect log
 * lines and handler messages for comparison, and product state is asked back through the
 * installer. Steps within one test build on the records left by earlier ones.
 */
#include "setup/engines/installer/local_windows_installer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/registry/registry.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/installer/msi_test_package_test_util.h"

namespace setup {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A trailing blank adds no pair, a quoted empty value still makes one, and a word without an
// equals sign is dropped. In the third line each doubled quote yields one quote, and the backslash
// before the closing quote is an ordinary character, so the value ends there and B=2 is still
// found.
TEST(ParseMsiCommandLine, Cases) {
  struct Case {
    const char* line;
    Pairs pairs;
  };
  const Case cases[] = {
      {"ADDLOCAL=ALL ALLUSERS=1 ", {{"ADDLOCAL", "ALL"}, {"ALLUSERS", "1"}}},
      {"allusers=\"\" REBOOT=R", {{"ALLUSERS", ""}, {"REBOOT", "R"}}},
      {"A=\"C:\\My \"\"Setup\"\"\\\" B=2", {{"A", "C:\\My \"Setup\"\\"}, {"B", "2"}}},
      {"  word X=1", {{"X", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.pairs, parseMsiCommandLine(c.line));
  }
}

class LocalWindowsInstallerTest : public ::testing::Test {
 protected:
  LocalWindowsInstallerTest() {
    test::makeMsiTestPackage(machine.root() + "/drive_c/KR/demo.msi", package);
    installer.MsiEnableLog(0x3FDF, "C:\\log.txt", 3);
    installer.MsiSetExternalUI(
        [this](std::uint32_t type, const std::string& text) {
          // Recorded before the answer is chosen, so a cancelled message is listed too. The top
          // byte is the kind: 0x0A000000 gives "10:".
          seen.push_back(std::to_string(type >> 24) + ":" + text);
          return (type & 0xFF000000u) == cancelKind ? 2 : 1;
        },
        0x7FDF);
  }
  platform::winpath::TempMachine machine;
  test::MsiTestPackage package;
  std::unique_ptr<platform::registry::Registry> registry = platform::registry::memoryRegistry();
  std::vector<std::string> log;
  // Declared after the machine, registry and log it refers to, so it is built after them and
  // destroyed before them.
  LocalWindowsInstaller installer{
      *registry, machine.fs(),
      [this](const std::string&, std::string_view line) { log.emplace_back(line); }};
  std::vector<std::string> seen;
  // Matches only a top byte of 0xFF, so the messages expected here are answered with 1 until a
  // test changes it.
  std::uint32_t cancelKind = 0xFF000000u;
};

TEST_F(LocalWindowsInstallerTest, InstallsRecordsAndRemoves) {
  const std::string code = package.productCode;
  EXPECT_EQ(kInstallStateUnknown, installer.MsiQueryProductState(code));
  EXPECT_EQ(kMsiSuccess, installer.MsiInstallProduct(
                             "C:\\KR\\demo.msi", "ADDLOCAL=ALL ALLUSERS=1 DBPASSWORD=hunter2 "));
  EXPECT_EQ(kInstallStateDefault, installer.MsiQueryProductState(code));
  EXPECT_TRUE(installer.SamePackageCode(code, "{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}"));
  // The total of 5000 announced first is the sum of the two file steps, 4000 and 1000, each sent
  // after its file's name.
  EXPECT_EQ(
      (std::vector<std::string>{"12:", "10:1: 0 2: 5000 3: 0 4: 1 ",
                                "8:Action 00:00:00: InstallFiles. Copying new files", "9:app.exe",
                                "10:1: 2 2: 4000 ", "9:readme.txt", "10:1: 2 2: 1000 ", "13:"}),
      seen);
  for (const std::string& line : log) EXPECT_EQ(std::string::npos, line.find("hunter2"));
  // Gives the product a source list, so the removal below has to cope with one.
  EXPECT_EQ(kMsiSuccess, installer.MsiSourceListAddSource(code, "", "D:\\More\\"));

  EXPECT_EQ(kMsiSuccess,
            installer.MsiInstallProduct("C:\\KR\\demo.msi", "REMOVE=ALL ALLUSERS=1 REMOVE=ALL "));
  EXPECT_EQ(kInstallStateUnknown, installer.MsiQueryProductState(code));
  EXPECT_EQ(kMsiUnknownProduct, installer.MsiInstallProduct("C:\\KR\\demo.msi", "REMOVE=ALL "));
}

TEST_F(LocalWindowsInstallerTest, AnAdvertisementPublishesWithoutInstalling) {
  const std::string code = package.productCode;
  EXPECT_EQ(kMsiSuccess, installer.MsiInstallProduct("C:\\KR\\demo.msi", "ADVERTISE=ALL "));
  EXPECT_EQ(kInstallStateAdvertised, installer.MsiQueryProductState(code));
  EXPECT_EQ((std::vector<std::string>{
                "12:", "10:1: 0 2: 0 3: 0 4: 1 ",
                "8:Action 00:00:00: PublishProduct. Publishing product information", "13:"}),
            seen)
      << "no file is copied";
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(),
                                 "Product: Demo -- Advertisement completed successfully."));
  // An empty ADVERTISE is no advertisement: the full install that follows.
  EXPECT_EQ(kMsiSuccess,
            installer.MsiInstallProduct("C:\\KR\\demo.msi", "ADDLOCAL=ALL ADVERTISE=\"\" "));
  EXPECT_EQ(kInstallStateDefault, installer.MsiQueryProductState(code));
}

TEST_F(LocalWindowsInstallerTest, BusyCancelledAndBadPackage) {
  platform::registry::HKEY k = 0;
  ASSERT_EQ(0, registry->RegCreateKeyExA(
                   platform::registry::HKEY_LOCAL_MACHINE,
                   "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\InProgress", 0,
                   0xF003F, &k));
  // Closing the handle leaves the key in place, and its existence alone makes the installer busy.
  registry->RegCloseKey(k);
  EXPECT_EQ(kMsiInstallBusy, installer.MsiInstallProduct("C:\\KR\\demo.msi", "ADDLOCAL=ALL "));
  registry->RegDeleteKeyA(platform::registry::HKEY_LOCAL_MACHINE,
                          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\InProgress");
  // The handler now cancels at the first file name, and the interrupted run must leave no product
  // recorded.
  cancelKind = kMsiActionData;
  EXPECT_EQ(kMsiUserExit, installer.MsiInstallProduct("C:\\KR\\demo.msi", "ADDLOCAL=ALL "));
  EXPECT_EQ(kInstallStateUnknown, installer.MsiQueryProductState(package.productCode));
  // These 13 bytes are shorter than the 512-byte header that the check in msi_database.cpp reads.
  machine.put("drive_c/KR/broken.msi", "not a package");
  EXPECT_EQ(kMsiBadPackage, installer.MsiInstallProduct("C:\\KR\\broken.msi", "ADDLOCAL=ALL "));
}

}  // namespace
}  // namespace setup
