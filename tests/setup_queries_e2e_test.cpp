// The built `setup` asking the machine root about itself: a script reads,
// checks and deletes registry entries the test wrote (one value's name
// holds "\"), refuses to install on the older Windows an osfacts.ini
// describes, and compares the version of a PE file the test made. Each
// answer the script checks adds a bit to its exit code.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/os_facts.h"
#include "platform/registry/registry.h"
#include "setup/system/pe_image_test_util.h"
#include "setup/system/registry_helpers.h"
#include "tests/setup_program_util.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::registry;
using setup_e2e::SetupRun;

/// Script lines that add `bit` to CODE when the variable holds `value`.
std::string addWhenEquals(const std::string& variable, const std::string& value, int bit) {
  // The If takes the variable's bare name, while Mathematics reads $CODE$ and stores the sum back
  // into CODE. With CODE at 1, addWhenEquals("COUNT", "-1", 2) leaves 3 on a match and 1
  // otherwise. Give each check in a script its own power of two, and keep the total below 256,
  // since a process status holds only the low 8 bits.
  return "statement If\nparam " + variable + "\nparam 0\nparam " + value +
         "\nparam FALSE\n"
         "statement Mathematics\nparam $CODE$\nparam " +
         std::to_string(bit) +
         "\nparam 0\nparam CODE\n"
         "statement End\n";
}

// Has to come before the first addWhenEquals block, whose addition reads $CODE$.
constexpr const char* kStart = "statement Set Variable\nparam CODE\nparam 0\n";
constexpr const char* kEnd = "statement Terminate with Exit Code\nparam $CODE$\n";

// Gives each test its own folder, with the setup program beside the machine root rather than
// inside it. The root lasts until TearDown, so a second run in the same test meets whatever the
// first one left there.
class SetupQueriesE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps simultaneous test processes apart, and the test name separates tests
    // within one process.
    dir_ = fs::temp_directory_path() /
           ("setup_queries_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Needs dir_ to be set already, because root() is derived from it.
    fs::create_directories(root() / "drive_c");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path root() const { return dir_ / "root"; }
  SetupRun run(const std::string& description) {
    setup_e2e::writeDescribedSetup(dir_ / "setup", description);
    return setup_e2e::runSetupProgram((dir_ / "setup").string(), {"/s"}, root(), dir_);
  }

  /// The machine root's registry, seen as the 32-bit program sees it.
  struct MachineRegistry {
    // The bitness comes from the root's own OS facts, so an osfacts.ini has to be in place before
    // this is constructed.
    explicit MachineRegistry(const fs::path& root)
        : registry(
              openRegistryFile(registryFilePath(root.string()),
                               bitnessOf(platform::machine::loadOsFacts(root.string()).facts))) {
      view.set(KEY_WOW64_32KEY);
    }
    std::unique_ptr<Registry> registry;
    setup::RegistryViewMask view;
    // Declared after registry because members are initialized in declaration order and this
    // initializer dereferences that pointer.
    setup::RegistryHelpers helpers{*registry, view};
  };

  fs::path dir_;
};

