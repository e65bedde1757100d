/*
 * Tests the account routines from the outside: they are called through LocalAccounts, and the
 * result is read back from the store beneath. A bench bundles a memory registry, the store, the
 * set of system libraries and the routines, and a test makes a new one for each case that needs a
 * clean machine. Removing a library or an entry from the bench shows when the routines look for
 * it. The locale decides under which names the built-in groups exist.
 */
#include "setup/engines/accounts/local_accounts.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "setup/engines/accounts/account_store.h"

namespace setup {
namespace {

// 0x0409 is English (United States), so built-in groups have their English names unless a test
// asks for another locale.
platform::machine::OsFacts accountFacts(std::uint32_t localeId = 0x0409) {
  platform::machine::OsFacts facts;
  facts.computerName = "SHOP-PC";
  facts.userName = "Tester";
  facts.localeId = localeId;
  return facts;
}

/// The account routines over a store in a memory registry.
struct AccountsBench {
  explicit AccountsBench(std::uint32_t localeId = 0x0409)
      : store(*registry, accountFacts(localeId)) {}

  // The order of these members matters: the store is built on the registry, and the routines keep
  // references to the store and the libraries.
  std::unique_ptr<platform::registry::Registry> registry = platform::registry::memoryRegistry();
  AccountStore store;
  SystemLibraries libraries;
  LocalAccounts accounts{store, libraries};

