// The kevarun setup as it ships (build/kevarun-setup) on fresh machine
// roots. The baseline of each root is taken after one run of an empty
// setup, which writes the keys every Windows has; a snapshot of the root
// (file tree and registry dump) taken after a run is compared with it.
// A silent install adds exactly the program folder, its registry value, its
// INI key, the two shortcuts, the installer cache, the uninstall entry, the
// identity key and the identification tags, and the installed `kevarun`
// answers a command file against the register simulator; an uninstall by
// the uninstall entry's command, straight after the install or after a
// maintenance run, leaves the root as the baseline was.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "platform/registry/registry.h"
#include "tests/kevarun_process.h"
#include "tests/setup_machine_snapshot.h"
#include "tests/setup_program_util.h"
#include "tests/sim_process.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using machine_snapshot::MachineSnapshot;
using machine_snapshot::snapshotChanges;
using machine_snapshot::snapshotDiff;
using machine_snapshot::takeMachineSnapshot;
using setup_e2e::SetupRun;

/// The setup's identity, as kevarun/dist/kevarun.setup-script gives it.
constexpr const char* kKevarunProduct = "{9AEF994E-32D1-44AD-9E59-AB91E1EFD0FB}";
constexpr const char* kKevarunRevision = "{33D2156D-31E1-43E5-B685-0FA3EBED32DC}";

/// Where the install puts the program, below the machine root.
constexpr const char* kProgramFolder = "drive_c/Program Files (x86)/Kevarun";

class KevarunSetupE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kevarun_setup_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "root");
    fs::create_directories(dir_ / "empty");
    // The setup folder as it ships, copied so that each test has its own media.
    fs::copy(KEVARUN_SETUP_DIR, dir_ / "media", fs::copy_options::recursive);
    std::string idle = (dir_ / "empty" / "setup").string();
    setup_e2e::writeDescribedSetup(idle, "");
    SetupRun seed = run(idle, {"/s"});
    ASSERT_EQ(0, seed.status) << seed.output;
    baseline_ = takeMachineSnapshot(root());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path root() const { return dir_ / "root"; }
  SetupRun run(const std::string& program, std::vector<std::string> args) {
    return setup_e2e::runSetupProgram(program, std::move(args), root(), dir_);
  }
  SetupRun install(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "/s");
    return run((dir_ / "media" / "setup").string(), std::move(args));
  }

  /// The host path of a Windows drive path of the machine root.
  fs::path hostPathOf(const std::string& windowsPath) const {
    std::string relative = windowsPath.substr(3);
    for (char& c : relative)
      if (c == '\\') c = '/';
    return root() / (std::string("drive_") + static_cast<char>(std::tolower(windowsPath[0]))) /
           relative;
  }

  /// The uninstall entry's command, read as setup reads the registry.
  std::string uninstallString() {
    auto registry =
        reg::openRegistryFile(reg::registryFilePath(root().string()), reg::Bitness{true, true});
    reg::HKEY key = 0;
    if (registry->RegOpenKeyExA(reg::HKEY_LOCAL_MACHINE,
                                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kevarun",
                                0, reg::KEY_READ, &key) != reg::ERROR_SUCCESS)
      return {};
    char text[1024];
    reg::DWORD size = sizeof text;
    reg::DWORD type = 0;
    reg::LONG rc = registry->RegQueryValueExA(key, "UninstallString", &type,
                                              reinterpret_cast<reg::BYTE*>(text), &size);
    registry->RegCloseKey(key);
    if (rc != reg::ERROR_SUCCESS || type != reg::REG_SZ || size == 0) return {};
    return std::string(text, size - 1);
  }

  /// Runs the uninstall entry's command: the quoted program, then its
  /// arguments separated by blanks, silent.
  SetupRun uninstallByEntry() {
    std::string command = uninstallString();
    EXPECT_EQ('"', command.empty() ? ' ' : command[0]) << command;
    std::size_t close = command.find('"', 1);
    if (command.empty() || close == std::string::npos) return {};
    std::vector<std::string> args = {"/s"};
    std::string rest = command.substr(close + 1);
    for (std::size_t at = 0; at < rest.size();) {
      std::size_t end = rest.find(' ', at);
      if (end == std::string::npos) end = rest.size();
      if (end > at) args.push_back(rest.substr(at, end - at));
      at = end + 1;
    }
    return run(hostPathOf(command.substr(1, close - 1)).string(), std::move(args));
  }

  fs::path dir_;
  MachineSnapshot baseline_;
};

