/*
 * Checks the machine queries over a profile of OS facts, an in-memory registry, a temporary file
 * tree and a token that the test scripts. A test adjusts the fixture's facts and then calls
 * info(), which builds a new token and path layer and returns queries over them. Those queries
 * hold a copy of the facts but only references to the rest, so later changes to the facts need a
 * new info(), while changes to the token or view mask show at once. Queries from an earlier info()
 * must not be used after the next one, which replaces what they refer to.
 */
#include "setup/engines/system/system_information.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/jobs/process_tokens.h"
#include "setup/system/path_calls.h"
#include "setup/system/path_layer.h"
#include "setup/system/pe_image_test_util.h"
#include "setup/system/registry_defaults.h"
#include "setup/system/registry_helpers.h"

namespace setup {
namespace {

using namespace platform::registry;

/// A token whose facts the test sets; nothing when `readable` is false.
class ScriptedTokenPort : public ProfileTokenPort {
 public:
  explicit ScriptedTokenPort(platform::machine::OsFacts facts) : ProfileTokenPort(std::move(facts)) {}
  // An empty optional stands for a token that could not be read, which differs from a readable
  // token with no groups.
  std::optional<std::vector<std::uint32_t>> builtinGroups() override {
    if (!readable) return std::nullopt;
    return groups;
  }
  std::optional<bool> elevated() override {
    if (!readable) return std::nullopt;
    return isElevated;
  }
  std::vector<std::uint32_t> groups = {544, 545};
  bool isElevated = true;
  bool readable = true;
};

class SystemInformationTest : public ::testing::Test {
 protected:
  SystemInformationTest() {
    facts.userName = "anna";
    // The name has 19 characters, so the query has to cut it to 15, giving "CASSA-DEL-BAR-S".
    facts.computerName = "CASSA-DEL-BAR-SPORT";
    facts.userDomain = "SHOP";
    facts.registeredOwner = "Anna Bianchi";
    facts.registeredOrganization = "Bar Sport";
  }
  /// The queries over the facts as they are now.
  SystemInformation info() {
    // The path layer is built on the path calls, so they come first. A fresh token starts with its
    // default groups and elevation, whatever an earlier one was set to.
    token = std::make_unique<ScriptedTokenPort>(facts);
    calls = std::make_unique<HostPathCalls>(machine.fs(), facts, std::vector<std::string>{});
    paths = std::make_unique<PathLayer>(*calls, facts);
    return SystemInformation(facts, *registry, viewMask, machine.fs(), *paths, *token);
  }
  // Writes the defaults for the facts as they stand at this call. Tests that skip it work on a
  // registry without those values.
  void seed() { seedRegistryDefaults(*registry, facts); }

