/*
 * Checks the package and registry edits against a real .msi built in a temporary machine and a
 * registry held in memory. Each test sets up its state, calls LibmsiPackageEdits with the Windows
 * path, and reads the result back from the host file or the registry through separate helpers, not
 * through the edits. The cases cover the property queue, the new-instance order and its cache
 * copy, damaged packages, the summary fields, table texts and registry lists.
 */
#include "setup/engines/installer/msi_package_edits.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/installer/msi_test_package_test_util.h"
#include "setup/engines/system/system_helpers.h"
#include "setup/interpreter/instance_identity.h"

namespace setup {
namespace {

using platform::registry::HKEY;

class MsiPackageEditsTest : public ::testing::Test {
 protected:
  // The body runs after all members are made, so machine already has its root and package its
  // default content.
  MsiPackageEditsTest() { test::makeMsiTestPackage(host(), package); }
  // The host's name for the file that path names inside the machine; the suffix reaches the cache
  // copy beside it.
  std::string host(const std::string& suffix = "") const {
    return machine.root() + "/drive_c/KR/demo.msi" + suffix;
  }
  // The marker text lets a test tell a missing row from a property whose value is empty.
  std::string property(const std::string& name, const std::string& suffix = "") {
    for (const auto& row :
         test::readMsiRows(host(suffix), "SELECT `Property`, `Value` FROM `Property`", 2))
      if (row[0] == name) return row[1];
    return "<none>";
  }
  // Each row is name, id, attributes, all as text, so tests compare attributes with strings such
  // as "512".
  std::vector<std::vector<std::string>> components(const std::string& suffix = "") {
    return test::readMsiRows(
        host(suffix), "SELECT `Component`, `ComponentId`, `Attributes` FROM `Component`", 3, {3});
  }
  // A failed ASSERT here leaves only this helper, and the test goes on with its next line.
  void setText(HKEY root, const std::string& key, const std::string& name,
               const std::string& value) {
    HKEY k = 0;
    ASSERT_EQ(0, registry->RegCreateKeyExA(root, key, 0, 0xF003F, &k));
    registry->RegSetValueExA(k, name, platform::registry::REG_SZ,
                             reinterpret_cast<const platform::registry::BYTE*>(value.c_str()),
                             static_cast<platform::registry::DWORD>(value.size() + 1));
    registry->RegCloseKey(k);
  }
  std::string text(HKEY root, const std::string& key, const std::string& name) {
    HKEY k = 0;
    if (registry->RegOpenKeyExA(root, key, 0, 0x20019, &k) != 0) return "<no key>";
    // The buffer is zeroed and read as a C string, so the terminator stored with the value does
    // not show up in comparisons.
    char data[512] = {};
    platform::registry::DWORD size = sizeof data;
    std::string out =
        registry->RegQueryValueExA(k, name, nullptr,
                                   reinterpret_cast<platform::registry::BYTE*>(data), &size) == 0
            ? std::string(data)
            : "<none>";
    registry->RegCloseKey(k);
    return out;
  }

