/*
 * Runs the helpers against an in-memory registry. Most tests write through one helper and read
 * through another; where the helpers could not produce the stored bytes, raw writes them directly,
 * and stored reads them back with terminators. The remaining tests cover removal, listings and the
 * choice of view. The last one replaces the store with GrowingValue to imitate a value that
 * changes during a read.
 */
#include "setup/system/registry_helpers.h"

#include <gtest/gtest.h>

#include "platform/registry/memory_registry_store.h"
#include "platform/registry/registry.h"

namespace setup {
namespace {

using namespace platform::registry;

TEST(HexToBytes, Cases) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // Results with zero bytes need an explicit length, since a plain literal would end at the first
  // NUL. "Z" still gives one byte, because the length depends only on the text's size.
  const Case cases[] = {
      {"0A1B", std::string("\x0A\x1B", 2)},
      {"ABC", std::string("\xAB\x0C", 2)},  // a trailing digit is a byte of its own
      {"0AZZ10", std::string("\x0A\0\0", 3)},
      {"ff00", std::string("\xFF\0", 2)},
      {"", ""},
      {"Z", std::string("\0", 1)},
      {"1", std::string("\x01", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.bytes, HexToBytes(c.text));
  }
}

class RegistryHelpersTest : public ::testing::Test {
 protected:
  // The order of these members matters: reg keeps references to the registry and the mask, so both
  // must be built before it and destroyed after it. The mask starts at 0, which adds no view flag.
  std::unique_ptr<Registry> registry = memoryRegistry(Bitness{true, true});
  RegistryViewMask mask;
  RegistryHelpers reg{*registry, mask};

  /// Stores raw bytes as they are, past the helpers.
  void raw(const char* key, const char* name, DWORD type, const std::string& data) {
    // Needed for data the writers never produce, such as a string without its NUL or a double word
    // of 8 bytes.
    HKEY k = 0;
    ASSERT_EQ(0, registry->RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, KEY_WRITE, &k));
    registry->RegSetValueExA(k, name, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size()));
    registry->RegCloseKey(k);
  }
  std::string stored(const char* key, const char* name) {
    // Asks for the stored type first and passes it back as the expected one, so the type check
    // holds and the bytes come back with their terminators. A missing value reads as "".
    return reg
        .RegGetValue(HKEY_CURRENT_USER, key, name,
                     reg.RegGetValueType(HKEY_CURRENT_USER, key, name).value)
        .value;
  }
};

TEST_F(RegistryHelpersTest, WritersStoreTheirTerminators) {
  EXPECT_TRUE(reg.RegPutString(HKEY_CURRENT_USER, "Software\\Kiv\\New", "S", "text"));
  EXPECT_TRUE(reg.RegPutExpandString(HKEY_CURRENT_USER, "Software\\Kiv\\New", "E", "%TEMP%"));
  EXPECT_TRUE(
      reg.RegPutMultiString(HKEY_CURRENT_USER, "Software\\Kiv\\New", "M", std::string("a\0b", 3)));
  EXPECT_TRUE(reg.RegPutDWord(HKEY_CURRENT_USER, "Software\\Kiv\\New", "D", 0x01020304));
  EXPECT_TRUE(reg.RegPutBinary(HKEY_CURRENT_USER, "Software\\Kiv\\New", "B", ""));
  EXPECT_EQ(std::string("text\0", 5), stored("Software\\Kiv\\New", "S"));
  EXPECT_EQ(std::string("%TEMP%\0", 7), stored("Software\\Kiv\\New", "E"));
  // Three bytes of items, the NUL of the last item and the NUL of the list make 5.
  EXPECT_EQ(std::string("a\0b\0\0", 5), stored("Software\\Kiv\\New", "M"));
  EXPECT_EQ(std::string("\x04\x03\x02\x01", 4), stored("Software\\Kiv\\New", "D"));
  // The type is checked instead of the data, because an empty binary value and a missing one both
  // read as "".
  EXPECT_EQ(REG_BINARY, reg.RegGetValueType(HKEY_CURRENT_USER, "Software\\Kiv\\New", "B").value);

  // The path holds two backslashes in a row, so one key name in it is empty, which the registry
  // refuses.
  auto bad = reg.RegPutString(HKEY_CURRENT_USER, "Software\\\\Kiv", "S", "x");
  EXPECT_FALSE(bad);
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), bad.error);
}

