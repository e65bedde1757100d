// The built `setup` carrying out its queued work with "Apply Changes" and
// "Apply Patch" while neither the Windows Installer nor the native engine's
// jobs exist: a silent maintenance run without its sources is cancelled, a
// patch on the native engine is refused, and a native install with nothing
// queued leaves an installer cache and an uninstall entry, from which the
// cached setup removes the product again, leaving the machine's files and
// registry as they were before the install; in media mode 3 the sources
// come from beside the setup or from the installed copy.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/setup_program_util.h"
#include "tools/scriptbuild/script_builder.h"
#include "tools/scriptbuild/script_description.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

using setup_e2e::SetupRun;

class SetupApplyChangesE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("setup_apply_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "media");
    fs::create_directories(dir_ / "root");
    std::ofstream(dir_ / "root" / "osfacts.ini") << "UserName=Tester\r\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string build(const std::string& description) {
    std::string program = (dir_ / "media" / "setup").string();
    setup_e2e::writeDescribedSetup(program, description);
    return program;
  }
  SetupRun run(const std::string& program, std::vector<std::string> args) {
    return setup_e2e::finishSetupProgram(
        setup_e2e::startSetupProgram(program, std::move(args), dir_ / "root", dir_), dir_);
  }

  /// Every file and folder below the machine root but the temporary folder
  /// the runs use for their support folders, with the files' bytes.
  std::map<std::string, std::string> machineFiles() {
    std::map<std::string, std::string> out;
    const fs::path root = dir_ / "root";
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
      std::string relative = fs::relative(it->path(), root).string();
      if (relative.find("AppData/Local/Temp") != std::string::npos ||
          relative.rfind("registry", 0) == 0)
        continue;
      out[relative] = it->is_regular_file() ? kiv::testing::readHostFile(it->path().string()) : "/";
    }
    return out;
  }

  /// A text dump of the machine's registry, both views: every key, and
  /// every value with its type and bytes.
  std::string registryDump() {
    auto registry = reg::openRegistryFile(reg::registryFilePath((dir_ / "root").string()),
                                          reg::Bitness{true, true});
    std::string out;
    for (reg::REGSAM view : {reg::KEY_WOW64_64KEY, reg::KEY_WOW64_32KEY})
      for (reg::HKEY root : {reg::HKEY_CLASSES_ROOT, reg::HKEY_CURRENT_USER,
                             reg::HKEY_LOCAL_MACHINE, reg::HKEY_USERS})
        dumpKey(*registry, root, "", view, std::to_string(root) + "/" + std::to_string(view), out);
    return out;
  }
  void dumpKey(reg::Registry& registry, reg::HKEY root, const std::string& path, reg::REGSAM view,
               const std::string& shown, std::string& out) {
    reg::HKEY key = 0;
    if (registry.RegOpenKeyExA(root, path, 0, reg::KEY_READ | view, &key) != reg::ERROR_SUCCESS)
      return;
    out += shown + "\n";
    std::vector<std::string> subKeys;
    for (reg::DWORD i = 0;; ++i) {
      char name[1024];
      reg::DWORD size = sizeof name;
      reg::DWORD type = 0;
      std::vector<reg::BYTE> data(65536);
      reg::DWORD dataSize = static_cast<reg::DWORD>(data.size());
      if (registry.RegEnumValueA(key, i, name, &size, &type, data.data(), &dataSize) !=
          reg::ERROR_SUCCESS)
        break;
      out += shown + " [" + std::string(name, size) + "] " + std::to_string(type) + " " +
             std::string(data.begin(), data.begin() + dataSize) + "\n";
    }
    for (reg::DWORD i = 0;; ++i) {
      char name[1024];
      reg::DWORD size = sizeof name;
      if (registry.RegEnumKeyExA(key, i, name, &size) != reg::ERROR_SUCCESS) break;
      subKeys.emplace_back(name, size);
    }
    registry.RegCloseKey(key);
    for (const std::string& sub : subKeys)
      dumpKey(registry, root, path.empty() ? sub : path + "\\" + sub, view, shown + "\\" + sub, out);
  }

  fs::path dir_;
};

