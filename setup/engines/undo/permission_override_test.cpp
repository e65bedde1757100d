/*
 * Checks how NativePermissionOverride takes a file or registry key over and later puts its
 * security back. A save hands out a record, and a restore writes that record to the original and,
 * when a second path is given, to a new copy. Script variables of the shared EngineMachine switch
 * the behaviour, so each test sets them before it saves. The first three tests run on an in-memory
 * provider with a call log, the last one on real file modes and a registry key.
 */
#include "setup/engines/undo/permission_override.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "platform/winpath/faulty_file_system.h"
#include "setup/engines/system/engines_test_util.h"

namespace setup {
namespace {

namespace reg = platform::registry;

/// Objects by name with their descriptors; reads of `refused` give 5.
class FakeSecurityProvider : public SecurityProvider {
 public:
  std::uint32_t readFile(std::string_view path, ObjectSecurity& out) override {
    return read(std::string(path), out);
  }
  std::uint32_t takeOverFile(std::string_view path, bool prepareCopy) override {
    // The word in front tells in the log whether the caller asked for a copy to be prepared or for
    // a plain takeover.
    calls.push_back(std::string(prepareCopy ? "prepare " : "take ") + std::string(path));
    objects[std::string(path)] = "me";
    return 0;
  }
  std::uint32_t writeFile(std::string_view path, const ObjectSecurity& s) override {
    calls.push_back("write " + std::string(path) + "=" + s.descriptor);
    objects[std::string(path)] = s.descriptor;
    return 0;
  }
  std::uint32_t readKey(reg::HKEY, std::string_view key, reg::REGSAM flags,
                        ObjectSecurity& out) override {
    // Noted before the lookup, so even a failing read leaves its flags here; takeovers and writes
    // don't record theirs.
    lastFlags = flags;
    return read(std::string(key), out);
  }
  std::uint32_t takeOverKey(reg::HKEY, std::string_view key, reg::REGSAM) override {
    return takeOverFile(key, false);
  }
  std::uint32_t writeKey(reg::HKEY, std::string_view key, reg::REGSAM,
                         const ObjectSecurity& s) override {
    return writeFile(key, s);
  }
  std::uint32_t read(const std::string& name, ObjectSecurity& out) {
    // Tested before the lookup, so a refused name gives 5 whether or not it exists, and goes on
    // doing so after a takeover. An unknown name gives 2.
    if (refused.count(name)) return 5;
    auto it = objects.find(name);
    if (it == objects.end()) return 2;
    out.descriptor = it->second;
    return 0;
  }
  // Files and keys share this one map, and the root of a key is ignored.
  std::map<std::string, std::string> objects;
  std::set<std::string> refused;
  std::vector<std::string> calls;
  reg::REGSAM lastFlags = 0;
};

class PermissionOverrideTest : public ::testing::Test {
 protected:
  void set(std::string_view name, std::string_view value) {
    m.globals.variables.SetVariable(name, value, "test");
  }
  EngineMachine m;
  FakeSecurityProvider provider;
  std::vector<std::string> traced;
  // Declared last because it is built from the members above and its callback appends to `traced`;
  // they must exist before it and outlive it.
  NativePermissionOverride override_{
      provider, m.globals.variables,
      m.wow64,  true,
      true,     [this](std::string_view l) { traced.emplace_back(l); }};
};

TEST_F(PermissionOverrideTest, OnlyWhenTheVariableSaysTrue) {
  provider.objects["C:\\f"] = "theirs";
  for (const char* value : {"", "FALSE", "yes"}) {
    set("NATIVE_OVERRIDE_PERMISSIONS", value);
    EXPECT_EQ(nullptr, override_.SavePermissions("C:\\f", false)) << value;
    EXPECT_FALSE(override_.overrides()) << value;
  }
  // Reads are not logged, so this shows that nothing was taken over or written.
  EXPECT_TRUE(provider.calls.empty());
  set("NATIVE_OVERRIDE_PERMISSIONS", "true");
  EXPECT_TRUE(override_.overrides());
  auto saved = override_.SavePermissions("C:\\f", false);
  ASSERT_NE(nullptr, saved);
  EXPECT_EQ("me", provider.objects["C:\\f"]);
  // The copy starts with a descriptor of its own, so that the overwrite can be seen.
  provider.objects["C:\\copy"] = "new";
  EXPECT_TRUE(override_.RestorePermissions(*saved, "C:\\copy"));
  EXPECT_EQ("theirs", provider.objects["C:\\f"]);
  EXPECT_EQ("theirs", provider.objects["C:\\copy"]) << "the new copy gets the saved security";
  // The order counts: the original is written back first, then the copy is prepared, and only then
  // does it get the descriptor.
  EXPECT_EQ((std::vector<std::string>{"take C:\\f", "write C:\\f=theirs", "prepare C:\\copy",
                                      "write C:\\copy=theirs"}),
            provider.calls);

  // The variable is still "true" here, so the null result comes from the two false flags alone.
  NativePermissionOverride nine{provider, m.globals.variables, m.wow64, false, false, {}};
  EXPECT_EQ(nullptr, nine.SavePermissions("C:\\f", false)) << "outside the NT family";
  EXPECT_FALSE(nine.overrides());
}

TEST_F(PermissionOverrideTest, AnUnreadableOwnerIsTakenOverButNeverRestored) {
  set("NATIVE_OVERRIDE_PERMISSIONS", "TRUE");
  provider.objects["C:\\locked"] = "secret";
  provider.refused.insert("C:\\locked");
  auto saved = override_.SavePermissions("C:\\locked", false);
  ASSERT_NE(nullptr, saved) << "access denied on the read: the override still goes ahead";
  EXPECT_FALSE(override_.RestorePermissions(*saved, ""));
  EXPECT_EQ("me", provider.objects["C:\\locked"]) << "no empty list is put back";
  ASSERT_EQ(1u, traced.size());
  EXPECT_NE(std::string::npos, traced[0].find("not restored"));

  set("NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS", "TRUE");
  // The first half left "me" here; without the reset the check for an untouched object would prove
  // nothing.
  provider.objects["C:\\locked"] = "secret";
  EXPECT_EQ(nullptr, override_.SavePermissions("C:\\locked", false));
  EXPECT_EQ("secret", provider.objects["C:\\locked"]) << "left untouched";
  EXPECT_EQ(5u, override_.lastError());
  // The name is not in the map, so the read gives 2 instead of 5.
  EXPECT_EQ(nullptr, override_.SavePermissions("C:\\missing", false)) << "other read errors";
}

TEST_F(PermissionOverrideTest, RegistryKeysInTheViewOfThePlatform) {
  set("NATIVE_OVERRIDE_PERMISSIONS", "TRUE");
  provider.objects["SOFTWARE\\K"] = "keyowner";
  m.wow64.setPlatform("x64");
  auto saved =
      override_.SaveRegistryPermissions(static_cast<reg::HKEY>(0x80000002u), "SOFTWARE\\K");
  ASSERT_NE(nullptr, saved);
  // Compared for equality, so the read must pass the view flag and nothing else.
  EXPECT_EQ(reg::KEY_WOW64_64KEY, provider.lastFlags);
  EXPECT_TRUE(override_.RestorePermissions(*saved, ""));
  EXPECT_EQ("keyowner", provider.objects["SOFTWARE\\K"]);
  m.wow64.setPlatform("Win32");
  // The record is dropped; the call is made only for the flags of its read.
  override_.SaveRegistryPermissions(static_cast<reg::HKEY>(0x80000002u), "SOFTWARE\\K");
  EXPECT_EQ(reg::KEY_WOW64_32KEY, provider.lastFlags);
}

TEST_F(PermissionOverrideTest, TheHostProviderOnARealFileAndKey) {
  set("NATIVE_OVERRIDE_PERMISSIONS", "TRUE");
  m.machine.put("drive_c/App/ro.txt", "x");
  const std::string host = m.machine.root() + "/drive_c/App/ro.txt";
  ::chmod(host.c_str(), 0444);
  m.machine.put("drive_c/App/new.txt", "y");
  // Passes through to the machine's file system until failPath names a path further down.
  platform::winpath::FaultyFileSystem faulty(m.fs());
  HostSecurityProvider host_provider(faulty, *m.registry, "Me");
  NativePermissionOverride real{host_provider, m.globals.variables, m.wow64, true, true, {}};
  auto saved = real.SavePermissions("C:\\App\\ro.txt", false);
  ASSERT_NE(nullptr, saved);
  struct stat st {};
  ::stat(host.c_str(), &st);
  // Only the owner's digit changes, from 4 to 7; group and others keep 4.
  EXPECT_EQ(0744u, st.st_mode & 0777) << "the owner may write now";
  EXPECT_TRUE(real.RestorePermissions(*saved, "C:\\App\\new.txt"));
  ::stat(host.c_str(), &st);
  EXPECT_EQ(0444u, st.st_mode & 0777);
  ::stat((m.machine.root() + "/drive_c/App/new.txt").c_str(), &st);
  EXPECT_EQ(0444u, st.st_mode & 0777) << "the copy gets the saved mode";

  // Access denied from the file layer: no record, nothing changed.
  faulty.failPath("C:\\App\\new.txt", 5);
  EXPECT_EQ(nullptr, real.SavePermissions("C:\\App\\new.txt", false));
  EXPECT_EQ(5u, real.lastError());

  // A key of the stand-in: its descriptor taken over and put back.
  const auto hklm = static_cast<reg::HKEY>(0x80000002u);
  // Writing a value creates the key, so that there is something to hold a descriptor.
  m.registryHelpers.RegPutString(hklm, "SOFTWARE\\K", "v", "1");
  ObjectSecurity before{"O:Admins"};
  ASSERT_EQ(0u, host_provider.writeKey(hklm, "SOFTWARE\\K", reg::KEY_WOW64_32KEY, before));
  auto key = real.SaveRegistryPermissions(hklm, "SOFTWARE\\K");
  ASSERT_NE(nullptr, key);
  ObjectSecurity now;
  host_provider.readKey(hklm, "SOFTWARE\\K", reg::KEY_WOW64_32KEY, now);
  // The owner and the single full-access entry both carry the name "Me" given to the provider's
  // constructor.
  EXPECT_EQ("O:Me;D:(A;;GA;;;Me)", now.descriptor);
  EXPECT_TRUE(real.RestorePermissions(*key, ""));
  host_provider.readKey(hklm, "SOFTWARE\\K", reg::KEY_WOW64_32KEY, now);
  EXPECT_EQ("O:Admins", now.descriptor);
}

}  // namespace
}  // namespace setup