TEST_F(RegistryHelpersTest, StringReadersDropOnlyATerminatingNul) {
  reg.RegPutString(HKEY_CURRENT_USER, "Software\\Kiv", "Written", "C:\\KR");
  raw("Software\\Kiv", "NoNul", REG_SZ, "abc");
  raw("Software\\Kiv", "Empty", REG_SZ, "");
  raw("Software\\Kiv", "Expand", REG_EXPAND_SZ, std::string("%WINDIR%\0", 9));
  reg.RegPutMultiString(HKEY_CURRENT_USER, "Software\\Kiv", "Multi", std::string("a\0b", 3));
  reg.RegPutDWord(HKEY_CURRENT_USER, "Software\\Kiv", "Count", 7);
  struct Case {
    const char* name;
    DWORD type;
    bool ok;
    DWORD error;
    std::string text;
  };
  // "Multi" is stored as 5 bytes and loses only the last, so 4 come back. "Count" exists as a
  // double word, so reading it as a string must fail without an error code, unlike "Missing".
  const Case cases[] = {
      {"Written", REG_SZ, true, 0, "C:\\KR"},
      {"NoNul", REG_SZ, true, 0, "abc"},  // the whole text
      {"Empty", REG_SZ, true, 0, ""},
      {"Expand", REG_EXPAND_SZ, true, 0, "%WINDIR%"},  // not expanded
      {"Multi", REG_MULTI_SZ, true, 0, std::string("a\0b\0", 4)},
      {"Count", REG_SZ, false, 0, ""},  // another type: no error code
      {"Missing", REG_SZ, false, ERROR_FILE_NOT_FOUND, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's type picks the reader, and with it the type that the reader expects.
    auto r = c.type == REG_SZ ? reg.RegGetString(HKEY_CURRENT_USER, "Software\\Kiv", c.name)
             : c.type == REG_EXPAND_SZ
                 ? reg.RegGetExpandString(HKEY_CURRENT_USER, "Software\\Kiv", c.name)
                 : reg.RegGetMultiString(HKEY_CURRENT_USER, "Software\\Kiv", c.name);
    EXPECT_EQ(c.ok, r.ok);
    EXPECT_EQ(c.error, r.error);
    EXPECT_EQ(c.text, r.value);
  }
  auto missingKey = reg.RegGetString(HKEY_CURRENT_USER, "Software\\Nope", "x");
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), missingKey.error);

  auto dword = reg.RegGetDWord(HKEY_CURRENT_USER, "Software\\Kiv", "Count");
  EXPECT_TRUE(dword);
  EXPECT_EQ(7u, dword.value);
  // The type check works in this direction too: a string is not turned into a number.
  EXPECT_FALSE(reg.RegGetDWord(HKEY_CURRENT_USER, "Software\\Kiv", "Written"));
  raw("Software\\Kiv", "Long", REG_DWORD, "12345678");
  // Only the characters "1234" are used, the bytes 31 32 33 34, which read as 0x34333231 in
  // little-endian order.
  EXPECT_EQ(0x34333231u, reg.RegGetDWord(HKEY_CURRENT_USER, "Software\\Kiv", "Long").value);
}

TEST_F(RegistryHelpersTest, ReadersByPathSplitAtTheLastBackslash) {
  reg.RegPutBinary(HKEY_CURRENT_USER, "Software\\Vendor", "Version", std::string("\x01\x00", 2));
  reg.RegPutMultiString(HKEY_CURRENT_USER, "Software\\Vendor", "List", "one");
  // Everything before the last backslash is the key, and "Version" is the value's name.
  auto binary = reg.RegGetBinaryByPath(HKEY_CURRENT_USER, "Software\\Vendor\\Version");
  EXPECT_TRUE(binary);
  EXPECT_EQ(std::string("\x01\x00", 2), binary.value);
  auto multi = reg.RegGetMultiStringByPath(HKEY_CURRENT_USER, "Software\\Vendor\\List");
  // "one" was stored with two NULs, and the reader drops just one of them.
  EXPECT_EQ(std::string("one\0", 4), multi.value);
  auto noBackslash = reg.RegGetValueByPath(HKEY_CURRENT_USER, "Version", REG_BINARY);
  EXPECT_FALSE(noBackslash);
  // An error of 0 shows that the call stopped at the path, before any registry call could fail.
  EXPECT_EQ(0u, noBackslash.error);
}

