/*
 * Seeds an in-memory registry from made-up OS facts and reads the values back through
 * RegistryHelpers, one view at a time. The tests cover a 64-bit machine, a second seeding after a
 * value was changed, and a 32-bit Windows 9x machine.
 */
#include "setup/system/registry_defaults.h"

#include <gtest/gtest.h>

#include "platform/machine/os_facts.h"
#include "platform/registry/registry.h"
#include "setup/system/registry_helpers.h"

namespace setup {
namespace {

using namespace platform::registry;

// Gives each test a fresh registry and facts. Facts not set here keep the defaults of OsFacts, and
// the first test depends on those describing a 64-bit NT machine.
class RegistryDefaults : public ::testing::Test {
 protected:
  RegistryDefaults() {
    facts.userName = "anna";
    facts.registeredOwner = "Anna Bianchi";
    facts.registeredOrganization = "Bar Sport";
  }
  /// A value as a program of the view sees it (KEY_WOW64_32KEY or _64KEY).
  std::string read(DWORD view, HKEY root, std::string_view key, std::string_view name) {
    // The mask is made for each read, so no view carries over to the next. Only the value is
    // returned, so a failed read looks like an empty text.
    RegistryViewMask mask;
    mask.set(view);
    return RegistryHelpers(*registry, mask).RegGetString(root, key, name).value;
  }
  platform::machine::OsFacts facts;
  std::unique_ptr<Registry> registry = memoryRegistry(Bitness{true, true});
};

TEST_F(RegistryDefaults, EachViewOfA64BitMachineGetsItsFolders) {
  EXPECT_LT(0, seedRegistryDefaults(*registry, facts));
  struct Case {
    DWORD view;
    HKEY root;
    const char* key;
    const char* name;
    const char* value;
  };
  const char* cv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  const char* nt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  // ProgramFilesDir and CommonFilesDir must differ between the views, while ProgramW6432Dir names
  // the 64-bit folder even in the 32-bit view.
  const Case cases[] = {
      {KEY_WOW64_32KEY, HKEY_LOCAL_MACHINE, cv, "ProgramFilesDir", "C:\\Program Files (x86)"},
      {KEY_WOW64_64KEY, HKEY_LOCAL_MACHINE, cv, "ProgramFilesDir", "C:\\Program Files"},
      {KEY_WOW64_32KEY, HKEY_LOCAL_MACHINE, cv, "CommonFilesDir",
       "C:\\Program Files (x86)\\Common Files"},
      {KEY_WOW64_64KEY, HKEY_LOCAL_MACHINE, cv, "CommonFilesDir", "C:\\Program Files\\Common Files"},
      {KEY_WOW64_64KEY, HKEY_LOCAL_MACHINE, cv, "ProgramFilesDir (x86)", "C:\\Program Files (x86)"},
      {KEY_WOW64_32KEY, HKEY_LOCAL_MACHINE, cv, "ProgramW6432Dir", "C:\\Program Files"},
      {KEY_WOW64_32KEY, HKEY_LOCAL_MACHINE, nt, "RegisteredOwner", "Anna Bianchi"},
      {KEY_WOW64_64KEY, HKEY_LOCAL_MACHINE, nt, "RegisteredOwner", "Anna Bianchi"},
      {KEY_WOW64_64KEY, HKEY_LOCAL_MACHINE, nt, "RegisteredOrganization", "Bar Sport"},
      {KEY_WOW64_32KEY, HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup",
       "BootDir", "C:\\"},
      {KEY_WOW64_32KEY, HKEY_CURRENT_USER,
       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "AppData",
       "C:\\Users\\anna\\AppData\\Roaming"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.view == KEY_WOW64_32KEY ? " (32)" : " (64)"));
    EXPECT_EQ(c.value, read(c.view, c.root, c.key, c.name));
  }
  // A mask of 0 adds no view flag, so the keys are looked up in the registry's default view.
  RegistryViewMask none;
  RegistryHelpers helpers(*registry, none);
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const char* key : {"\\Uninstall", "\\Run", "\\RunOnce"})
      EXPECT_TRUE(helpers.RegKeyExists(root, std::string(cv) + key)) << key;
  }
}

TEST_F(RegistryDefaults, SeedingAgainChangesNothing) {
  seedRegistryDefaults(*registry, facts);
  RegistryViewMask mask;
  mask.set(KEY_WOW64_64KEY);
  RegistryHelpers(*registry, mask)
      .RegPutString(HKEY_LOCAL_MACHINE, kWindowsNtCurrentVersionKey, "RegisteredOwner", "Carla");
  // With different facts, a second seeding that overwrote anything would show in the owner read
  // below; the count of 0 shows that no value was missing.
  facts.registeredOwner = "Someone Else";
  EXPECT_EQ(0, seedRegistryDefaults(*registry, facts));
  EXPECT_EQ("Carla",
            read(KEY_WOW64_64KEY, HKEY_LOCAL_MACHINE, kWindowsNtCurrentVersionKey, "RegisteredOwner"));
}

TEST_F(RegistryDefaults, A32BitWindows9xMachine) {
  facts.is64BitOs = false;
  facts.wow64 = false;
  facts.platformNt = false;
  // The fixture's registry was built for a 64-bit machine, so it has to be replaced along with the
  // facts.
  registry = memoryRegistry(Bitness{false, false});
  seedRegistryDefaults(*registry, facts);
  // Read without a view flag although the seeding used KEY_WOW64_64KEY: here both must reach the
  // same key.
  EXPECT_EQ("C:\\Program Files",
            read(0, HKEY_LOCAL_MACHINE, kWindowsCurrentVersionKey, "ProgramFilesDir"));
  // Without the NT platform the owner is under the plain Windows key.
  EXPECT_EQ("Anna Bianchi",
            read(0, HKEY_LOCAL_MACHINE, kWindowsCurrentVersionKey, "RegisteredOwner"));
  // An empty text here stands for a value that was not written.
  EXPECT_EQ("", read(0, HKEY_LOCAL_MACHINE, kWindowsCurrentVersionKey, "ProgramFilesDir (x86)"));
}

}  // namespace
}  // namespace setup