TEST_F(SetupQueriesE2eTest, AScriptReadsChecksAndDeletesTheMachinesRegistry) {
  {
    // The inner block destroys this registry object before the setup process starts, so the test
    // holds none open while the script works on the same entries.
    MachineRegistry m(root());
    setup::RegistryHelpers& reg = m.helpers;
    reg.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "Name", "Bar Sport");
    // The largest 32-bit value; the script reads it back as signed, hence the "-1" it compares
    // with.
    reg.RegPutDWord(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "Count", 4294967295u);
    // A value whose name holds "\" beside the key of its first part.
    reg.RegPutBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "dir\\bin", std::string("\x0A\xFF", 2));
    // Key and value name joined give the same path as the entry above, SOFTWARE\Shop\dir\bin. The
    // different data, 09 against 0AFF, shows which of the two was reached.
    reg.RegPutBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop\\dir", "bin", "\x09");
    // The explicit length 5 keeps the embedded NULs; without it the string would end after "a".
    reg.RegPutMultiString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "Tills", std::string("a\0b\0c", 5));
    // Old gets a subkey so that deleting it has to remove a tree, while Keep in the parent key
    // must survive.
    reg.RegPutString(HKEY_CURRENT_USER, "Software\\Shop\\Old\\Sub", "x", "1");
    reg.RegPutString(HKEY_CURRENT_USER, "Software\\Shop", "Keep", "1");
  }
  // Hive parameter 2 reaches the HKEY_LOCAL_MACHINE entries and 1 those of HKEY_CURRENT_USER. The
  // BYTES read doubles the backslash in its key path and must still find the key. The AFTER check
  // has to follow the deletions, as it expects NO$VALUE for the entry that BYTES read earlier.
  std::string script =
      std::string(kStart) +
      "statement Read Registry\nparam NAME\nparam 2\nparam SOFTWARE\\Shop\n"
      "param Name\n" +
      addWhenEquals("NAME", "Bar Sport", 1) +
      "statement Read Registry\nparam COUNT\nparam 2\nparam SOFTWARE\\Shop\n"
      "param Count\n" +
      addWhenEquals("COUNT", "-1", 2) +
      "statement Read Registry\nparam BYTES\nparam 2\nparam SOFTWARE\\\\Shop\n"
      "param dir\\bin\n" +
      addWhenEquals("BYTES", "0AFF", 4) +
      "statement Check Registry\nparam MISSING\nparam 2\nparam SOFTWARE\\Shop\n"
      "param Gone\n" +
      addWhenEquals("MISSING", "NO$VALUE", 8) +
      "statement Find All Registry\nparam KEYS\nparam 1\nparam Software\\Shop\n"
      "param TRUE\n" +
      addWhenEquals("KEYS", "Old", 16) +
      "statement Delete Registry\nparam 2\nparam SOFTWARE\\Shop\nparam dir\\bin\n"
      "param FALSE\n"
      "statement Delete Registry\nparam 1\nparam Software\\Shop\\Old\nparam\n"
      "param TRUE\n"
      "statement Check Registry\nparam AFTER\nparam 2\nparam SOFTWARE\\Shop\n"
      "param dir\\bin\n" +
      addWhenEquals("AFTER", "NO$VALUE", 32) +
      "statement Is MSI Setup Installed\nparam {11111111-2222-4333-8444-555555555555}\n"
      "param INSTALLED\n" +
      addWhenEquals("INSTALLED", "FALSE", 64) + kEnd;
  SetupRun r = run(script);
  // 1+2+4+8+16+32+64 = 127. A smaller status tells which check failed: 123 lacks 4, so the BYTES
  // comparison did not match.
  EXPECT_EQ(127, r.status) << r.output;
  EXPECT_TRUE(r.traced("<ExitCode>127</ExitCode>")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("NotBuilt")) << r.output;

  // Opened anew after the run, to see what the setup process left in the registry.
  MachineRegistry m(root());
  setup::RegistryHelpers& reg = m.helpers;
  EXPECT_FALSE(reg.RegValueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "dir\\bin"));
  // Deleting the value named dir\bin must not be taken as deleting bin under the key dir.
  EXPECT_EQ("\x09",
            reg.RegGetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop\\dir", "bin", REG_BINARY).value)
      << "the value of the key \"dir\" is another";
  EXPECT_TRUE(reg.RegValueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "Name"));
  EXPECT_FALSE(reg.RegKeyExists(HKEY_CURRENT_USER, "Software\\Shop\\Old"));
  EXPECT_TRUE(reg.RegValueExists(HKEY_CURRENT_USER, "Software\\Shop", "Keep"));
}

TEST_F(SetupQueriesE2eTest, AnyProductIsInstalledWhileTheSetupsNativeLogsAre) {
  // The product's identity names this revision's cache folder; the four
  // native logs lie where NATIVE_LOGGING will point.
  fs::create_directories(root() / "drive_c/Cache" / setup_e2e::kRevisionCode);
  fs::create_directories(root() / "drive_c/Logs");
  for (const char* suffix :
       {".native.elements.log", ".native.data.log", ".native.weight.log", ".native.bitness.log"})
    std::ofstream(root() / "drive_c/Logs" / (std::string("shop") + suffix));
  {
    // The identity entry's data is the Windows path of the cache folder made above under drive_c.
    MachineRegistry m(root());
    m.helpers.RegPutString(
        HKEY_CURRENT_USER,
        std::string("SOFTWARE\\Tavoren\\Vorelant\\Ident.Cache\\") + setup_e2e::kProductCode, "",
        std::string("C:\\Cache\\") + setup_e2e::kRevisionCode);
  }
  const std::string other = "{11111111-2222-4333-8444-555555555555}";
  // The same product code is asked about twice, and only NATIVE_LOGGING changes in between. FALSE
  // before adds 1 and TRUE after adds 2, so 3 needs both answers.
  std::string script = std::string(kStart) + "statement Is MSI Setup Installed\nparam " + other +
                       "\nparam BEFORE\n" + addWhenEquals("BEFORE", "FALSE", 1) +
                       "statement Set Variable\nparam NATIVE_LOGGING\nparam C:\\Logs\\shop\n"
                       "statement Is MSI Setup Installed\nparam " +
                       other + "\nparam AFTER\n" + addWhenEquals("AFTER", "TRUE", 2) + kEnd;
  SetupRun r = run(script);
  EXPECT_EQ(3, r.status) << r.output;
}

