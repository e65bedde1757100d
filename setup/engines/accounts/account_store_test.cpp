/*
 * Checks how users, local groups and their identifiers are kept in a registry and found again by
 * name, ignoring case, or by identifier. The fixture's tests work on a memory registry with a
 * store for computer SHOP-PC and user Tester; the language test and the file test build their own.
 * Status codes are compared as plain numbers, with 0 for success. The file test drops its first
 * store and registry before it opens the same file again, so what it then finds can only have come
 * from that file.
 */
#include "setup/engines/accounts/account_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/registry/registry.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace setup {
namespace {

using platform::registry::HKEY_LOCAL_MACHINE;

// Tester is the profile's user, which the store knows without a NetUserAdd. The tests expect it to
// have the identifier ending in 1000, to block a new user of that name and to refuse deletion.
platform::machine::OsFacts storeFacts() {
  platform::machine::OsFacts facts;
  facts.computerName = "SHOP-PC";
  facts.userName = "Tester";
  return facts;
}

// An empty password is what leaves passwordSet false in the stored user. Fields not set here keep
// the defaults of UserInfo2.
UserInfo2 userInfo(const std::string& name, const std::string& password = "") {
  UserInfo2 info;
  info.name = name;
  info.password = password;
  info.flags = kUfScript;
  return info;
}

class AccountStoreTest : public ::testing::Test {
 protected:
  // Declared before the store because members are built in this order: the store's initializer
  // dereferences the registry, and the registry must still exist when the store is destroyed.
  std::unique_ptr<platform::registry::Registry> registry = platform::registry::memoryRegistry();
  AccountStore store{*registry, storeFacts()};
};

TEST_F(AccountStoreTest, KeepsNoPasswordText) {
  ASSERT_EQ(0u, store.NetUserAdd("", userInfo("clerk", "Pa55-Secret")));
  ASSERT_EQ(0u, store.NetUserAdd("", userInfo("guest2")));
  EXPECT_TRUE(store.user("clerk")->passwordSet);
  EXPECT_FALSE(store.user("guest2")->passwordSet);
  // No value of the user's key holds the password.
  RegistryViewMask mask;
  RegistryHelpers helpers(*registry, mask);
  std::string key = "SAM\\Accounts\\Users\\clerk";
  // The value names come back as one text, separated by CR LF.
  std::string names = helpers.RegListValueNames(HKEY_LOCAL_MACHINE, key).value;
  // Without this check an empty list would let the loop below pass without having looked at a
  // single value.
  ASSERT_NE(std::string::npos, names.find("PasswordSet"));
  for (std::size_t start = 0; start < names.size();) {
    // The last name has no separator after it, so find gives npos and min cuts it to the size. For
    // "Flags\r\nName" the ends are 5 and 11, the next starts 7 and 13, and 13 stops the loop.
    std::size_t end = std::min(names.find("\r\n", start), names.size());
    std::string name = names.substr(start, end - start);
    // The value's own type is asked for first and passed on, so that string and number values
    // alike can be read as text.
    std::string data =
        helpers
            .RegGetValue(HKEY_LOCAL_MACHINE, key, name,
                         helpers.RegGetValueType(HKEY_LOCAL_MACHINE, key, name).value)
            .value;
    EXPECT_EQ(std::string::npos, data.find("Pa55")) << name;
    start = end + 2;
  }
}

TEST_F(AccountStoreTest, StatusCodes) {
  ASSERT_EQ(0u, store.NetLocalGroupAdd("", "Staff", "the staff"));
  ASSERT_EQ(0u, store.NetUserAdd("", userInfo("clerk")));
  struct Case {
    const char* title;
    std::uint32_t status;
    std::uint32_t expected;
  };
  // The calls run while the array is filled, from top to bottom, so the order of the rows matters:
  // they build on the clerk and Staff made above, and the last row deletes Staff. In "member
  // twice" the comma operator drops the first call's status and keeps the second's.
  const Case cases[] = {
      {"user again", store.NetUserAdd("", userInfo("Clerk")), kNerrUserExists},
      {"user named as a group", store.NetUserAdd("", userInfo("staff")), kNerrGroupExists},
      {"user named as the profile's", store.NetUserAdd("", userInfo("tester")), kNerrUserExists},
      {"user named as a built-in group", store.NetUserAdd("", userInfo("Users")),
       kErrorAliasExists},
      {"bad user name", store.NetUserAdd("", userInfo("a/b")), kNerrBadUsername},
      {"user name of 21 characters", store.NetUserAdd("", userInfo(std::string(21, 'x'))),
       kNerrBadUsername},
      {"another computer", store.NetUserAdd("\\\\OTHER", userInfo("x")), kErrorBadNetPath},
      {"group again", store.NetLocalGroupAdd("", "STAFF", ""), kErrorAliasExists},
      {"group named as a user", store.NetLocalGroupAdd("", "clerk", ""), kNerrUserExists},
      {"group of a bad name", store.NetLocalGroupAdd("", "a\\b", ""), kErrorInvalidAccountName},
      {"member twice",
       (store.NetLocalGroupAddMembers("", "Staff", store.user("clerk")->sid),
        store.NetLocalGroupAddMembers("", "staff", store.user("clerk")->sid)),
       kErrorMemberInAlias},
      {"unknown member", store.NetLocalGroupAddMembers("", "Staff", "S-1-5-21-1-2-3-4"),
       kErrorNoSuchMember},
      {"unknown group", store.NetLocalGroupAddMembers("", "Nobody", store.user("clerk")->sid),
       kNerrGroupNotFound},
      {"the profile's user", store.NetUserDel("", "Tester"), kErrorAccessDenied},
      {"unknown user", store.NetUserDel("", "nobody"), kNerrUserNotFound},
      {"this computer by name", store.NetLocalGroupDel("shop-pc", "Staff"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(c.expected, c.status);
  }
}

TEST_F(AccountStoreTest, AnAccountCutShortIsMadeAgain) {
  RegistryViewMask mask;
  RegistryHelpers helpers(*registry, mask);
  // A run killed in the middle of the user's creation left its key.
  helpers.RegPutString(HKEY_LOCAL_MACHINE, "SAM\\Accounts\\Users\\clerk", "Name", "clerk");
  helpers.RegPutDWord(HKEY_LOCAL_MACHINE, "SAM\\Accounts\\Users\\clerk", "Flags", 2);
  // A key that holds just Name and Flags does not count as a user, neither here nor for the name
  // lookup.
  EXPECT_FALSE(store.user("clerk"));
  EXPECT_EQ(kErrorNoneMapped, store.LookupAccountName("", "clerk").error);
  ASSERT_EQ(0u, store.NetUserAdd("", userInfo("clerk")));
  // The leftover flags of 2 must be replaced, not merged: merging them with the script flag 1
  // would give 3.
  EXPECT_EQ(kUfScript, store.user("clerk")->flags);
}

TEST_F(AccountStoreTest, LookupsByNameAndIdentifier) {
  ASSERT_EQ(0u, store.NetUserAdd("", userInfo("Clerk")));
  std::string clerk = store.user("clerk")->sid;
  std::string tester = store.processUserSid();
  EXPECT_TRUE(clerk.starts_with("S-1-5-21-"));
  // 1000 is the profile's user; the first account added to a new store follows with 1001.
  EXPECT_TRUE(tester.ends_with("-1000"));
  // Both endings, "-1000" and "-1001", are five characters long. What is left after cutting them
  // is the machine's part, which has to be the same for both accounts.
  EXPECT_EQ(tester.substr(0, tester.size() - 5), clerk.substr(0, clerk.size() - 5));
  EXPECT_TRUE(clerk.ends_with("-1001"));

  struct Case {
    const char* name;
    std::string sid;
  };
  // The expected identifiers show that a name may carry the computer or BUILTIN as its domain, and
  // that case is ignored.
  const Case cases[] = {{"clerk", clerk},
                        {"SHOP-PC\\CLERK", clerk},
                        {"Tester", tester},
                        {"Everyone", "S-1-1-0"},
                        {"BUILTIN\\Users", "S-1-5-32-545"},
                        {"Authenticated Users", "S-1-5-11"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SidLookup found = store.LookupAccountName("", c.name);
    EXPECT_EQ(0u, found.error);
    EXPECT_EQ(c.sid, found.sid);
  }
  EXPECT_EQ(kErrorNoneMapped, store.LookupAccountName("", "nobody").error);
  EXPECT_EQ(kErrorBadNetPath, store.LookupAccountName("OTHER", "clerk").error);
  EXPECT_EQ("Clerk", store.LookupAccountSid(clerk));
  EXPECT_EQ("Tester", store.LookupAccountSid(tester));
  EXPECT_EQ("Administrators", store.LookupAccountSid("S-1-5-32-544"));
  EXPECT_EQ(std::nullopt, store.LookupAccountSid("S-1-5-21-9-9-9-9"));
}

TEST(AccountStoreLanguage, BuiltinGroupsCarryTheProfilesLanguage) {
  auto registry = platform::registry::memoryRegistry();
  platform::machine::OsFacts facts = storeFacts();
  facts.localeId = 0x0807;  // German (Switzerland)
  AccountStore store(*registry, facts);
  EXPECT_EQ("Administratoren", store.LookupAccountSid("S-1-5-32-544"));
  // \xE4 is the a-umlaut in Windows-1252. The escape ends there because the "s" after it is no hex
  // digit.
  EXPECT_EQ("G\xE4ste", store.LookupAccountSid("S-1-5-32-546"));
  EXPECT_EQ("Jeder", store.LookupAccountSid("S-1-1-0"));
  ASSERT_TRUE(store.group("administratoren"));
  EXPECT_EQ("Administratoren", store.group("administratoren")->name);
  // The store itself knows a built-in group under its local name alone. Translating English names
  // is the work of BuiltinGroupSid, one layer above.
  EXPECT_FALSE(store.group("Administrators"));
  EXPECT_EQ(kErrorNoneMapped, store.LookupAccountName("", "Administrators").error);
}

TEST(AccountStoreFile, ALaterRunFindsTheAccounts) {
  platform::winpath::TempMachine machine;
  std::string file = platform::registry::registryFilePath(machine.root());
  {
    // The inner scope ends the first registry and store before the file is opened a second time.
    auto registry = platform::registry::openRegistryFile(file, {});
    AccountStore store(*registry, storeFacts());
    ASSERT_EQ(0u, store.NetLocalGroupAdd("", "Staff", "the staff"));
    ASSERT_EQ(0u, store.NetUserAdd("", userInfo("clerk", "pw")));
    ASSERT_EQ(0u, store.NetLocalGroupAddMembers("", "Staff", store.user("clerk")->sid));
  }
  auto registry = platform::registry::openRegistryFile(file, {});
  AccountStore store(*registry, storeFacts());
  std::optional<StoredGroup> staff = store.group("staff");
  ASSERT_TRUE(staff);
  EXPECT_EQ("Staff", staff->name);
  EXPECT_EQ("the staff", staff->comment);
  EXPECT_EQ(std::vector<std::string>{"clerk"}, staff->members);
  EXPECT_EQ(0u, store.NetUserAdd("", userInfo("second")));
  // Groups and users draw on one series of numbers, and it goes on after reopening: Tester has
  // 1000, Staff took 1001, clerk 1002, so the next account gets 1003.
  EXPECT_TRUE(store.user("second")->sid.ends_with("-1003"));
}

}  // namespace
}  // namespace setup
