// The built `setup` changing the machine's accounts, shares and access lists
// and asking for IIS: a run makes a group, a user in it and in a built-in
// group, and a share, all kept in the machine root's stores; a second run
// finds them and deletes them; on a machine without IIS (no version key in
// its registry) the IIS statements give their failure results, from which
// the script makes its exit code.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/os_facts.h"
#include "platform/registry/registry.h"
#include "platform/winpath/host_file_system.h"
#include "setup/engines/accounts/access_lists.h"
#include "setup/engines/accounts/account_store.h"
#include "setup/engines/accounts/share_store.h"
#include "tests/setup_program_util.h"
#include "tools/scriptbuild/script_builder.h"
#include "tools/scriptbuild/script_description.h"

namespace {

namespace fs = std::filesystem;
using setup_e2e::SetupRun;

// A German Windows: the built-in groups carry their German names.
constexpr const char* kProfile = "UserName=Tester\r\nComputerName=SHOP-PC\r\nLocaleID=0x0407\r\n";

constexpr const char* kInstall = R"(
statement Set Variable
  param GROUP
  param Shop Staff
statement Set Variable
  param CLERK
  param clerk
statement Create Group
  param $GROUP$
  param the shop's staff
  param
statement Create User
  param $CLERK$
  param Anna Clerk
  param front desk
  param $PASSWORD$
  param
  param TRUE
  param
  param
  param """$GROUP$"",1",administrators
statement Create Share
  param C:\ShopData\
  param ShopData
  param the shop's data
statement Set Access Control
  param C:\ShopData
  param
  param
  param
  param TRUE
  param $GROUP$
  param
  param TRUE
  param TRUE
  param
  param
  param TRUE
  param
  param
  param
  param
)";

constexpr const char* kRemove = R"(
statement Set Variable
  param CLERK
  param clerk
statement Delete User
  param $CLERK$
  param
statement Delete Group
  param Shop Staff
  param
statement Delete Share
  param ShopData
)";

constexpr const char* kIis = R"(
statement Create IIS Site
  param Shop
  param next
  param
  param
  param 80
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
statement IIS Anonymous User
  param ANON
statement Set Variable
  param CODE
  param 40
statement Mathematics
  param $CODE$
  param $SITE$
  param 0
  param CODE
statement If
  param ANON
  param 0
  param
  param FALSE
statement Mathematics
  param $CODE$
  param 2
  param 0
  param CODE
statement End
statement Terminate with Exit Code
  param $CODE$
)";

class SetupSystemActionsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("setup_actions_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root() / "drive_c/ShopData");
    std::ofstream(root() / "osfacts.ini") << kProfile;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path root() const { return dir_ / "root"; }
  SetupRun run(const std::string& description, std::vector<std::string> args) {
    setup_e2e::writeDescribedSetup(dir_ / "setup", description);
    return setup_e2e::runSetupProgram((dir_ / "setup").string(), std::move(args), root(), dir_);
  }

  /// The machine's stores as the runs left them.
  struct Stores {
    explicit Stores(const fs::path& root)
        : facts(platform::machine::loadOsFacts(root.string()).facts),
          registry(platform::registry::openRegistryFile(
              platform::registry::registryFilePath(root.string()),
              platform::registry::bitnessOf(facts))),
          files(root.string()),
          accounts(*registry, facts),
          shares(*registry, files, facts.computerName),
          lists(*registry, files, accounts) {}
    platform::machine::OsFacts facts;
    std::unique_ptr<platform::registry::Registry> registry;
    platform::winpath::HostFileSystem files;
    setup::AccountStore accounts;
    setup::ShareStore shares;
    setup::AccessListStore lists;
  };

  fs::path dir_;
};

TEST_F(SetupSystemActionsE2eTest, ARunMakesAccountsAndAShareThatTheNextRunDeletes) {
  SetupRun install = run(kInstall, {"/s", "PASSWORD=Ge-heim-1"});
  ASSERT_EQ(0, install.status) << install.output;
  EXPECT_EQ(std::string::npos, install.output.find("Ge-heim-1"));
  {
    Stores stores(root());
    std::optional<setup::StoredGroup> staff = stores.accounts.group("shop staff");
    ASSERT_TRUE(staff);
    EXPECT_EQ("the shop's staff", staff->comment);
    EXPECT_EQ(std::vector<std::string>{"clerk"}, staff->members);
    EXPECT_EQ(std::vector<std::string>{"clerk"}, stores.accounts.group("Administratoren")->members);
    std::optional<setup::StoredUser> clerk = stores.accounts.user("clerk");
    ASSERT_TRUE(clerk);
    EXPECT_EQ("Anna Clerk", clerk->fullName);
    EXPECT_EQ(0x10001u, clerk->flags);
    EXPECT_TRUE(clerk->passwordSet);
    std::optional<setup::StoredShare> share = stores.shares.share("ShopData");
    ASSERT_TRUE(share);
    EXPECT_EQ("C:\\ShopData", share->path);
    setup::AccessList list = stores.lists.read(setup::SecuredObjectKind::File, "C:\\ShopData").list;
    ASSERT_TRUE(list);
    EXPECT_EQ((setup::AccessEntry{staff->sid, setup::kFileAllAccess, 3}), list->back());
  }
  // The password went nowhere but to the account.
  for (const char* file : {"registry.db", "registry.db-wal"}) {
    if (!fs::exists(root() / file)) continue;
    EXPECT_EQ(std::string::npos,
              scriptbuild::readHostFile((root() / file).string()).find("Ge-heim-1"))
        << file;
  }

  SetupRun remove = run(kRemove, {"/s"});
  ASSERT_EQ(0, remove.status) << remove.output;
  Stores stores(root());
  EXPECT_FALSE(stores.accounts.user("clerk"));
  EXPECT_FALSE(stores.accounts.group("Shop Staff"));
  EXPECT_EQ(std::vector<std::string>{}, stores.accounts.group("Administratoren")->members);
  EXPECT_FALSE(stores.shares.share("ShopData"));
}

// The machine root's registry has no "SOFTWARE\Microsoft\INetStp": IIS is
// not installed, and the older road, which that choice takes, reaches none.
TEST_F(SetupSystemActionsE2eTest, WithoutIisTheScriptMakesItsExitCodeFromTheFailures) {
  SetupRun r = run(kIis, {"/s"});
  EXPECT_EQ(42, r.status) << r.output;
  EXPECT_TRUE(r.traced("<ExitCode>42</ExitCode>")) << r.output;
  EXPECT_FALSE(fs::exists(root() / "iis"));  // nothing configured
}

}  // namespace