TEST_F(SetupQueriesE2eTest, AnOlderWindowsIsRefused) {
  // Install only on Windows 7 or later; the exit code names what was seen.
  std::string script =
      std::string(kStart) + "statement Get OS or SP Level\nparam OSNAME\nparam TRUE\n" +
      addWhenEquals("OSNAME", "XP", 1) + "statement Get OS or SP Level\nparam SP\nparam FALSE\n" +
      addWhenEquals("SP", "2", 2) +
      "statement Get System Settings\nparam SEVEN\nparam 79\n"
      "statement If\nparam SEVEN\nparam 0\nparam FALSE\nparam FALSE\n"
      "statement Mathematics\nparam $CODE$\nparam 40\nparam 0\nparam CODE\n"
      "statement Terminate with Exit Code\nparam $CODE$\n"
      "statement End\n" +
      kEnd;
  // Describes Windows 5.1 with Service Pack 2, so the script finds XP (1) and 2 (2).
  std::ofstream(root() / "osfacts.ini")
      << "Major=5\r\nMinor=1\r\nBuild=2600\r\nCSDVersion=Service Pack 2\r\nIs64BitOS=0\r\n"
         "WOW64=0\r\n";
  SetupRun xp = run(script);
  // 1 + 2 from the two queries, plus 40 added inside the If for SEVEN being FALSE. That block ends
  // the run itself, before the closing kEnd.
  EXPECT_EQ(43, xp.status) << xp.output;
  EXPECT_TRUE(xp.traced("<ExitCode>43</ExitCode>")) << xp.output;

  fs::remove(root() / "osfacts.ini");  // the default machine: Windows 10
  SetupRun ten = run(script);
  // None of the three conditions holds here, so CODE keeps its initial 0.
  EXPECT_EQ(0, ten.status) << ten.output;
}

TEST_F(SetupQueriesE2eTest, AFileVersionIsComparedWithATextAndAnotherFile) {
  fs::create_directories(root() / "drive_c/App");
  auto image = [](std::uint16_t build) {
    return setup::testing::makePeImage({false, std::array<std::uint16_t, 4>{1, 2, 3, build}});
  };
  std::ofstream(root() / "drive_c/App/tool.exe", std::ios::binary) << image(4);
  std::ofstream(root() / "drive_c/App/newer.dll", std::ios::binary) << image(5);
  std::string script =
      std::string(kStart) +
      "statement Get File Version\nparam C:\\App\\tool.exe\nparam $VERSION$\n" +
      addWhenEquals("VERSION", "1.2.3.4", 1) +
      "statement Check File Version\nparam ABOVE\nparam C:\\App\\tool.exe\nparam FALSE\nparam\n"
      "param 1.2.3\n" +
      addWhenEquals("ABOVE", "TRUE", 2) +
      "statement Check File Version\nparam SAME\nparam C:\\App\\tool.exe\nparam FALSE\nparam\n"
      "param 1.2.3.4\n" +
      addWhenEquals("SAME", "FALSE", 4) +
      "statement Check File Version\nparam OLDER\nparam C:\\App\\tool.exe\nparam TRUE\n"
      "param C:\\App\\newer.dll\nparam\n" +
      addWhenEquals("OLDER", "FALSE", 8) +
      "statement Get File Version\nparam C:\\App\\missing.exe\nparam NONE\n" +
      addWhenEquals("NONE", "0.0.0.0", 16) + kEnd;
  SetupRun r = run(script);
  // 1+2+4+8+16 = 31. A status of 27, for example, would mean that equal versions did not give
  // FALSE.
  EXPECT_EQ(31, r.status) << r.output;
}

}  // namespace
