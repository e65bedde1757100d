/*
 * Checks the WOW64 switches, the redirecting file system, the PE header test and the 64-bit key
 * deletion, with made-up OS facts, a temporary machine and a registry in memory. Wow64 objects
 * write into a RegistryViewMask that the tests read back, while redirection is read through
 * fsRedirectionDisabled(). That redirection state belongs to the thread and outlives a Wow64
 * object, so tests that change it first create a RedirectionGuard.
 */
#include "setup/system/wow64.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/registry/registry.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/system/registry_helpers.h"

namespace setup {
namespace {

using namespace platform::registry;
using platform::machine::OsFacts;

// The default version 10.0 is late enough for the native processor query; only a case about older
// systems passes another.
OsFacts machine(bool is64, bool wow64, std::uint32_t major = 10, std::uint32_t minor = 0) {
  OsFacts facts;
  facts.is64BitOs = is64;
  facts.wow64 = wow64;
  facts.majorVersion = major;
  facts.minorVersion = minor;
  return facts;
}

/// Leaves the calling thread's redirection as it found it.
struct RedirectionGuard {
  // Taken when the guard is created, so the guard has to come before the first switch in a test.
  FsRedirectionValue saved = fsRedirectionDisabled();
  ~RedirectionGuard() { Wow64RevertWow64FsRedirection(saved); }
};

TEST(Wow64, RegistryViewByMachineAndPlatform) {
  struct Case {
    const char* name;
    OsFacts facts;
    const char* platform;
    DWORD applied;
    DWORD use32;
  };
  // `applied` is the mask for the script's platform and `use32` the mask after going back. Off
  // WOW64 both are 0 even for "x64", and "win32" in lower case counts as 64-bit because the
  // comparison is exact.
  const Case cases[] = {
      {"32-bit Windows", machine(false, false), "x64", 0, 0},
      {"WOW64 Win32", machine(true, true), "Win32", KEY_WOW64_32KEY, KEY_WOW64_32KEY},
      {"WOW64 x64", machine(true, true), "x64", KEY_WOW64_64KEY, KEY_WOW64_32KEY},
      {"WOW64 ia64", machine(true, true), "ia64", KEY_WOW64_64KEY, KEY_WOW64_32KEY},
      {"WOW64 lower-case win32", machine(true, true), "win32", KEY_WOW64_64KEY, KEY_WOW64_32KEY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryViewMask mask;
    Wow64 wow(c.facts, mask);
    EXPECT_EQ("Win32", wow.platform());
    wow.setPlatform(c.platform);
    wow.ApplyRegistryView();
    EXPECT_EQ(c.applied, mask.get());
    wow.Use32BitRegistryView();
    EXPECT_EQ(c.use32, mask.get());
  }
}

// There is one mark and no depth count: after two unforced switch-offs, the first unforced
// switch-on already brings redirection back and the second finds no mark.
TEST(Wow64, UnforcedSwitchesNestAndForcedOnesAlwaysAct) {
  RedirectionGuard guard;
  RegistryViewMask mask;
  Wow64 wow(machine(true, true), mask);
  wow.setPlatform("x64");
  wow.DisableFsRedirection(false);
  wow.DisableFsRedirection(false);  // nested: nothing
  EXPECT_TRUE(fsRedirectionDisabled());
  wow.RevertFsRedirection(false);
  EXPECT_FALSE(fsRedirectionDisabled());  // the first switch-on acts
  EXPECT_FALSE(wow.redirectionMarked());
  wow.RevertFsRedirection(false);  // unmatched: nothing
  EXPECT_FALSE(fsRedirectionDisabled());

  wow.DisableFsRedirection(false);
  wow.RevertFsRedirection(true);  // forced: on, though the mark stays
  EXPECT_FALSE(fsRedirectionDisabled());
  EXPECT_TRUE(wow.redirectionMarked());
  // Forced calls leave the mark alone, so it is still set from the unforced call above. The test
  // ends with redirection off, and the guard puts it back.
  wow.DisableFsRedirection(true);
  EXPECT_TRUE(fsRedirectionDisabled());
  EXPECT_TRUE(wow.redirectionMarked());
}

TEST(Wow64, RedirectionIsLeftAloneOffWow64AndForWin32) {
  RedirectionGuard guard;
  // Each pair fails a different half of acts(): the first is not under WOW64 though its platform
  // is "x64", the second is under WOW64 but has the platform "Win32".
  for (const auto& [facts, platform] :
       {std::pair{machine(false, false), "x64"}, std::pair{machine(true, true), "Win32"}}) {
    RegistryViewMask mask;
    Wow64 wow(facts, mask);
    wow.setPlatform(platform);
    wow.DisableFsRedirection(true);
    wow.DisableFsRedirection(false);
    EXPECT_FALSE(fsRedirectionDisabled());
    EXPECT_FALSE(wow.redirectionMarked());
  }
}

TEST(Wow64, ScriptPlatformIsSwitchedForTheGuardsLifeAlsoAfterAFailure) {
  RedirectionGuard guard;
  RegistryViewMask mask;
  Wow64 wow(machine(true, true), mask);
  wow.setPlatform("x64");
  // Sets the standing 32-bit view first, so that the check after the failure can tell a restored
  // mask from one never set.
  wow.Use32BitRegistryView();
  try {
    ScopedScriptPlatform platform(wow, true);
    EXPECT_TRUE(fsRedirectionDisabled());
    EXPECT_EQ(KEY_WOW64_64KEY, mask.get());
    // Unwinding destroys the guard before the handler is entered, so the checks after the try
    // block see the restored state.
    throw std::runtime_error("the statement failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(fsRedirectionDisabled());
  EXPECT_EQ(KEY_WOW64_32KEY, mask.get());
  {
    ScopedScriptPlatform platform(wow, false);  // redirection only
    EXPECT_TRUE(fsRedirectionDisabled());
    EXPECT_EQ(KEY_WOW64_32KEY, mask.get());
  }
  EXPECT_FALSE(wow.redirectionMarked());
}

TEST(Wow64, RedirectionBelongsToTheCallingThread) {
  RedirectionGuard guard;
  RegistryViewMask mask;
  Wow64 wow(machine(true, true), mask);
  wow.setPlatform("x64");
  bool workerOff = false;
  bool workerSawMainOff = true;
  // The new thread must start with redirection on and switch only its own state. Joining it before
  // the checks makes reading the two flags free of races.
  std::thread([&] {
    workerSawMainOff = fsRedirectionDisabled();
    wow.DisableFsRedirection(true);
    workerOff = fsRedirectionDisabled();
    wow.RevertFsRedirection(true);
  }).join();
  EXPECT_FALSE(workerSawMainOff);
  EXPECT_TRUE(workerOff);
  EXPECT_FALSE(fsRedirectionDisabled());
}

TEST(Wow64, SystemFolderRedirection) {
  platform::winpath::TempMachine m;
  // The flag says whether paths are redirected at all: `native` must return every path in the
  // table unchanged, even Sysnative.
  RedirectingFileSystem wow64(m.fs(), true);
  RedirectingFileSystem native(m.fs(), false);
  struct Case {
    const char* path;
    const char* reached;
  };
  // Folder names match as whole components and without regard to case. drivers\etc and spool stay
  // in System32, but "driversX" is redirected, and "System32x" is not the system folder at all.
  // Sysnative is the way from the redirected side to the real System32.
  const Case cases[] = {
      {"C:\\Windows\\System32\\regsvr32.exe", "C:\\Windows\\SysWOW64\\regsvr32.exe"},
      {"c:\\windows\\system32", "C:\\Windows\\SysWOW64"},
      {"C:\\Windows\\System32\\drivers\\etc\\hosts", "C:\\Windows\\System32\\drivers\\etc\\hosts"},
      {"C:\\Windows\\System32\\spool\\x", "C:\\Windows\\System32\\spool\\x"},
      {"C:\\Windows\\System32\\driversX\\y", "C:\\Windows\\SysWOW64\\driversX\\y"},
      {"C:\\Windows\\Sysnative\\cmd.exe", "C:\\Windows\\System32\\cmd.exe"},
      {"C:\\Windows\\System32x\\a", "C:\\Windows\\System32x\\a"},
      {"C:\\KR\\a.txt", "C:\\KR\\a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.reached, wow64.redirect(c.path));
    EXPECT_EQ(c.path, native.redirect(c.path));
  }
  RedirectionGuard guard;
  FsRedirectionValue old;
  Wow64DisableWow64FsRedirection(old);
  EXPECT_EQ("C:\\Windows\\System32\\a.dll", wow64.redirect("C:\\Windows\\System32\\a.dll"));
  // Redirection has to be on again before the writes below, or kiv.dll would land in System32
  // instead of SysWOW64.
  Wow64RevertWow64FsRedirection(old);

  wow64.createFolders("C:\\Windows\\System32");
  wow64.writeFile("C:\\Windows\\System32\\kiv.dll", "32-bit");
  EXPECT_EQ("32-bit", m.hostRead("drive_c/Windows/SysWOW64/kiv.dll"));
  EXPECT_EQ(1u, wow64.findFiles("C:\\Windows\\System32\\*.dll").size());
  // The unredirected view looks into the real System32, where nothing was written.
  EXPECT_EQ(0u, native.findFiles("C:\\Windows\\System32\\*.dll").size());
}

// A walk that may meet the system folder is redirected as paths are; one
// anywhere else goes by the host's descriptors.
TEST(Wow64, AFolderWalkIsRedirectedAsItsPathsAre) {
  platform::winpath::TempMachine m;
  // One differently named file on each side, so the name found tells which folder was really
  // opened.
  m.put("drive_c/Windows/System32/only64.dll", "64");
  m.put("drive_c/Windows/SysWOW64/only32.dll", "32");
  m.put("drive_c/App/a.txt", "a");
  RedirectingFileSystem wow64(m.fs(), true);
  auto names = [](platform::winpath::OpenFolder& folder) {
    std::vector<std::string> found;
    for (const auto& entry : folder.findFiles("*")) found.push_back(entry.name);
    return found;
  };
  EXPECT_EQ(std::vector<std::string>{"only32.dll"},
            names(*wow64.openFolder("C:\\Windows\\System32")));
  std::unique_ptr<platform::winpath::OpenFolder> windows = wow64.openFolder("C:\\Windows");
  // The entry is listed as System32, yet opening it from its parent must lead to SysWOW64, just as
  // opening the full path does.
  for (const auto& entry : windows->findFiles("System32"))
    EXPECT_EQ(std::vector<std::string>{"only32.dll"}, names(*windows->openSubfolder(entry)));
  wow64.openFolder("C:\\App")->deleteNamedFile("a.txt");
  EXPECT_FALSE(m.hostExists("drive_c/App/a.txt"));

  RedirectionGuard guard;
  FsRedirectionValue old;
  // Not reverted in the test itself; the guard above does that when it ends.
  Wow64DisableWow64FsRedirection(old);
  EXPECT_EQ(std::vector<std::string>{"only64.dll"},
            names(*wow64.openFolder("C:\\Windows\\System32")));
}

TEST(Wow64, MachineQueries) {
  RegistryViewMask mask;
  EXPECT_EQ("C:\\Windows\\SysWOW64", Wow64(machine(true, true), mask).GetSystemWow64Folder());
  EXPECT_EQ("", Wow64(machine(false, false), mask).GetSystemWow64Folder());
  EXPECT_EQ("AMD64", Wow64(machine(true, true), mask).GetNativeArchitectureText());
  EXPECT_EQ("X86", Wow64(machine(false, false), mask).GetNativeArchitectureText());
  EXPECT_EQ("X86", Wow64(machine(false, false, 5, 0), mask).GetNativeArchitectureText());
  EXPECT_TRUE(Wow64(machine(true, true), mask).IsWow64());
  // A 64-bit Windows alone is not enough: the process must also run under WOW64.
  EXPECT_FALSE(Wow64(machine(true, false), mask).IsWow64());

  // "Software\Vendor\Version" has its last backslash at index 15, so the answer is 16; a lone
  // backslash gives 1.
  for (const auto& [text, position] :
       {std::pair{"Software\\Vendor\\Version", 16}, {"NoSlash", 0}, {"\\", 1}, {"", 0}})
    EXPECT_EQ(position, LastCharPosition('\\', text)) << text;
}

/// A PE image's first bytes: the DOS header pointing at a PE header for
/// `machine`.
std::string peImage(std::uint16_t machineField, std::uint32_t headerAt = 0x80,
                    std::size_t peBytes = 248, const char* signature = "PE") {
  // Zero-filled, so the two bytes after the signature are already right. By default the image has
  // 0x80 + 248 = 376 bytes, just enough for a full set of headers.
  std::string image(headerAt + peBytes, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  // Stores the header position at byte 60, lowest byte first: 0x80 becomes 80 00 00 00.
  for (int i = 0; i < 4; ++i) image[60 + i] = static_cast<char>((headerAt >> (8 * i)) & 0xFF);
  if (headerAt + 6 <= image.size()) {
    image.replace(headerAt, 2, signature);
    image[headerAt + 4] = static_cast<char>(machineField & 0xFF);
    image[headerAt + 5] = static_cast<char>(machineField >> 8);
  }
  return image;
}

TEST(Wow64, ImageBitness) {
  platform::winpath::TempMachine m;
  struct Case {
    const char* name;
    std::string bytes;
    bool is64;
  };
  // Any machine other than 0x014C counts as 64-bit, so 0x0200 does as well as 0x8664. short.dll
  // has only 20 of the 248 header bytes, and far.dll points to 0x7FFFFFFF, far beyond its end;
  // both must give false without an exception.
  const Case cases[] = {
      {"x64.dll", peImage(0x8664), true},
      {"ia64.dll", peImage(0x0200), true},
      {"i386.dll", peImage(0x014C), false},
      {"text.txt", "just some text that is long enough to be read as a header, surely", false},
      {"offset0.dll", peImage(0x8664, 0), false},
      {"short.dll", peImage(0x8664, 0x80, 20), false},
      {"notpe.dll", peImage(0x8664, 0x80, 248, "NE"), false},
      {"tiny.dll", "MZ", false},
      {"far.dll", peImage(0x8664, 0x80).replace(60, 4, "\xFF\xFF\xFF\x7F"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.put(std::string("drive_c/KR/") + c.name, c.bytes);
    EXPECT_EQ(c.is64, IsImage64Bit(m.fs(), std::string("C:\\KR\\") + c.name));
  }
  EXPECT_FALSE(IsImage64Bit(m.fs(), "C:\\KR\\missing.dll"));
}

TEST(Wow64, DeleteRegistryKey64ReachesThe64BitView) {
  auto registry = memoryRegistry(Bitness{true, true});
  RegistryViewMask mask;
  RegistryHelpers reg(*registry, mask);
  mask.set(KEY_WOW64_64KEY);
  reg.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv\\Leaf", "v", "64");
  // The same path now exists in both views with different values. The mask stays at 32-bit during
  // the deletions, which must reach the 64-bit view all the same.
  mask.set(KEY_WOW64_32KEY);
  reg.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv\\Leaf", "v", "32");

  // Has to come before Leaf is deleted, since Kiv is refused only while it still has that subkey.
  EXPECT_FALSE(DeleteRegistryKey64(*registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv"));  // subkeys
  EXPECT_FALSE(DeleteRegistryKey64(*registry, HKEY_LOCAL_MACHINE, "SOFTWARE"));  // no backslash
  EXPECT_FALSE(DeleteRegistryKey64(*registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Nope\\Leaf"));
  EXPECT_TRUE(DeleteRegistryKey64(*registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv\\Leaf"));
  EXPECT_TRUE(reg.RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv\\Leaf"));  // 32-bit one stays
  mask.set(KEY_WOW64_64KEY);
  EXPECT_FALSE(reg.RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv\\Leaf"));
}

}  // namespace
}  // namespace setup
