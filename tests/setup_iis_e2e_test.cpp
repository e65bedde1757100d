// The built `setup` configuring IIS on the machine root's stand-in: once as
// IIS 6 (the older road, its automation objects driven by setup itself) and
// once as IIS 7 (the helper libraries setup writes into its support folder),
// as the machine's registry says. A run makes a site and a virtual folder,
// reads a property back, stops and starts the site and reads the anonymous
// user, making its exit code from the answers; a second run deletes the
// site, which leaves the configuration as it was before the first.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine/os_facts.h"
#include "platform/registry/registry.h"
#include "setup/engines/iis/web_server_store.h"
#include "setup/engines/iis/web_server_store_test_util.h"
#include "tests/setup_program_util.h"
#include "tools/scriptbuild/script_builder.h"
#include "tools/scriptbuild/script_description.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

/// One more check that holds adds its bit to CODE.
std::string checkBit(const std::string& variable, const std::string& value, int bit) {
  return "statement If\n  param " + variable + "\n  param 0\n  param " + value +
         "\n  param FALSE\nstatement Mathematics\n  param $CODE$\n  param " + std::to_string(bit) +
         "\n  param 0\n  param CODE\nstatement End\n";
}

/// "Control IIS Site" with the operation, then the site's state (read
/// with the extended call) into the variable.
std::string controlAndRead(int operation, const std::string& variable) {
  return "statement Control IIS Site\n  param $SITE$\n  param " + std::to_string(operation) +
         "\nstatement Get IIS Property\n  param TRUE\n  param\n  param $SITE$|TRUE\n  param\n"
         "  param ServerState\n  param " +
         variable + "\n";
}

const std::string kMakeSite = R"(
statement Set Variable
  param CODE
  param 0
statement Set Variable
  param FOLDER
  param
statement Set Variable
  param STOPPED
  param
statement Set Variable
  param STARTED
  param
statement Create IIS Site
  param Shop
  param next
  param
  param
  param 8080
  param
  param 120
  param TRUE
  param TRUE
  param
  param
  param
  param
  param 0
  param 1
statement Get IIS Site Index
  param Shop
  param SITE
statement Create Virtual Folder
  param shop
  param C:\ShopWeb
  param
  param TRUE
  param
  param
  param TRUE
  param
  param 2|DefaultAppPool
  param 1|2
  param TRUE
  param default.aspx
  param
  param TRUE
  param
  param
  param xyz=text/plain,abc
  param $SITE$
statement Get IIS Property
  param FALSE
  param
  param $SITE$
  param shop
  param Path
  param FOLDER
)" + controlAndRead(1, "STOPPED") +
                              controlAndRead(0, "STARTED") + R"(
statement IIS Anonymous User
  param ANON
)" + checkBit("SITE", "2", 1) +
                              checkBit("FOLDER", "C:\\ShopWeb", 2) + checkBit("STOPPED", "4", 4) +
                              checkBit("STARTED", "2", 8) + checkBit("ANON", "IUSR", 16) + R"(
statement Terminate with Exit Code
  param $CODE$
)";

constexpr const char* kDeleteSite = R"(
statement Get IIS Site Index
  param Shop
  param SITE
statement Delete IIS Site
  param $SITE$
statement Get IIS Site Index
  param Shop
  param AFTER
statement Mathematics
  param $SITE$
  param 10
  param 2
  param CODE
statement Mathematics
  param $CODE$
  param $AFTER$
  param 0
  param CODE
statement Terminate with Exit Code
  param $CODE$
)";