/// Every change a silent install makes to the baseline, and nothing else,
/// in the order snapshotChanges lists them.
std::vector<std::string> expectedInstallChanges() {
  const std::string program = kProgramFolder;
  const std::string menu = "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs";
  const std::string tags = "drive_c/ProgramData/regid.2026-12.invalid.keva";
  const std::string tag = "regid.2026-12.invalid.keva_Kevarun.swidtag";
  const std::string cache = std::string("drive_c/ProgramData/") + kKevarunRevision;
  const std::string log = cache + "/" + kKevarunProduct + ".native.";
  std::vector<std::string> changes = {
      "+ folder " + program,
      "+ file " + program + "/39InOpenSC.JPG",
      "+ file " + program + "/39InOpenSC_Rom.JPG",
      "+ file " + program + "/ConfigKR.ini",
      "+ file " + program + "/ConfigKR.rel",
      "+ file " + program + "/DbCmdKM.dat",
      "+ file " + program + "/DbParKM.dat",
      "+ folder " + program + "/Lingua",
      "+ file " + program + "/Lingua/Elenco_ITA.txt",
      "+ file " + program + "/Lingua/Elenco_ROM.txt",
      "+ file " + program + "/kevarun",
      "+ file " + program + "/libkv_display.so",
      "+ file " + program + "/" + tag,
      "+ folder " + menu + "/Kevarun",
      "+ file " + menu + "/Kevarun/Kevarun.lnk",
      "+ folder " + tags,
      "+ file " + tags + "/" + tag,
      "+ folder " + cache,
      "+ file " + cache + "/instance.dat",
      "+ file " + cache + "/kiv.lib",
      "+ file " + cache + "/setup",
      "+ file " + cache + "/setup.dat",
      "+ file " + cache + "/setup.lnk",
      "+ file " + cache + "/setup.par",
      "+ file " + cache + "/setup.res",
      "+ file " + log + "bitness.log",
      "+ file " + log + "data.log",
      "+ file " + log + "elements.log",
      "+ file " + log + "weight.log",
      "+ file drive_c/Users/Public/Desktop/Kevarun.lnk",
  };
  const std::string hklm = "+ registry HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\";
  const std::string entry = hklm + "Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kevarun ";
  const std::string codeEntry =
      hklm + "Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kKevarunProduct + " ";
  const std::string ident = hklm + "Tavoren\\Vorelant\\Ident.Cache\\" + kKevarunProduct + " ";
  const std::string cached = std::string("C:\\\\ProgramData\\\\") + kKevarunRevision + "\\\\";
  const std::string folder = R"("C:\\Program Files (x86)\\Kevarun\\\x00")";
  for (
      const std::string& line : {
          hklm + R"(Keva\Kevarun "ProgramFolder" REG_SZ )" + folder,
          entry +
              R"("Comments" REG_SZ "Bridge between the shop software and the fiscal cash register\x00")",
          entry + R"("Contact" REG_SZ "\x00")",
          entry + R"("DisplayIcon" REG_SZ ")" + cached + R"(setup\x00")",
          entry + R"("DisplayName" REG_SZ "Kevarun\x00")",
          entry + R"("DisplayVersion" REG_SZ "1.0.0\x00")",
          entry + R"("HelpLink" REG_SZ "\x00")",
          entry + R"("InstallLocation" REG_SZ )" + folder,
          entry + R"("ModifyPath" REG_SZ ")" + cached + R"(setup\x00")",
          entry + R"("Publisher" REG_SZ "Keva\x00")",
          entry + R"("URLUpdateInfo" REG_SZ "\x00")",
          entry + R"("UninstallString" REG_SZ "\")" + cached +
              R"(setup\" REMOVE=TRUE MODIFY=FALSE\x00")",
          entry + R"("VersionMajor" REG_DWORD hex:01,00,00,00)",
          entry + R"("VersionMinor" REG_DWORD hex:00,00,00,00)",
          codeEntry + R"("UninstallString" REG_SZ ")" + cached + R"(setup.exe\x00")",
          ident + R"("" REG_SZ ")" + cached + R"(\x00")",
          ident + R"("VersionMajor" REG_DWORD hex:01,00,00,00)",
          ident + R"("VersionMinor" REG_DWORD hex:00,00,00,00)",
      })
    changes.push_back(line);
  const std::string key = "+ registry [HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\";
  for (const std::string& line : {
           key + "Keva\\Kevarun]",
           key + "Keva]",
           key + "Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kevarun]",
           key + "Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kKevarunProduct + "]",
           key + "Tavoren\\Vorelant\\Ident.Cache\\" + kKevarunProduct + "]",
           key + "Tavoren\\Vorelant\\Ident.Cache]",
           key + "Tavoren\\Vorelant]",
           key + "Tavoren]",
       })
    changes.push_back(line);
  return changes;
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST_F(KevarunSetupE2eTest, SilentInstallAddsExactlyItsChangesAndKevarunAnswersFromThere) {
  platform::loop::RealClock clock;
  platform::loop::EventLoop loop(clock);
  e2e::SimProcess sim(loop, {"--tcp", "0"});
  const std::string port = std::to_string(sim.tcpPort());
  SetupRun installed = install({"LANPORT=" + port});
  ASSERT_EQ(0, installed.status) << installed.output;
  MachineSnapshot after = takeMachineSnapshot(root());
  std::vector<std::string> changes = snapshotChanges(baseline_, after);
  EXPECT_EQ(joinedLines(expectedInstallChanges()), joinedLines(changes));

  // The program folder holds the files of data\ as they are, kevarun
  // still executable, and the settings with the one key the setup edits.
  const fs::path data = dir_ / "media" / "data";
  const std::string program = kProgramFolder;
  for (const char* file :
       {"kevarun", "libkv_display.so", "ConfigKR.rel", "DbCmdKM.dat", "DbParKM.dat",
        "39InOpenSC.JPG", "39InOpenSC_Rom.JPG", "Lingua/Elenco_ITA.txt", "Lingua/Elenco_ROM.txt"}) {
    SCOPED_TRACE(file);
    const machine_snapshot::TreeEntry& copy = after.files.at(program + "/" + file);
    EXPECT_EQ(kiv::testing::readHostFile((data / file).string()), copy.bytes);
    EXPECT_EQ(fs::status(data / file).permissions() & fs::perms::owner_exec,
              fs::perms(copy.mode) & fs::perms::owner_exec);
  }
  std::string settings = kiv::testing::readHostFile((data / "ConfigKR.ini").string());
  const std::string shipped = "LanPort=9100\r\n";
  ASSERT_NE(std::string::npos, settings.find(shipped));
  settings.replace(settings.find(shipped), shipped.size(), "LanPort=" + port + "\r\n");
  EXPECT_EQ(settings, after.files.at(program + "/ConfigKR.ini").bytes);

  // The two identification tags are the same file, naming the product.
  const std::string tag = "regid.2026-12.invalid.keva_Kevarun.swidtag";
  const std::string& inProgram = after.files.at(program + "/" + tag).bytes;
  EXPECT_EQ(inProgram,
            after.files.at("drive_c/ProgramData/regid.2026-12.invalid.keva/" + tag).bytes);
  EXPECT_NE(std::string::npos,
            inProgram.find("  <swid:product_title>Kevarun</swid:product_title>\r\n"));
  EXPECT_NE(std::string::npos,
            inProgram.find("    <swid:regid>regid.2026-12.invalid.keva</swid:regid>\r\n"));

  // kevarun started from the install folder, which is its program folder.
  const fs::path folder = root() / program;
  e2e::KevarunProcess kevarun(e2e::KevarunLaunch{.executable = (folder / "kevarun").string(),
                                                 .machineRoot = root().string(),
                                                 .programFolder = std::nullopt,
                                                 .argument = "1",
                                                 .log = dir_ / "kevarun.log"});
  const fs::path answer = e2e::dropCommandFile(
      folder, "scontrino.txt",
      kiv::testing::readHostFile(KEVARUN_SOURCE_DIR "/examples/commands/scontrino.txt"));
  ASSERT_TRUE(e2e::waitFor(
      loop, 60000, [&] { return e2e::commandFileAnswered(folder, "scontrino.txt"); },
      e2e::kLookEveryMs))
      << kiv::testing::readHostFile((dir_ / "kevarun.log").string())
      << kiv::testing::readHostFile((folder / "Trace.txt").string());
  std::string reply = kiv::testing::readHostFile(answer.string());
  EXPECT_NE(std::string::npos, reply.find("ESITO : OK.\r\n")) << reply;
  kevarun.signal(SIGTERM);
  EXPECT_TRUE(e2e::waitFor(
      loop, 15000, [&] { return kevarun.exitCode().has_value(); }, e2e::kLookEveryMs));
  EXPECT_EQ(0, kevarun.exitCode());
}