  platform::machine::OsFacts facts;
  platform::winpath::TempMachine machine;
  std::unique_ptr<Registry> registry = memoryRegistry(Bitness{true, true});
  RegistryViewMask viewMask;
  // Declared in the order they are built, so that they are destroyed in reverse: the path layer
  // goes before the calls it refers to, and all three before the machine and its file system.
  std::unique_ptr<ScriptedTokenPort> token;
  std::unique_ptr<HostPathCalls> calls;
  std::unique_ptr<PathLayer> paths;
};

TEST_F(SystemInformationTest, VersionAndServicePack) {
  struct Case {
    const char* what;
    bool nt;
    std::uint32_t major, minor, build;
    const char* csd;
    OsVersionInfo expected;
    bool meOr2000;
  };
  // The fourth expected field is the service pack. "Service Pack 2, v.3244" must give 4, neither
  // the 2 nor 3244, while "Service Pack 10" gives the whole 10. On Windows 9x the high word of the
  // build repeats the version: 67766446 is 0x040A08AE, build 2222, and 67766222 is build 1998. The
  // former is reported as minor version 11 although the profile says 10.
  const Case cases[] = {
      {"Windows 10", true, 10, 0, 19045, "", {true, 10, 0, 0}, true},
      {"Windows XP SP3", true, 5, 1, 2600, "Service Pack 3", {true, 5, 1, 3}, true},
      {"service pack 10, not 1", true, 6, 1, 7601, "Service Pack 10", {true, 6, 1, 10}, true},
      {"the largest number in the text", true, 5, 1, 2600, "Service Pack 2, v.3244",
       {true, 5, 1, 4}, true},
      {"Windows 2000", true, 5, 0, 2195, "Service Pack 4", {true, 5, 0, 4}, true},
      {"Windows 98 SE", false, 4, 10, 67766446, " A ", {false, 4, 11, 0}, false},
      {"Windows 98", false, 4, 10, 67766222, "", {false, 4, 10, 0}, false},
      {"Windows Me", false, 4, 90, 73010104, "", {false, 4, 90, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    facts.platformNt = c.nt;
    facts.majorVersion = c.major;
    facts.minorVersion = c.minor;
    facts.buildNumber = c.build;
    facts.csdVersion = c.csd;
    // The facts are copied when the queries are built, so info() has to come after the fields are
    // set.
    EXPECT_EQ(c.expected, info().GetOsVersionInfo());
    EXPECT_EQ(c.meOr2000, info().IsWindowsMeOr2000OrLater());
  }
}

TEST_F(SystemInformationTest, RightsFromTheToken) {
  struct Case {
    const char* what;
    bool nt;
    std::uint32_t major;
    std::vector<std::uint32_t> groups;
    bool elevated;
    bool readable;
    // administrators, users, guests, power users, elevated, user admin
    std::array<bool, 6> expected;
  };
  // The filtered administrator and the one before Vista are both members without elevation; only
  // the major version makes IsUserAdmin differ. The unreadable token lists group 544 and is
  // elevated, yet every answer is false. On Windows 9x the administrators test holds with no
  // groups at all, while the other three memberships stay false.
  const Case cases[] = {
      {"elevated administrator", true, 10, {544, 545}, true, true, {1, 1, 0, 0, 1, 1}},
      {"filtered administrator", true, 10, {544, 545}, false, true, {1, 1, 0, 0, 0, 0}},
      {"administrator before Vista", true, 5, {544}, false, true, {1, 0, 0, 0, 0, 1}},
      {"plain user", true, 10, {545}, false, true, {0, 1, 0, 0, 0, 0}},
      {"guest and power user", true, 10, {546, 547}, false, true, {0, 0, 1, 1, 0, 0}},
      {"unreadable token", true, 10, {544}, true, false, {0, 0, 0, 0, 0, 0}},
      {"Windows 9x", false, 4, {}, false, true, {1, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    facts.platformNt = c.nt;
    facts.majorVersion = c.major;
    SystemInformation queries = info();
    // The queries refer to this token, so it can still be scripted after they are built. Each row
    // sets all three fields.
    token->groups = c.groups;
    token->isElevated = c.elevated;
    token->readable = c.readable;
    std::array<bool, 6> got = {queries.IsAdministratorsMember(), queries.IsUsersMember(),
                               queries.IsGuestsMember(),        queries.IsPowerUsersMember(),
                               queries.IsProcessElevated(),     queries.IsUserAdmin()};
    EXPECT_EQ(c.expected, got);
  }
}

TEST_F(SystemInformationTest, IdentityAndOwner) {
  seed();
  SystemInformation queries = info();
  EXPECT_EQ("CASSA-DEL-BAR-S", queries.GetComputerNameText());
  EXPECT_EQ("anna", queries.GetCurrentUserOrDomain(true));
  EXPECT_EQ("SHOP", queries.GetCurrentUserOrDomain(false));
  // The owner must be found whichever registry view the script chose; the same object sees each
  // new mask.
  for (DWORD view : {DWORD(0), KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    viewMask.set(view);
    EXPECT_EQ((std::pair<std::string, std::string>{"Anna Bianchi", "Bar Sport"}),
              queries.GetRegisteredOwner());
  }
  EXPECT_EQ("C:\\", queries.GetBootDir());

  // The object built above keeps its own copy of the facts and would still answer as NT, hence the
  // new info() calls below.
  facts.platformNt = false;
  EXPECT_EQ("anna", info().GetCurrentUserOrDomain(true));
  EXPECT_EQ("", info().GetCurrentUserOrDomain(false));
  // Windows 9x keeps the owner under Windows\CurrentVersion, which nobody seeded.
  EXPECT_EQ((std::pair<std::string, std::string>{"", ""}), info().GetRegisteredOwner());
}

TEST_F(SystemInformationTest, AFreshMachineHasNoBootFolderOrCdromDrive) {
  SystemInformation queries = info();
  EXPECT_EQ("", queries.GetBootDir());
  EXPECT_EQ("", queries.GetFirstCdromDrive());
  MemoryStatus total = queries.GetMemoryStatus(true);
  MemoryStatus available = queries.GetMemoryStatus(false);
  // These are the real figures of the host, so only their bounds can be checked. The virtual size
  // is fixed: 0x7FFE0000 is 2 GB less 128 KB.
  EXPECT_GT(total.physical, 0u);
  EXPECT_LE(total.physical, 0xFFFFFFFFu);
  EXPECT_LE(available.physical, total.physical);
  EXPECT_EQ(0x7FFE0000u, total.virtualMemory);
}

TEST(MemoryStatusOf, FiguresOfTheThirtyTwoBitCallSaturate) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  HostMemory big{16 * kGiB, 12 * kGiB, 8 * kGiB, 8 * kGiB};
  MemoryStatus total = memoryStatusOf(big, true);
  EXPECT_EQ(0xFFFFFFFFu, total.physical) << "4 GB - 1, not 16 GB wrapped to 0";
  EXPECT_EQ(0xFFFFFFFFu, total.pageFile);
  // The 12 GiB that are free exceed 32 bits as well, so the available figure is capped like the
  // total.
  EXPECT_EQ(0xFFFFFFFFu, memoryStatusOf(big, false).physical);
  // Memory and swap are both 2^64 - 1, so their sum does not fit 64 bits; the page file must still
  // come out as the cap.
  HostMemory hostile{~0ull, 0, ~0ull, 0};
  EXPECT_EQ(0xFFFFFFFFu, memoryStatusOf(hostile, true).pageFile) << "no wrap of the sum either";
  // Below the cap the figures pass unchanged. With no swap the available page file is just the
  // free memory, 10 MiB.
  HostMemory small{62 << 20, 10 << 20, 0, 0};
  EXPECT_EQ(62u << 20, memoryStatusOf(small, true).physical);
  EXPECT_EQ(10u << 20, memoryStatusOf(small, false).pageFile);
}

TEST_F(SystemInformationTest, EditionsBrowserAndProbes) {
  EXPECT_FALSE(info().IsServerOS());
  EXPECT_EQ(0, info().GetSystemMetrics(kSmTabletPc));
  facts.productType = 3;
  facts.tabletPc = true;
  facts.mediaCenter = true;
  EXPECT_TRUE(info().IsServerOS());
  EXPECT_EQ(1, info().GetSystemMetrics(kSmTabletPc));
  EXPECT_EQ(1, info().GetSystemMetrics(kSmMediaCenter));
  EXPECT_EQ(0, info().GetSystemMetrics(0));

  EXPECT_EQ("", info().GetInternetExplorerVersion());
  viewMask.set(KEY_WOW64_64KEY);  // read without the script's view
  // A separate mask writes the value into the 32-bit view while the fixture's mask stays at the
  // 64-bit one. Finding it shows that the query ignores the script's choice.
  RegistryViewMask view32;
  view32.set(KEY_WOW64_32KEY);
  RegistryHelpers(*registry, view32)
      .RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Internet Explorer", "Version",
                    "9.11.19041.0");
  EXPECT_EQ("9.11.19041.0", info().GetInternetExplorerVersion());
  EXPECT_GT(info().GetPhysicalMemoryMB(), 0);

  // Built by hand because info() uses the default probes. It borrows the token and path layer left
  // by the last info() call. Without hardware data or a screen, the probes must give their neutral
  // answers.
  SystemInformation noScreen(facts, *registry, viewMask, machine.fs(), *paths, *token,
                             SystemProbes("/nonexistent/dmi", std::nullopt));
  EXPECT_EQ(-1, noScreen.GetScreenDpi());
  EXPECT_EQ("", noScreen.GetBaseBoardText());
  EXPECT_FALSE(noScreen.RunningUnderVMware() || noScreen.RunningUnderVirtualPC());
}

TEST_F(SystemInformationTest, SpecialFolderPerFolderAndView) {
  seed();
  SystemInformation queries = info();
  struct Case {
    int csidl;
    DWORD view;
    const char* folder;
  };
  // Only folders 38 and 43 change with the view here, and view 0 gives the same as the 32-bit one.
  const Case cases[] = {
      {38, KEY_WOW64_32KEY, "C:\\Program Files (x86)\\"},
      {38, KEY_WOW64_64KEY, "C:\\Program Files\\"},
      {38, 0, "C:\\Program Files (x86)\\"},  // the view of a 32-bit program
      {43, KEY_WOW64_32KEY, "C:\\Program Files (x86)\\Common Files\\"},
      {43, KEY_WOW64_64KEY, "C:\\Program Files\\Common Files\\"},
      {5, KEY_WOW64_64KEY, "C:\\Users\\anna\\Documents\\"},
      {0x1A, KEY_WOW64_32KEY, "C:\\Users\\anna\\AppData\\Roaming\\"},
      {0x23, 0, "C:\\ProgramData\\"},
      {0x25, 0, "C:\\Windows\\system32\\"},
      {0x29, 0, "C:\\Windows\\SysWOW64\\"},
      {0x03, 0, ""},  // a virtual folder: no path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.csidl) + " in view " + std::to_string(c.view));
    viewMask.set(c.view);
    EXPECT_EQ(c.folder, queries.GetSpecialFolder(c.csidl));
  }
  // The test never creates this folder itself, yet it must exist on disk after the queries.
  EXPECT_TRUE(machine.fs().isDirectory("C:\\Users\\anna\\Documents"));
}

// Unlike the seeded rows for folder 38, this answer has no trailing backslash.
TEST_F(SystemInformationTest, ProgramFilesWithoutTheRegistryValueComeFromTheShell) {
  // Nothing seeded: the shell-folder call answers, as it comes.
  EXPECT_EQ("C:\\Program Files (x86)", info().GetSpecialFolder(38));
}

TEST_F(SystemInformationTest, LongPathText) {
  machine.put("drive_c/Program Files/Kevarun App/Bin/KR.exe");
  SystemInformation queries = info();
  struct Case {
    const char* path;
    const char* longForm;
  };
  // Components take their spelling from the disk, but the drive letter stays as the caller wrote
  // it. When the last component is missing, even "program files", which does exist, keeps the
  // caller's spelling.
  const Case cases[] = {
      {"c:\\program files\\kevarun app\\bin\\kr.EXE", "c:\\Program Files\\Kevarun App\\Bin\\KR.exe"},
      {"\"c:\\PROGRAM FILES\\kevarun app\\\"", "c:\\Program Files\\Kevarun App"},
      {"c:\\program files\\missing\\x.exe", "c:\\program files\\missing\\x.exe"},
      {"c:\\program files\\kevarun app\\none", "c:\\program files\\kevarun app\\none"},
      {"C:", "C:"},
      {"c:\\", "c:"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.longForm, queries.GetLongPathText(c.path));
  }
  // Host paths with forward slashes are resolved in the same way.
  EXPECT_EQ(machine.root() + "/drive_c/Program Files",
            queries.GetLongPathText(machine.root() + "/drive_c/PROGRAM files"));
}

TEST_F(SystemInformationTest, ShortPathTextAndFileVersion) {
  machine.put("drive_c/App/app.exe", testing::makePeImage({true, {{2, 5, 0, 17}}}));
  SystemInformation queries = info();
  // The caller's spelling comes back, not that of the disk.
  EXPECT_EQ("c:\\app\\APP.EXE", queries.GetShortPathText("c:\\app\\APP.EXE"));
  EXPECT_EQ("", queries.GetShortPathText("c:\\app\\other.exe"));
  // 7 + 260 = 267 bytes: too long for the limit of 260, and no such file exists either.
  EXPECT_EQ("", queries.GetShortPathText("c:\\app\\" + std::string(260, 'x')));
  FileVersionNumbers v = queries.GetFileVersionNumbers("C:\\App\\app.exe");
  EXPECT_TRUE(v.found);
  EXPECT_EQ(2, v.major);
  EXPECT_EQ(17, v.build);
}

TEST(SystemInformationTexts, Strip) {
  EXPECT_EQ("C:\\a b\\", StripDoubleQuotes("\"C:\\a b\\\""));
  // The backslash stands inside the quotes, so it becomes the last character only once they are
  // gone.
  EXPECT_EQ("C:\\a b", StripQuotesAndTrailingBackslash("\"C:\\a b\\\""));
  // The magnitude of INT64_MIN does not fit a signed 64-bit number, so negating it first would
  // overflow.
  EXPECT_EQ("-9223372036854775808", Int64ToText(INT64_MIN));
}

}  // namespace
}  // namespace setup