TEST_F(RegistryHelpersTest, TestsRemovalAndListings) {
  // The empty name writes the default value of Sub. Its parent is created on the way and gets no
  // default value, which the RegKeyHasDefault checks below rely on.
  reg.RegPutString(HKEY_CURRENT_USER, "Software\\Kiv\\Sub", "", "default");
  reg.RegPutString(HKEY_CURRENT_USER, "Software\\Kiv", "b", "1");
  reg.RegPutString(HKEY_CURRENT_USER, "Software\\Kiv", "a", "2");
  reg.RegPutString(HKEY_CURRENT_USER, "Software\\Kiv\\Other", "x", "3");

  EXPECT_TRUE(reg.RegKeyExists(HKEY_CURRENT_USER, ""));
  // Key names are matched without regard to case, and so are value names, as the lookup of "B"
  // shows.
  EXPECT_TRUE(reg.RegKeyExists(HKEY_CURRENT_USER, "software\\KIV"));
  EXPECT_FALSE(reg.RegKeyExists(HKEY_CURRENT_USER, "Software\\Nope"));
  EXPECT_TRUE(reg.RegKeyHasDefault(HKEY_CURRENT_USER, "Software\\Kiv\\Sub"));
  EXPECT_FALSE(reg.RegKeyHasDefault(HKEY_CURRENT_USER, "Software\\Kiv"));
  EXPECT_TRUE(reg.RegValueExists(HKEY_CURRENT_USER, "Software\\Kiv", "B"));
  EXPECT_FALSE(reg.RegValueExists(HKEY_CURRENT_USER, "Software\\Kiv", "c"));
  // For a value that does not exist the type is 0.
  EXPECT_EQ(0u, reg.RegGetValueType(HKEY_CURRENT_USER, "Software\\Kiv", "c").value);

  // The values come in the order they were written, b before a, while the subkeys come sorted:
  // Other is listed before Sub although it was created later.
  EXPECT_EQ("b\r\na", reg.RegListValueNames(HKEY_CURRENT_USER, "Software\\Kiv").value);
  EXPECT_EQ("Other\r\nSub", reg.RegListSubKeys(HKEY_CURRENT_USER, "Software\\Kiv").value);
  auto none = reg.RegListSubKeys(HKEY_CURRENT_USER, "Software\\Kiv\\Sub");
  // A key without subkeys gives an empty list, which is a success; only a key that cannot be
  // opened is a failure.
  EXPECT_TRUE(none);
  EXPECT_EQ("", none.value);
  EXPECT_FALSE(reg.RegListValueNames(HKEY_CURRENT_USER, "Software\\Nope"));

  auto missing = reg.RegRemoveValue(HKEY_CURRENT_USER, "Software\\Nope", "x");
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), missing.error);
  EXPECT_FALSE(reg.RegKeyExists(HKEY_CURRENT_USER, "Software\\Nope"));  // not created
  EXPECT_TRUE(reg.RegRemoveValue(HKEY_CURRENT_USER, "Software\\Kiv", "b"));
  // The value is already gone, so a second removal reports a failure.
  EXPECT_FALSE(reg.RegRemoveValue(HKEY_CURRENT_USER, "Software\\Kiv", "b"));
  auto parent = reg.RegRemoveKey(HKEY_CURRENT_USER, "Software\\Kiv");
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), parent.error);  // it has subkeys
  EXPECT_TRUE(reg.RegRemoveKey(HKEY_CURRENT_USER, "Software\\Kiv\\Sub"));
  EXPECT_FALSE(reg.RegKeyExists(HKEY_CURRENT_USER, "Software\\Kiv\\Sub"));
}

TEST_F(RegistryHelpersTest, TreeRemovalAndWholeNameLists) {
  // Longer than the 1,024-byte buffer of RegEnumNames, so this name shows that RegNameList returns
  // names whole.
  std::string longName(2000, 'n');
  reg.RegPutString(HKEY_CURRENT_USER, "Software\\Kiv\\A\\Deep", "", "x");
  reg.RegPutString(HKEY_CURRENT_USER, "Software\\Kiv\\B", longName, "x");
  reg.RegPutString(HKEY_CURRENT_USER, "Software\\Kiv\\B", "", "default");
  reg.RegPutString(HKEY_CURRENT_USER, "Software\\Keep", "k", "1");

  // The default value appears as an empty name, in the order of writing.
  EXPECT_EQ(std::vector<std::string>({longName, ""}),
            reg.RegNameList(HKEY_CURRENT_USER, "Software\\Kiv\\B", false).value);
  EXPECT_EQ(std::vector<std::string>({"A", "B"}),
            reg.RegNameList(HKEY_CURRENT_USER, "Software\\Kiv", true).value);
  EXPECT_FALSE(reg.RegNameList(HKEY_CURRENT_USER, "Software\\Nope", true));

  // The trailing backslash is accepted. A contains Deep, so the removal has to go down two levels
  // before Kiv itself can be deleted.
  EXPECT_TRUE(reg.RegRemoveKeyTree(HKEY_CURRENT_USER, "Software\\Kiv\\"));
  EXPECT_FALSE(reg.RegKeyExists(HKEY_CURRENT_USER, "Software\\Kiv"));
  EXPECT_TRUE(reg.RegKeyExists(HKEY_CURRENT_USER, "Software\\Keep"));
  // The key is gone, so the removal fails when it tries to list the subkeys and passes on that
  // error.
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
            reg.RegRemoveKeyTree(HKEY_CURRENT_USER, "Software\\Kiv").error);
  // The root itself is never emptied.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
            reg.RegRemoveKeyTree(HKEY_CURRENT_USER, "").error);
  // Software has contents that a wrongly accepted empty path would have deleted.
  EXPECT_TRUE(reg.RegKeyExists(HKEY_CURRENT_USER, "Software\\Keep"));
}