TEST_F(KevarunSetupE2eTest, UninstallByTheEntrysCommandLeavesTheBaseline) {
  // The default folder below an existing one, and a folder whose parent the
  // install made too (it goes once the identification tag has gone).
  for (const std::vector<std::string>& values :
       {std::vector<std::string>{}, std::vector<std::string>{"TARGETDIR=C:\\Shop\\Kevarun"}}) {
    SCOPED_TRACE(values.empty() ? "default folder" : values[0]);
    SetupRun installed = install(values);
    ASSERT_EQ(0, installed.status) << installed.output;
    SetupRun removed = uninstallByEntry();
    EXPECT_EQ(0, removed.status) << removed.output;
    EXPECT_EQ("", snapshotDiff(baseline_, takeMachineSnapshot(root())));
  }
}

TEST_F(KevarunSetupE2eTest, UninstallAfterAMaintenanceRunLeavesTheBaseline) {
  SetupRun installed = install({"LANPORT=9200"});
  ASSERT_EQ(0, installed.status) << installed.output;
  // The shop edits its settings; a data file is damaged.
  const fs::path folder = root() / kProgramFolder;
  const std::string shopSettings = "[PORTA]\r\nComPort=3\r\n";
  std::ofstream(folder / "ConfigKR.ini", std::ios::binary | std::ios::trunc) << shopSettings;
  std::ofstream(folder / "DbCmdKM.dat", std::ios::binary | std::ios::trunc) << "damaged";

  // The setup run again from its media finds the product installed and
  // repairs it: the shipped files back, the shop's settings kept.
  SetupRun maintained = install();
  ASSERT_EQ(0, maintained.status) << maintained.output;
  EXPECT_NE(std::string::npos, maintained.output.find("<NATIVE DELAYEDINSTALL>"))
      << maintained.output;
  EXPECT_EQ(kiv::testing::readHostFile((dir_ / "media" / "data" / "DbCmdKM.dat").string()),
            kiv::testing::readHostFile((folder / "DbCmdKM.dat").string()));
  EXPECT_EQ(shopSettings, kiv::testing::readHostFile((folder / "ConfigKR.ini").string()));

  SetupRun removed = uninstallByEntry();
  EXPECT_EQ(0, removed.status) << removed.output;
  EXPECT_EQ("", snapshotDiff(baseline_, takeMachineSnapshot(root())));
}