  std::uint32_t createUser(const std::string& name, std::vector<std::string> groups = {}) {
    NewLocalUser user;
    user.name = name;
    user.password = "Secret1!";
    return accounts.CreateLocalUser(user, groups);
  }
  std::vector<std::string> members(const std::string& group) {
    std::optional<StoredGroup> found = store.group(group);
    // A group that does not exist gives a marker text instead of an empty list. A comparison with
    // an empty list therefore also proves that the group is there.
    return found ? found->members : std::vector<std::string>{"<no group " + group + ">"};
  }
};

using Names = std::vector<std::string>;

TEST(BuiltinGroupSid, EnglishNamesIgnoringCase) {
  EXPECT_EQ("S-1-5-32-544", BuiltinGroupSid("administrators"));
  EXPECT_EQ("S-1-5-32-545", BuiltinGroupSid("USERS"));
  EXPECT_EQ("S-1-5-32-573", BuiltinGroupSid("Event Log Readers"));
  // A local name is not translated. The empty result makes CreateLocalUser use the name as
  // written, which is how the German name still reaches its group.
  EXPECT_EQ("", BuiltinGroupSid("Administratoren"));
  EXPECT_EQ("", BuiltinGroupSid("Everyone"));  // an account, no local group
  EXPECT_EQ("", BuiltinGroupSid(""));
}

TEST(LocalAccounts, GroupsOfANewUser) {
  struct Case {
    const char* title;
    std::uint32_t locale;
    Names groups;
    const char* group;  // where the user is expected
  };
  const Case cases[] = {
      {"built-in group in lower case, German system",
       0x0407,
       {"administrators"},
       "Administratoren"},
      {"built-in group, English system", 0x0409, {"Power Users"}, "Power Users"},
      {"unknown name used as written", 0x0407, {"Shop Staff"}, "Shop Staff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    AccountsBench bench(c.locale);
    // Made for every case, though only the last one joins it; in the others it shows that an extra
    // group does not disturb the built-in ones.
    ASSERT_EQ(0u, bench.accounts.AddLocalGroup("", "Shop Staff", "the staff"));
    EXPECT_EQ(0u, bench.createUser("clerk", c.groups));
    EXPECT_EQ(Names{"clerk"}, bench.members(c.group));
  }
}

TEST(LocalAccounts, AnEnglishNameOnAGermanSystemIsNoGroupOfItsOwn) {
  AccountsBench bench(0x0407);
  // The user is still created; just the membership call fails, and its status is not reported.
  bench.createUser("clerk", {"Shop Staff"});  // no such group: no membership
  EXPECT_FALSE(bench.store.group("Administrators"));
  EXPECT_FALSE(bench.store.group("Shop Staff"));
  EXPECT_EQ(Names{}, bench.members("Administratoren"));
}

TEST(LocalAccounts, MembershipsAreAddedAfterAFailedAdd) {
  AccountsBench bench;
  ASSERT_EQ(0u, bench.createUser("clerk"));
  // The add is refused, yet the memberships follow. CLERK is looked up ignoring case, finds the
  // first user, and the groups list it under its stored name "clerk".
  EXPECT_EQ(kNerrUserExists, bench.createUser("CLERK", {"Users", "Guests"}));
  EXPECT_EQ(Names{"clerk"}, bench.members("Users"));
  EXPECT_EQ(Names{"clerk"}, bench.members("Guests"));
}

TEST(LocalAccounts, AnEmptyGroupListMakesNoMembershipCall) {
  AccountsBench bench;
  // With this entry gone, any call that gets as far as binding it throws. A plain 0 below thus
  // proves that the routine returned earlier.
  bench.libraries.removeEntry(kNetApiLibrary, "NetLocalGroupAddMembers");
  EXPECT_EQ(0u, bench.createUser("clerk"));
  EXPECT_EQ(0u, bench.accounts.AddLocalGroupMember("", "", "Users"));
  EXPECT_EQ(0u, bench.accounts.AddLocalGroupMember("", "clerk", ""));
  EXPECT_EQ(0u, bench.accounts.AddLocalGroupMember("", "nobody", "Users"));  // no SID
  // Here the new user has an identifier and the group a name, so the binding is reached and its
  // error comes through CreateLocalUser.
  EXPECT_THROW(bench.createUser("clerk2", {"Users"}), std::runtime_error);
}

TEST(LocalAccounts, UserRecordFlags) {
  struct Case {
    bool cannotChange, neverExpires, disabled;
    std::uint32_t flags;
  };
  // The sums are made of 0x1 for the script flag, which is set in all cases, 0x40 for cannot
  // change, 0x10000 for never expires and 0x2 for disabled. All three options give 0x10043.
  const Case cases[] = {{false, false, false, 0x1},
                        {false, true, true, 0x1 + 0x2 + 0x10000},
                        {true, false, false, 0x41},
                        {true, true, true, 0x10043}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    AccountsBench bench;
    NewLocalUser user;
    user.name = "clerk";
    user.fullName = "Anna Clerk";
    user.comment = "front desk";
    user.cannotChangePassword = c.cannotChange;
    user.passwordNeverExpires = c.neverExpires;
    user.disabled = c.disabled;
    ASSERT_EQ(0u, bench.accounts.CreateLocalUser(user, {}));
    std::optional<StoredUser> stored = bench.store.user("Clerk");
    ASSERT_TRUE(stored);
    EXPECT_EQ(c.flags, stored->flags);
    EXPECT_EQ(kUserPrivUser, stored->privilege);
    EXPECT_EQ(kTimeqForever, stored->accountExpires);
    EXPECT_EQ("Anna Clerk", stored->fullName);
    EXPECT_EQ("front desk", stored->comment);
    // No password was given in the request, so none is marked as set.
    EXPECT_FALSE(stored->passwordSet);
  }
}

TEST(LocalAccounts, MissingLibraryOrEntryIsTheStatementsError) {
  struct Case {
    const char* library;
    const char* entry;  // null: the whole library
    const char* message;
  };
  // The library is removed under an upper-case name, while the message keeps the routines' own
  // spelling.
  const Case cases[] = {
      {"NETAPI32.DLL", nullptr, "Library not found: netapi32.dll"},
      {"netapi32.dll", "NetUserAdd", "Function not found: netapi32.dll NetUserAdd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    AccountsBench bench;
    if (c.entry) {
      bench.libraries.removeEntry(c.library, c.entry);
    } else {
      bench.libraries.removeLibrary(c.library);
    }
    try {
      bench.createUser("clerk");
      // Reached only when no exception was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(c.message, e.what());
    }
    // The entry is bound before the record goes to the store, so a failed binding leaves no user
    // behind.
    EXPECT_FALSE(bench.store.user("clerk"));
  }
}

TEST(LocalAccounts, ABoundEntryIsKeptForTheRun) {
  AccountsBench bench;
  ASSERT_EQ(0u, bench.accounts.AddLocalGroup("", "Staff", ""));
  bench.libraries.removeLibrary(kNetApiLibrary);
  // The status comes from the store, which shows that the call went through without the library:
  // this entry was bound by the first call.
  EXPECT_EQ(kErrorAliasExists, bench.accounts.AddLocalGroup("", "staff", ""));
  // Entries are bound one by one. Deleting was not used before the library went, so its binding
  // fails now.
  EXPECT_THROW(bench.accounts.DeleteLocalGroup("", "Staff"), std::runtime_error);
}

TEST(LocalAccounts, WithoutTheSidConversionBuiltinGroupsGiveNoMembership) {
  AccountsBench bench;
  bench.libraries.removeEntry(kAdvApiLibrary, "ConvertStringSidToSidW");
  EXPECT_EQ(0u, bench.createUser("clerk", {"Users"}));
  EXPECT_EQ(Names{}, bench.members("Users"));
  // The identifier is a known one; the lookup gives nothing just because the conversion entry is
  // gone.
  EXPECT_EQ(std::nullopt, bench.accounts.SidTextToAccountName("S-1-5-32-545"));
}

TEST(LocalAccounts, DeleteUserAndGroup) {
  AccountsBench bench;
  bench.accounts.AddLocalGroup("", "Staff", "");
  bench.createUser("clerk", {"Staff", "Users"});
  // The computer may be named with leading backslashes and in any case, as may the user.
  EXPECT_EQ(0u, bench.accounts.DeleteLocalUser("\\\\shop-pc", "CLERK"));
  EXPECT_FALSE(bench.store.user("clerk"));
  EXPECT_EQ(Names{}, bench.members("Staff"));  // its memberships went with it
  EXPECT_EQ(Names{}, bench.members("Users"));
  EXPECT_EQ(kNerrUserNotFound, bench.accounts.DeleteLocalUser("", "clerk"));
  EXPECT_EQ(0u, bench.accounts.DeleteLocalGroup("", "staff"));
  EXPECT_EQ(kNerrGroupNotFound, bench.accounts.DeleteLocalGroup("", "Staff"));
  // A built-in group exists but cannot be deleted, which has a code of its own, different from
  // that of an unknown group.
  EXPECT_EQ(kNerrSpeGroupOp, bench.accounts.DeleteLocalGroup("", "Users"));
}

}  // namespace
}  // namespace setup