class SetupIisE2eTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("setup_iis_e2e_" + std::to_string(::getpid()) + "_" + std::to_string(GetParam()));
    fs::create_directories(root());
    // IIS of the version under test, as its setup leaves it in the registry.
    platform::machine::OsFacts facts = platform::machine::loadOsFacts(root().string()).facts;
    std::unique_ptr<reg::Registry> registry =
        reg::openRegistryFile(reg::registryFilePath(root().string()), reg::bitnessOf(facts));
    reg::HKEY key = 0;
    ASSERT_EQ(0, registry->RegCreateKeyExA(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\INetStp",
                                           0, reg::KEY_ALL_ACCESS, &key));
    for (auto [name, value] : {std::pair{"MajorVersion", reg::DWORD(GetParam())},
                               std::pair{"MinorVersion", reg::DWORD(0)}})
      registry->RegSetValueExA(key, name, reg::REG_DWORD,
                               reinterpret_cast<const reg::BYTE*>(&value), sizeof value);
    registry->RegCloseKey(key);
    // The configuration as a fresh IIS has it, written out.
    setup::WebServerStore store(storeFile(), {});
    setup::IisObject service = store.webService("localhost");
    store.setInfo(service);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path root() const { return dir_ / "root"; }
  std::string storeFile() const { return setup::webServerStoreFile(root().string()); }
  setup_e2e::SetupRun run(const std::string& description) {
    std::string program = (dir_ / "setup").string();
    scriptbuild::writeSetupProgram(SETUP_PATH,
                                   setup::writeScriptPayload(scriptbuild::parseDescription(
                                       setup_e2e::withCodes(description), "iis.kiv")),
                                   program);
    setup_e2e::putLibraryBeside(program);
    setup_e2e::putArchiveBeside(program);
    return setup_e2e::runSetupProgram(program, {"/s"}, root(), dir_);
  }
  std::string stored(const std::string& object, const std::string& property) {
    return setup::storedIisValue(storeFile(), object, property);
  }
  /// Every helper library left anywhere in the machine root.
  std::vector<std::string> helperFilesLeft() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
      if (entry.path().filename().string().starts_with("ahadmin_wrapper"))
        found.push_back(entry.path().string());
    }
    return found;
  }

  fs::path dir_;
};

TEST_P(SetupIisE2eTest, ASiteAndAFolderMadeControlledAndDeletedAgain) {
  bool helperRoad = GetParam() >= 7;
  std::string before = scriptbuild::readHostFile(storeFile());

  setup_e2e::SetupRun made = run(kMakeSite);
  EXPECT_EQ(31, made.status) << made.output;
  EXPECT_TRUE(made.traced("<ExitCode>31</ExitCode>")) << made.output;
  EXPECT_EQ("Shop", stored("2", "ServerComment"));
  EXPECT_EQ(":8080:", stored("2", "ServerBindings"));
  EXPECT_EQ("2", stored("2", "ServerState"));
  EXPECT_EQ("DefaultAppPool", stored("2/Root/shop", "AppPoolId"));
  EXPECT_EQ("2", stored("2/Root/shop", "AppIsolated"));
  EXPECT_EQ("xyz,text/plain;abc,", stored("2/Root/shop", "MimeMap"));
  // ASP.NET 2.0: the older road runs the registration tool (its stand-in
  // maps the scripts); the helper library takes the version itself.
  std::string maps = stored("2/Root/shop", "ScriptMaps");
  if (helperRoad) {
    EXPECT_EQ("v2.0", stored("2/Root/shop", "ManagedRuntimeVersion"));
    EXPECT_EQ("", maps);
    EXPECT_EQ(std::string::npos, made.output.find("<StandInTool>aspnet_regiis.exe")) << made.output;
  } else {
    EXPECT_EQ("?", stored("2/Root/shop", "ManagedRuntimeVersion"));
    EXPECT_NE(
        std::string::npos,
        maps.find(".aspx,C:\\Windows\\Microsoft.NET\\Framework\\v2.0.50727\\aspnet_isapi.dll"))
        << maps;
    // Recorded with its argument vector.
    EXPECT_NE(
        std::string::npos,
        made.output.find("<StandInTool>aspnet_regiis.exe [-s] [w3svc/2/Root/shop]</StandInTool>\n"))
        << made.output;
    EXPECT_EQ("", stored("2/Root", "ScriptMaps"));  // the folder's, not its site's
  }
  EXPECT_EQ(std::vector<std::string>{}, helperFilesLeft());

  setup_e2e::SetupRun deleted = run(kDeleteSite);
  EXPECT_EQ(20, deleted.status) << deleted.output;
  EXPECT_EQ(before, scriptbuild::readHostFile(storeFile()));
  EXPECT_EQ(std::vector<std::string>{}, helperFilesLeft());
}

INSTANTIATE_TEST_SUITE_P(IisVersions, SetupIisE2eTest, ::testing::Values(6, 7),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Iis" + std::to_string(info.param);
                         });

}  // namespace