TEST_F(KevarunSetupE2eTest, AFailedRepairKeepsTheProductWorkingAndRegistered) {
  SetupRun installed = install({"LANPORT=9200"});
  ASSERT_EQ(0, installed.status) << installed.output;
  const fs::path folder = root() / kProgramFolder;
  const std::string shopSettings = "[PORTA]\r\nComPort=3\r\n";
  std::ofstream(folder / "ConfigKR.ini", std::ios::binary | std::ios::trunc) << shopSettings;
  const MachineSnapshot working = takeMachineSnapshot(root());

  // The media lacks one of the shipped files: the repair fails half-way,
  // after it has put back the files before that one.
  fs::remove(dir_ / "media" / "data" / "39InOpenSC.JPG");
  SetupRun repair = install();
  EXPECT_EQ(1603 & 0xFF, repair.status) << repair.output;
  EXPECT_NE(std::string::npos, repair.output.find("<NATIVE ROLLBACK>")) << repair.output;
  EXPECT_EQ("", snapshotDiff(working, takeMachineSnapshot(root())))
      << "the program, the shop's settings, the shortcuts and the uninstall entry as they were";
  EXPECT_FALSE(uninstallString().empty());

  SetupRun removed = uninstallByEntry();
  EXPECT_EQ(0, removed.status) << removed.output;
  EXPECT_EQ("", snapshotDiff(baseline_, takeMachineSnapshot(root())));
}

TEST_F(KevarunSetupE2eTest, AFailedChangeInASilentInstallEnds1603AfterItsRollback) {
  // A shortcut cannot be written: a file stands where its folder must be.
  fs::create_directories(root() / "drive_c" / "ProgramData" / "Microsoft" / "Windows" /
                         "Start Menu" / "Programs");
  std::ofstream(root() / "drive_c" / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" /
                "Programs" / "Kevarun")
      << "in the way";
  const MachineSnapshot before = takeMachineSnapshot(root());
  SetupRun installed = install();
  EXPECT_EQ(1603 & 0xFF, installed.status) << installed.output;
  EXPECT_EQ("", snapshotDiff(before, takeMachineSnapshot(root())));
}

}  // namespace