/// Ends the run with exit code `code` when variable `name` holds `value`.
std::string exitWhen(const std::string& name, const std::string& value, int code) {
  return "statement If\nparam " + name + "\nparam 0\nparam " + value +
         "\nparam FALSE\nstatement Terminate with Exit Code\nparam " + std::to_string(code) +
         "\nstatement End\n";
}

TEST_F(SetupApplyChangesE2eTest, SilentMaintenanceWithoutSourcesIsCancelled) {
  std::string setup = build(
      "statement Set Variable\nparam MAINTENANCE\nparam TRUE\n"
      "statement Set Variable\nparam RESULT\nparam none\n"
      "statement Apply Changes\nparam Progress\nparam $RESULT$\nparam TRUE\nparam FALSE\n"
      "statement If\nparam RESULT\nparam 0\nparam CANCEL\nparam FALSE\n" +
      exitWhen("LASTERROR",
               "Original setup sources required to complete operation, sources not found", 21) +
      "statement Terminate with Exit Code\nparam 31\n"
      "statement End\n"
      "statement Terminate with Exit Code\nparam 30\n");
  SetupRun cancelled = run(setup, {"/s"});
  EXPECT_EQ(21, cancelled.status) << cancelled.output;
  EXPECT_EQ(std::string::npos, cancelled.output.find("RunWindowsInstaller")) << "nothing ran";
}

TEST_F(SetupApplyChangesE2eTest, APatchOnTheNativeEngineIsRefused) {
  std::string setup = build(
      "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
      "statement Apply Patch\nparam PATCHED\n" +
      exitWhen("PATCHED", "ERROR", 22) + "statement Terminate with Exit Code\nparam 30\n");
  SetupRun patch = run(setup, {"/s"});
  EXPECT_EQ(22, patch.status) << patch.output;
}

TEST_F(SetupApplyChangesE2eTest, AnInstallIsCachedAndRegisteredAndTheCachedSetupRemovesIt) {
  std::string setup = build(
      "title Kevarun Demo\nversion 2.5\ncompany Shop Tools\n"
      "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
      "statement If\nparam REMOVE\nparam 0\nparam TRUE\nparam FALSE\n"
      "statement If\nparam MAINTENANCE\nparam 0\nparam TRUE\nparam FALSE\n"
      "statement Apply Changes\nparam Progress\nparam RESULT\nparam FALSE\nparam TRUE\n" +
      exitWhen("RESULT", "COMPLETE", 41) +
      "statement End\n"
      "statement Terminate with Exit Code\nparam 31\n"
      "statement End\n"
      "statement Apply Changes\nparam Progress\nparam RESULT\nparam TRUE\nparam FALSE\n" +
      exitWhen("RESULT", "COMPLETE", 40) + "statement Terminate with Exit Code\nparam 30\n");
  // A first run that changes nothing seeds the machine's registry defaults.
  fs::create_directories(dir_ / "seed");
  std::string idle = (dir_ / "seed" / "setup").string();
  setup_e2e::writeDescribedSetup(idle, "statement Terminate with Exit Code\nparam 5\n");
  ASSERT_EQ(5, run(idle, {"/s"}).status);
  std::map<std::string, std::string> filesBefore = machineFiles();
  std::string registryBefore = registryDump();

  // The cache is asked to be compressed, which this machine's file systems
  // cannot do: the install is the same without.
  SetupRun install = run(setup, {"/s", "KOLV_COMPRESS_INSTALLER_CACHE=TRUE"});
  ASSERT_EQ(40, install.status) << install.output;
  const fs::path cache = dir_ / "root/drive_c/ProgramData" / setup_e2e::kRevisionCode;
  for (const char* file : {"setup", "setup.res", "kiv.lib", "setup.par", "setup.lnk",
                           "instance.dat"})
    EXPECT_TRUE(fs::exists(cache / file)) << file;
  EXPECT_TRUE(fs::exists(cache / (std::string(setup_e2e::kProductCode) + ".native.data.log")))
      << "the undo log of the install";
  std::string registered = registryDump();
  EXPECT_NE(std::string::npos, registered.find("Uninstall\\Kevarun Demo [DisplayVersion] 1 2.5"))
      << registered;
  EXPECT_NE(std::string::npos,
            registered.find(std::string("Ident.Cache\\") + setup_e2e::kProductCode + " [] 1 C:\\ProgramData\\" +
                            setup_e2e::kRevisionCode + "\\"))
      << registered;

  // The uninstall entry's command: the cached setup, as maintenance.
  SetupRun removal = run((cache / "setup").string(), {"/s", "REMOVE=TRUE", "MODIFY=FALSE"});
  EXPECT_EQ(41, removal.status) << removal.output;
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_EQ(filesBefore, machineFiles());
  EXPECT_EQ(registryBefore, registryDump());
}