  platform::winpath::TempMachine machine;
  test::MsiTestPackage package;
  std::unique_ptr<platform::registry::Registry> registry = platform::registry::memoryRegistry();
  InstanceIdentity identity;
  // Declared after registry, machine and identity because it keeps references to them. Members are
  // made in this order and destroyed in reverse, so the references hold for its whole life. The
  // true selects expandable text for the source lists.
  LibmsiPackageEdits edits{*registry, machine.fs(), identity, true};
  const std::string path = "C:\\KR\\demo.msi";
};

TEST_F(MsiPackageEditsTest, QueuedPropertiesWrittenWithMarkersAndTokens) {
  edits.AddMsiProperty("COMPANY", "Bob's Shop");
  edits.AddMsiProperty("NOTE", "one\r\ntwo");
  edits.AddMsiProperty("ProductName", "Renamed");  // one the package has already
  // Would change the meaning of a statement if it were pasted into one. All four apostrophes must
  // come back as tokens, with the rest of the text unchanged.
  edits.AddMsiProperty("ODD", "x' OR '1'='1");
  edits.WritePackageProperties(path);
  EXPECT_EQ("Bob$QUOTE$s Shop", property("COMPANY"));
  EXPECT_EQ("one\r\ntwo", property("NOTE"));
  EXPECT_EQ("Renamed", property("ProductName"));
  EXPECT_EQ("x$QUOTE$ OR $QUOTE$1$QUOTE$=$QUOTE$1", property("ODD"));
  // No copy for the cache is made unless the identity is a new instance.
  EXPECT_EQ("", edits.EditedPackagePath());
  // The queue went with the write.
  edits.WritePackageProperties(path);
  EXPECT_EQ("Renamed", property("ProductName"));
}

TEST_F(MsiPackageEditsTest, NewInstanceRenewsIdentitiesOnce) {
  identity.productCode = "{99999999-2222-3333-4444-555555555555}";
  identity.revisionCode = "{BBBBBBBB-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
  identity.newInstance = true;
  edits.AddMsiProperty("A", "1");
  edits.WritePackageProperties(path);
  auto first = components();
  ASSERT_EQ(2u, first.size());
  EXPECT_NE(package.components[0].id, first[0][1]);
  // A GUID in registry form: 32 digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(38u, first[0][1].size());
  EXPECT_EQ("{99999999-2222-3333-4444-555555555555}", property("ProductCode"));
  EXPECT_EQ("{BBBBBBBB-BBBB-CCCC-DDDD-EEEEEEEEEEEE}",
            test::readMsiSummary(host(), LIBMSI_PROPERTY_UUID));
  EXPECT_EQ(path + ".cached", edits.EditedPackagePath());
  // A fresh entry makes the second call go through the whole write again, so the unchanged
  // component id below is due to componentsRenewed and not to an empty queue.
  edits.AddMsiProperty("B", "2");
  edits.WritePackageProperties(path);
  EXPECT_EQ(first[0][1], components()[0][1]);  // once only
}

TEST_F(MsiPackageEditsTest, TheNewInstancesPackageForTheCacheHoldsNoQueuedValue) {
  // The run's package gets the queued properties, a service's password
  // among them; the copy the installer cache keeps has the instance's
  // identity and none of them, not even in the texts the file still holds.
  identity.productCode = "{99999999-2222-3333-4444-555555555555}";
  identity.revisionCode = "{BBBBBBBB-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
  identity.newInstance = true;
  edits.AddMsiProperty("A0000ABCD", "TRUE");
  edits.AddMsiProperty("P0000ABCD_7", "s3cr3t-pa55word");
  edits.WritePackageProperties(path);
  EXPECT_EQ("s3cr3t-pa55word", property("P0000ABCD_7"));
  EXPECT_EQ("<none>", property("P0000ABCD_7", ".cached"));
  EXPECT_EQ("<none>", property("A0000ABCD", ".cached"));
  EXPECT_EQ("{99999999-2222-3333-4444-555555555555}", property("ProductCode", ".cached"));
  // Equal rows show that the component ids were renewed before the copy was taken.
  EXPECT_EQ(components(), components(".cached"));
  EXPECT_EQ("{BBBBBBBB-BBBB-CCCC-DDDD-EEEEEEEEEEEE}",
            test::readMsiSummary(host(".cached"), LIBMSI_PROPERTY_UUID));
  // Searches the raw bytes, because a table query would not show text that is left in the file but
  // no longer belongs to a row.
  EXPECT_EQ(std::string::npos, machine.hostRead("drive_c/KR/demo.msi.cached").find("pa55word"));
}

TEST_F(MsiPackageEditsTest, ADamagedPackageReadsAsNoneAndEndsNothing) {
  // One byte of the header (the mini sector size), and two bytes of the
  // tables: libmsi alone would read through a null pointer for either.
  const std::string valid = machine.hostRead("drive_c/KR/demo.msi");
  // Shows that the undamaged package is readable, so the empty results below come from the damage
  // alone.
  ASSERT_TRUE(readMsiPackageFacts(host()));
  const std::vector<std::vector<std::pair<std::size_t, char>>> damages = {
      {{0x20, '\x01'}}, {{0x0700, '\x00'}, {0x20ff, '\xBA'}}};
  for (const auto& damage : damages) {
    // Every round starts from the valid bytes, so the damages do not add up.
    std::string bytes = valid;
    // The remainder keeps the offset inside the file whatever size the test package has.
    for (const auto& [at, byte] : damage) bytes[at % bytes.size()] = byte;
    machine.put("drive_c/KR/demo.msi", bytes);
    EXPECT_EQ(std::nullopt, readMsiPackageFacts(host()));
    // On a sound package this call would rewrite the Template and the components, so identical
    // bytes afterwards show that nothing was written.
    edits.SetPackagePlatform(path, "x64");  // an edit leaves it as it is
    EXPECT_EQ(bytes, machine.hostRead("drive_c/KR/demo.msi"));
  }
}

TEST_F(MsiPackageEditsTest, PlatformAndNoElevation) {
  edits.SetPackagePlatform(path, "Win32");  // Intel already: components untouched
  EXPECT_EQ("Intel;1033", test::readMsiSummary(host(), LIBMSI_PROPERTY_TEMPLATE));
  // The second component starts with the 0x200 mark (512). It must survive a call that changes no
  // platform, as the x64 step below depends on it.
  EXPECT_EQ("512", components()[1][2]);
  edits.SetPackagePlatform(path, "x64");
  EXPECT_EQ("x64;1033", test::readMsiSummary(host(), LIBMSI_PROPERTY_TEMPLATE));
  auto rows = components();
  // The first component goes from 0 to 256, the second from 512 to 0.
  EXPECT_EQ("256", rows[0][2]);  // 64-bit
  EXPECT_EQ("0", rows[1][2]);    // kept its platform: both bits cleared
  edits.MarkPackageNoElevation(path);
  EXPECT_EQ("8", test::readMsiSummary(host(), LIBMSI_PROPERTY_SOURCE));
}

TEST_F(MsiPackageEditsTest, TemplateWithoutLanguages) {
  package.templ = "Intel";
  test::makeMsiTestPackage(host(), package);
  edits.SetPackagePlatform(path, "x64");
  // With no semicolon the old text also serves as the languages, which gives Intel after the new
  // platform.
  EXPECT_EQ("x64;Intel", test::readMsiSummary(host(), LIBMSI_PROPERTY_TEMPLATE));
}

TEST_F(MsiPackageEditsTest, ShortcutAndProgIdTextsKeepQuotes) {
  // Unlike queued properties, these texts keep their apostrophes as they are, with no $QUOTE$
  // token.
  edits.SetShortcutTexts(path, {"ProgramMenuDir", "Bob's App", "It's the app"});
  // Old and new ProgId are the same, so only the description changes.
  edits.SetProgIdTexts(path, {"Demo.Doc", "Demo.Doc", "Bob's document"});
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"Bob's App", "It's the app"}}),
            test::readMsiRows(host(), "SELECT `Name`, `Description` FROM `Shortcut`", 2));
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"Demo.Doc", "Bob's document"}}),
            test::readMsiRows(host(), "SELECT `ProgId`, `Description` FROM `ProgId`", 2));
}

