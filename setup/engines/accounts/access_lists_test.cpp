/*
 * Checks how access lists turn into descriptor text and back, and how they are kept for files,
 * shares, services, printers and registry keys. The fixture puts the account, share and list
 * stores on one test machine, so an object made through one store or straight in the registry is
 * found by the list store. The usual path is to take a security object, change its entries, write
 * it back and read the list again through the store.
 */
#include "setup/engines/accounts/access_lists.h"

#include <gtest/gtest.h>

#include "setup/engines/accounts/account_store.h"
#include "setup/engines/accounts/share_store.h"
#include "setup/engines/system/engines_test_util.h"

namespace setup {
namespace {

using namespace platform::registry;

// The third number of an entry is a sum of bits, written as letter pairs: 3 is 1 + 2 and gives
// OICI, 9 is 1 + 8 and gives OIIO. An absent list and a list without entries need different texts,
// since the first restricts nothing and the second admits nobody.
TEST(DescriptorText, WritesAndReadsBack) {
  struct Case {
    AccessList list;
    const char* text;
  };
  const Case cases[] = {
      {std::nullopt, "D:NO_ACCESS_CONTROL"},
      {std::vector<AccessEntry>{}, "D:"},
      {std::vector<AccessEntry>{{"S-1-1-0", 0x1200A9, 3}, {"S-1-5-11", 0xF0010, 9}},
       "D:(A;OICI;0x1200a9;;;S-1-1-0)(A;OIIO;0xf0010;;;S-1-5-11)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, descriptorText(c.list));
    // The outer optional says whether parsing worked, the inner one whether there is a list. The
    // first case therefore expects a filled outer optional around an empty inner one.
    EXPECT_EQ(std::optional<AccessList>(c.list), parseDescriptorText(c.text));
  }
  // The texts fail for an absent "D:" part, an unknown flag, a mask without 0x, an entry type
  // other than A, an unclosed entry and a name in place of a SID.
  for (const char* bad : {"", "O:BA", "D:(A;XX;0x1;;;S-1-1-0)", "D:(A;;1;;;S-1-1-0)",
                          "D:(D;;0x1;;;S-1-1-0)", "D:(A;;0x1;;;S-1-1-0", "D:(A;;0x1;;;Everyone)"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseDescriptorText(bad).has_value());
  }
}

class AccessListStoreTest : public ::testing::Test {
 protected:
  AccessListStoreTest() {
    bench.facts.computerName = "SHOP-PC";
    bench.facts.userName = "Tester";
  }
  /// Grants Everyone read through a security object and writes it back.
  std::uint32_t grantEveryone(SecurityObject& object) {
    // Dropping the old entries first keeps a repeated grant from leaving two entries for Everyone.
    object.removeEntries(kEveryoneSid);
    object.addAllowed(kEveryoneSid, kFileGenericRead, kObjectInherit | kContainerInherit);
    return object.writeBack();
  }
  AccessList defaultWithEveryone() {
    AccessList list = defaultAccessList();
    list->push_back({"S-1-1-0", kFileGenericRead, 3});
    return list;
  }

  // The bench must stay the first member: the stores below are built from its registry and file
  // system and are destroyed before it.
  EngineMachine bench;
  AccountStore accounts{*bench.registry, bench.facts};
  ShareStore shares{*bench.registry, bench.fs(), "SHOP-PC"};
  AccessListStore lists{*bench.registry, bench.fs(), accounts};
};

TEST_F(AccessListStoreTest, EachKindKeepsItsListWithItsObject) {
  bench.machine.mkdir("drive_c/Data");
  bench.machine.put("drive_c/Data/a.txt", "x");
  ASSERT_EQ(0u, shares.CreateShare("C:\\Data", "Data", "", ""));
  bench.registryHelpers.RegPutDWord(HKEY_LOCAL_MACHINE,
                                    "SYSTEM\\CurrentControlSet\\Services\\ShopSvc", "Start", 2);
  bench.registryHelpers.RegPutString(HKEY_LOCAL_MACHINE,
                                     "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Till",
                                     "Port", "LPT1:");
  struct Case {
    SecuredObjectKind kind;
    const char* name;
  };
  const Case cases[] = {{SecuredObjectKind::File, "C:\\Data"},
                        {SecuredObjectKind::File, "c:\\data\\A.TXT"},
                        {SecuredObjectKind::Share, "DATA"},
                        {SecuredObjectKind::Service, "ShopSvc"},
                        {SecuredObjectKind::Printer, "Till"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder comes before its file in the cases, so this also shows that an inheritable grant
    // on C:\Data does not change the list read for a.txt. The changed letter case in two names
    // must still reach the same objects.
    EXPECT_EQ(defaultAccessList(), lists.read(c.kind, c.name).list);
    EXPECT_EQ(0u, grantEveryone(*lists.securityObject(c.kind, c.name)));
    EXPECT_EQ(defaultWithEveryone(), lists.read(c.kind, c.name).list);
  }
  EXPECT_EQ(defaultAccessList(), lists.read(SecuredObjectKind::File, "C:\\").list);
  // A share that goes takes its list with it.
  ASSERT_EQ(0u, shares.DeleteShare("Data", ""));
  // Only a new share of the same name can show a leftover list, because a missing share reads as
  // an error.
  ASSERT_EQ(0u, shares.CreateShare("C:\\Data", "Data", "", ""));
  EXPECT_EQ(defaultAccessList(), lists.read(SecuredObjectKind::Share, "Data").list);
}

TEST_F(AccessListStoreTest, TheFullGrantReplacesTheReadGrant) {
  bench.machine.mkdir("drive_c/Data");
  std::unique_ptr<SecurityObject> object =
      lists.securityObject(SecuredObjectKind::File, "C:\\Data");
  EXPECT_EQ(0u, grantEveryone(*object));
  object->removeEntries(kEveryoneSid);
  object->addAllowed(kEveryoneSid, kFileAllAccess, kObjectInherit | kContainerInherit);
  EXPECT_EQ(0u, object->writeBack());
  AccessList expected = defaultAccessList();
  expected->push_back({"S-1-1-0", kFileAllAccess, 3});
  EXPECT_EQ(expected, lists.read(SecuredObjectKind::File, "C:\\Data").list);
}

TEST_F(AccessListStoreTest, ObjectsThatDoNotExist) {
  struct Case {
    SecuredObjectKind kind;
    const char* name;
    std::uint32_t error;
  };
  const Case cases[] = {{SecuredObjectKind::File, "C:\\Nothing", 2},
                        {SecuredObjectKind::File, "", 2},
                        {SecuredObjectKind::File, "/tmp", 5},
                        {SecuredObjectKind::Share, "Nothing", kNerrNetNameNotFound},
                        {SecuredObjectKind::Service, "Nothing", kErrorServiceDoesNotExist},
                        {SecuredObjectKind::Service, "a\\b", 123},
                        {SecuredObjectKind::Printer, "Nothing", kErrorInvalidPrinterName}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error, lists.read(c.kind, c.name).error);
    // A security object is handed out even for a missing target, so the error shows up only at the
    // write and must equal the one from reading.
    EXPECT_EQ(c.error, grantEveryone(*lists.securityObject(c.kind, c.name)));
  }
}

TEST_F(AccessListStoreTest, RegistryKeysUseTheirOwnSecurity) {
  HKEY key = 0;
  ASSERT_EQ(0, bench.registry->RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", 0,
                                               KEY_READ | KEY_WRITE | WRITE_DAC, &key));
  std::unique_ptr<SecurityObject> object = lists.keySecurityObject(key);
  object->removeList();
  EXPECT_EQ(0u, object->writeBack());
  EXPECT_EQ(AccessList(), lists.readKey(key).list);
  DWORD size = 64;
  char text[64] = {};
  ASSERT_EQ(0, bench.registry->RegGetKeySecurity(key, 4, reinterpret_cast<BYTE*>(text), &size));
  // The size comes back as the 19 characters of the text, with no terminating null counted.
  EXPECT_EQ("D:NO_ACCESS_CONTROL", std::string(text, size));
  bench.registry->RegCloseKey(key);
  // A handle without WRITE_DAC cannot change it.
  ASSERT_EQ(0, bench.registry->RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", 0,
                                             KEY_READ | KEY_WRITE, &key));
  // The key has no access list at this point, so the 5 (access denied) comes from the rights of
  // the handle and not from the key's own security.
  EXPECT_EQ(5u, grantEveryone(*lists.keySecurityObject(key)));
  bench.registry->RegCloseKey(key);
}

TEST_F(AccessListStoreTest, NoListAndAnUnreadableDescriptor) {
  bench.machine.put("drive_c/a.txt");
  ASSERT_EQ(0u, lists.write(SecuredObjectKind::File, "C:\\a.txt", AccessList()));
  EXPECT_EQ(AccessList(), lists.read(SecuredObjectKind::File, "C:\\a.txt").list);
  HKEY key = 0;
  ASSERT_EQ(0, bench.registry->RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Odd", 0,
                                               KEY_ALL_ACCESS | WRITE_DAC, &key));
  const char junk[] = "\x01\x00\x04\x80";
  ASSERT_EQ(0, bench.registry->RegSetKeySecurity(key, 4, reinterpret_cast<const BYTE*>(junk), 4));
  EXPECT_EQ(kErrorInvalidSecurityDescr, lists.readKey(key).error);
  // Changing entries needs the old list, so an unreadable descriptor makes the grant fail with the
  // same error as the read.
  EXPECT_EQ(kErrorInvalidSecurityDescr, grantEveryone(*lists.keySecurityObject(key)));
  bench.registry->RegCloseKey(key);
}

TEST_F(AccessListStoreTest, Accounts) {
  ASSERT_EQ(0u, accounts.NetLocalGroupAdd("", "Staff", ""));
  EXPECT_EQ(accounts.processUserSid(), lists.processUserSid());
  EXPECT_EQ(accounts.group("Staff")->sid, lists.accountSid("staff"));
  EXPECT_EQ("S-1-5-32-545", lists.accountSid("Users"));
  EXPECT_EQ("", lists.accountSid("nobody"));
}

}  // namespace
}  // namespace setup