// Media mode 3: the sources are tested beside the cached setup the
// uninstall entry names, and those beside the running setup stand in for
// them. A first install and a maintenance run from the setup's folder take
// the sources beside it; the cached setup, with the installed copy of the
// sources in its folder, takes the plug-in and the files from there.
TEST_F(SetupApplyChangesE2eTest, MediaMode3FromTheSourcesBesideAndFromTheInstalledCopy) {
  const fs::path data = dir_ / "media" / "data";
  auto putSources = [&](const fs::path& folder) {
    fs::create_directories(folder / "OFFLINE" / "1");
    std::ofstream(folder / setup_e2e::kProductCode);  // the sources' marker
    std::ofstream(folder / "OFFLINE" / "1" / "a.txt") << "alpha";
    fs::copy_file(PLUGIN_WELL_BEHAVED, folder / "OFFLINE" / "plug.so",
                  fs::copy_options::overwrite_existing);
  };
  putSources(data);
  // 40 + 1 for a maintenance run, + 2 when the plug-in ran; 30: not done.
  std::string setup = build(
      "media-mode 3\ntitle Mode3 Demo\nplugin-statement Call Plugin\n"
      "line 27 00000001\nline 27 NEWHEADER\nline 27 OFFLINE\\1\\a.txt\nline 27\n"
      "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
      "statement Set Variable\nparam DELAYUNTIL_APPLYCHANGES\nparam TRUE\n"
      "statement Set Variable\nparam CODE\nparam 40\n"
      "statement Set Variable\nparam PLUGGED\nparam no\n"
      "statement Call Plugin\nparam PLUGGED=yes\nparam plug.so\nmedia OFFLINE\\\n"
      "statement If\nparam PLUGGED\nparam 0\nparam yes\nparam FALSE\n"
      "statement Mathematics\nparam $CODE$\nparam 2\nparam 0\nparam CODE\n"
      "statement End\n"
      "statement If\nparam MAINTENANCE\nparam 0\nparam TRUE\nparam FALSE\n"
      "statement Mathematics\nparam $CODE$\nparam 1\nparam 0\nparam CODE\n"
      "statement End\n"
      "statement Install Files\nparam\nparam\nparam C:\\App\nmedia OFFLINE\\\nheader 00000001\n"
      "statement Apply Changes\nparam Progress\nparam RESULT\nparam TRUE\nparam FALSE\n"
      "statement If\nparam RESULT\nparam 0\nparam COMPLETE\nparam FALSE\n"
      "statement Terminate with Exit Code\nparam $CODE$\n"
      "statement End\n"
      "statement Terminate with Exit Code\nparam 30\n");
  const fs::path installed = dir_ / "root/drive_c/App/a.txt";

  SetupRun first = run(setup, {"/s"});
  EXPECT_EQ(42, first.status) << first.output;
  EXPECT_EQ("alpha", kiv::testing::readHostFile(installed.string()));

  fs::remove(installed);
  SetupRun beside = run(setup, {"/s"});
  EXPECT_EQ(43, beside.status) << beside.output;
  EXPECT_EQ("alpha", kiv::testing::readHostFile(installed.string())) << "the repair put it back";

  // The cached setup, with the installed copy of the sources beside it.
  const fs::path cache = dir_ / "root/drive_c/ProgramData" / setup_e2e::kRevisionCode;
  ASSERT_TRUE(fs::exists(cache / "setup"));
  putSources(cache);
  std::ofstream(cache / "OFFLINE" / "1" / "a.txt", std::ios::trunc) << "cached";
  fs::remove(installed);
  SetupRun cached = run((cache / "setup").string(), {"/s"});
  EXPECT_EQ(43, cached.status) << cached.output;
  EXPECT_EQ("cached", kiv::testing::readHostFile(installed.string()))
      << "the files came from the installed copy";
}

}  // namespace