TEST_F(MsiPackageEditsTest, SourceListsAndTempPackages) {
  std::string code = package.productCode;
  std::string base =
      "SOFTWARE\\Microsoft\\Installer\\Products\\" + PackGuidForMsi(code) + "\\SourceList\\";
  auto hkcu = platform::registry::HKEY_CURRENT_USER;
  // Only the current user's keys are set up, so the pass over the classes root finds nothing to
  // open.
  setText(hkcu, base, "LastUsedSource", "n;1;D:\\Old\\");
  setText(hkcu, base + "Media\\", "MediaPackage", "\\Old\\");
  setText(hkcu, base + "Net\\", "1", "D:\\Old\\");
  // Leaves a gap at 2, so the new entries must follow the highest number as 4 and 5 and not the
  // count of entries.
  setText(hkcu, base + "Net\\", "3", "D:\\Older\\");
  edits.RegisterSourceLists(code, "C:\\Setup\\", "C:\\Setup\\data\\", "\\Setup\\");
  EXPECT_EQ("n;1;C:\\Setup\\", text(hkcu, base, "LastUsedSource"));
  EXPECT_EQ("\\Setup\\", text(hkcu, base + "Media\\", "MediaPackage"));
  EXPECT_EQ("C:\\Setup\\", text(hkcu, base + "Net\\", "4"));
  EXPECT_EQ("C:\\Setup\\data\\", text(hkcu, base + "Net\\", "5"));
  EXPECT_EQ("D:\\Older\\", text(hkcu, base + "Net\\", "3"));

  std::string temp = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\TempPackages";
  auto hklm = platform::registry::HKEY_LOCAL_MACHINE;
  setText(hklm, temp, "C:\\Temp\\" + code + ".msi", "1");
  setText(hklm, temp, "C:\\Temp\\other.msi", "1");
  // Lacks the opening brace. The search uses the code with both braces, so this name must stay.
  setText(hklm, temp, "C:\\Temp\\x" + code.substr(1), "1");  // without its brace
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Passed in lower case while the stored name has the package's own spelling, so the match relies
  // on the code being put into upper case.
  edits.ClearTempPackages(lower);
  EXPECT_EQ("<none>", text(hklm, temp, "C:\\Temp\\" + code + ".msi"));
  EXPECT_EQ("1", text(hklm, temp, "C:\\Temp\\other.msi"));
  EXPECT_EQ("1", text(hklm, temp, "C:\\Temp\\x" + code.substr(1)));
}

}  // namespace
}  // namespace setup
