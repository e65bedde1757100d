/*
 * Exercises keeping, putting back and discarding against a temporary machine's file system and a
 * registry held in memory. Each test keeps some state, changes it the way a run would, ends with
 * putBack or discard, and then looks at the files and keys directly. Paths starting with
 * "drive_c/" are the host's view of the same files that the code under test names with "C:\".
 */
#include "setup/statements/kept_registration.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/registry/registry.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"

namespace setup {
namespace {

using platform::registry::HKEY_LOCAL_MACHINE;

// The order of the members matters: they are built from top to bottom, `registry` needs `store`
// and `viewMask`, and `kept` holds references to the file system and to `registry`.
struct KeptBench {
  platform::winpath::TempMachine machine;
  std::unique_ptr<platform::registry::Registry> store =
      platform::registry::memoryRegistry(platform::registry::Bitness{true, true});
  RegistryViewMask viewMask;
  RegistryHelpers registry{*store, viewMask};
  KeptRegistration kept{machine.fs(), registry};

  std::string value(const std::string& key, const std::string& name) {
    auto read = registry.RegGetString(HKEY_LOCAL_MACHINE, key, name);
    // The marker tells a value that is missing from one that is there but empty.
    return read ? read.value : "<none>";
  }
};

TEST(KeptRegistrationTest, PutBackGivesBackWhatWasThereAndTakesWhatWasNot) {
  KeptBench k;
  k.machine.put("drive_c/Cache/setup.par", "old");
  k.machine.mkdir("drive_c/Tags");
  ASSERT_TRUE(k.registry.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\App", "Version", "1.0"));

  k.kept.keepFile("C:\\Cache\\setup.par");
  // Only C:\Tags exists at this point, so both "new" and "new\deep" are recorded as levels to take
  // away again.
  k.kept.keepFile("C:\\Tags\\new\\deep\\app.tag");
  k.kept.keepKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\App");
  k.kept.keepKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Maker\\Product");
  k.machine.fs().writeFile("C:\\Cache\\setup.par", "new");
  // Were this call to make a fresh copy, the kept content would become "new" and the check for
  // "old" below would fail.
  k.kept.keepFile("C:\\Cache\\setup.par");  // kept once: the first state stands
  k.machine.put("drive_c/Tags/new/deep/app.tag", "tag");
  k.registry.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\App", "Version", "2.0");
  k.registry.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\App", "Added", "x");
  k.registry.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Maker\\Product", "Name", "p");

  k.kept.putBack();
  EXPECT_EQ("old", k.machine.hostRead("drive_c/Cache/setup.par"));
  EXPECT_FALSE(k.machine.hostExists("drive_c/Cache/setup.par.kept"));
  EXPECT_FALSE(k.machine.hostExists("drive_c/Tags/new")) << "the levels the write made go";
  EXPECT_TRUE(k.machine.hostExists("drive_c/Tags"));
  EXPECT_EQ("1.0", k.value("SOFTWARE\\App", "Version"));
  EXPECT_EQ("<none>", k.value("SOFTWARE\\App", "Added"));
  // Checking the parent is enough: with SOFTWARE\Maker gone, its Product key is gone too.
  EXPECT_FALSE(k.registry.RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Maker"));
}

TEST(KeptRegistrationTest, DiscardKeepsTheRunsWritesAndDropsTheCopies) {
  KeptBench k;
  k.machine.put("drive_c/Cache/setup.par", "old");
  k.kept.keepFile("C:\\Cache\\setup.par");
  k.machine.fs().writeFile("C:\\Cache\\setup.par", "new");
  k.kept.discard();
  EXPECT_EQ("new", k.machine.hostRead("drive_c/Cache/setup.par"));
  EXPECT_FALSE(k.machine.hostExists("drive_c/Cache/setup.par.kept"));
  // After discard the list is empty, so this call must not touch the file.
  k.kept.putBack();
  EXPECT_EQ("new", k.machine.hostRead("drive_c/Cache/setup.par")) << "nothing is kept any more";
}

TEST(KeptRegistrationTest, AMadeKeyLevelThatHoldsSomethingElseStays) {
  KeptBench k;
  k.kept.keepKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Maker\\Product");
  k.registry.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Maker\\Product", "Name", "p");
  // The run adds a second key under the made level without keeping it. Putting back removes
  // Product, then finds Other below SOFTWARE\Maker and stops there.
  k.registry.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Maker\\Other", "Name", "o");
  k.kept.putBack();
  EXPECT_FALSE(k.registry.RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Maker\\Product"));
  EXPECT_EQ("o", k.value("SOFTWARE\\Maker\\Other", "Name"));
}

}  // namespace
}  // namespace setup