TEST_F(RegistryHelpersTest, EveryCallUsesTheViewMask) {
  // The same path is written under both views and must end up as two separate values. Since reg
  // holds a reference to the mask, each change takes effect at its next call.
  mask.set(KEY_WOW64_32KEY);
  reg.RegPutString(HKEY_LOCAL_MACHINE, "Software\\Kiv", "v", "32");
  mask.set(KEY_WOW64_64KEY);
  reg.RegPutString(HKEY_LOCAL_MACHINE, "Software\\Kiv", "v", "64");
  EXPECT_EQ("64", reg.RegGetString(HKEY_LOCAL_MACHINE, "Software\\Kiv", "v").value);
  // Seen from the 64-bit view, the 32-bit half of Software lies under WOW6432Node.
  EXPECT_EQ("32", reg.RegGetString(HKEY_LOCAL_MACHINE, "Software\\WOW6432Node\\Kiv", "v").value);
  mask.set(KEY_WOW64_32KEY);
  EXPECT_EQ("32", reg.RegGetString(HKEY_LOCAL_MACHINE, "Software\\Kiv", "v").value);
  EXPECT_TRUE(reg.RegRemoveKey(HKEY_LOCAL_MACHINE, "Software\\Kiv"));  // the 32-bit one
  mask.set(KEY_WOW64_64KEY);
  // Removing the key in the 32-bit view must leave its 64-bit counterpart in place.
  EXPECT_TRUE(reg.RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Kiv"));
}

/// A store whose value "Grows" is longer at each of its first `growths`
/// reads, as when another process writes it between the size query and the
/// read.
class GrowingValue : public MemoryRegistryStore {
 public:
  explicit GrowingValue(int growths) : growths_(growths) {}
  std::optional<StoredValue> value(KeyId key, std::string_view name) override {
    auto v = MemoryRegistryStore::value(key, name);
    // A value that is missing stays missing, and other names keep their stored data.
    if (v && name == "Grows") {
      // The counter stops at growths_, and from then on the length no longer changes.
      reads_ = std::min(reads_ + 1, growths_);
      // Read number n returns 4 * n characters and a NUL: 5 bytes, then 9, and so on up to the
      // limit.
      v->data = std::string(reads_ * 4, 'x') + '\0';
    }
    return v;
  }

 private:
  int growths_;
  int reads_ = 0;
};

TEST(RegistryHelpersRace, AValueThatGrowsBetweenSizeAndReadIsReadAgain) {
  // With 2 growths the value settles at 9 bytes, 8 characters and the NUL that the reader drops.
  // With 1000 it is still growing when the limited number of reads is used up.
  for (int growths : {2, 1000}) {
    Registry registry(std::make_unique<GrowingValue>(growths), Bitness{});
    RegistryViewMask mask;
    RegistryHelpers reg(registry, mask);
    // The text written does not matter, since the store replaces it at each read; the write makes
    // the value exist with type REG_SZ.
    reg.RegPutString(HKEY_CURRENT_USER, "Software\\Kiv", "Grows", "");
    auto r = reg.RegGetString(HKEY_CURRENT_USER, "Software\\Kiv", "Grows");
    if (growths == 2) {
      EXPECT_TRUE(r);  // size asked, read refused, read again
      EXPECT_EQ(std::string(8, 'x'), r.value);
    } else {
      EXPECT_FALSE(r);  // a value that never settles is given up, not chased for ever
      EXPECT_EQ(static_cast<DWORD>(ERROR_MORE_DATA), r.error);
    }
  }
}

}  // namespace
}  // namespace setup
