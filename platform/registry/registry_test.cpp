/*
 * Checks the Win32 registry calls: opening, creating, querying, listing and deleting, then
 * security blobs, 32-bit and 64-bit views, threads and a failing store. The RegistryTest suite
 * runs once over each store kind, and every test gets a fresh registry from the fixture.
 * RegistryVerbs does the setting up and throws when that fails, while the results under test come
 * from the Registry itself or from verbs that hand back the error. Tests that need another bitness
 * call reopen() and from then on go through reg() and new verbs. The last tests do without the
 * fixture.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/machine/os_facts.h"
#include "platform/registry/memory_registry_store.h"
#include "platform/registry/registry_test_util.h"

namespace platform::registry {
namespace {

/// One suite over both stores.
class RegistryTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  // GoogleTest builds the fixture anew for each test, so no key outlives the test that made it.
  // The default bitness lets it be built without arguments, as TEST_P requires.
  explicit RegistryTest(Bitness bitness = {})
      : temp(GetParam(), bitness), r(temp.registry()), v(r) {}

  // Replaces the Registry object, after which r and v still refer to the one that was destroyed. A
  // test that calls this must use reg() and build its own RegistryVerbs.
  void reopen(Bitness bitness) { temp.reopen(bitness); }
  Registry& reg() { return temp.registry(); }

  // Must stay the first member: members are initialised in the order they are declared, and r and
  // v are bound to the registry that temp owns.
  TempRegistry temp;
  Registry& r;
  RegistryVerbs v;
};

INSTANTIATE_TEST_SUITE_P(Stores, RegistryTest,
                         ::testing::Values(StoreKind::Memory, StoreKind::SqliteFile),
                         [](const auto& info) {
                           // Becomes the suffix of the test name, where GoogleTest takes only
                           // letters, digits and underscores.
                           return info.param == StoreKind::Memory ? "Memory" : "SqliteFile";
                         });

TEST_P(RegistryTest, OpenFindsKeysIgnoringCaseAndRefusesBadPaths) {
  v.create(HKEY_CURRENT_USER, "Software\\Tavoren\\Vorelant");
  struct Case {
    HKEY root;
    std::string path;
    REGSAM access;
    LONG error;
  };
  // One trailing backslash is accepted, but a leading, doubled or lone one makes an empty path
  // element and is refused. A missing parent gives the same error as a missing last key. An
  // element of 256 characters is refused as a bad parameter, not reported as missing, and so is
  // asking for both views at once.
  const Case cases[] = {
      {HKEY_CURRENT_USER, "Software\\Tavoren\\Vorelant", KEY_READ, ERROR_SUCCESS},
      {HKEY_CURRENT_USER, "SOFTWARE\\tavoren\\VORELANT\\", KEY_READ, ERROR_SUCCESS},
      {HKEY_CURRENT_USER, "", KEY_READ, ERROR_SUCCESS},
      {HKEY_CURRENT_USER, "Software\\Tavoren\\Missing", KEY_READ, ERROR_FILE_NOT_FOUND},
      {HKEY_CURRENT_USER, "Software\\Missing\\Vorelant", KEY_READ, ERROR_FILE_NOT_FOUND},
      {HKEY_CURRENT_USER, "\\Software", KEY_READ, ERROR_INVALID_PARAMETER},
      {HKEY_CURRENT_USER, "Software\\\\Tavoren", KEY_READ, ERROR_INVALID_PARAMETER},
      {HKEY_CURRENT_USER, "\\", KEY_READ, ERROR_INVALID_PARAMETER},
      {HKEY_CURRENT_USER, std::string(256, 'k'), KEY_READ, ERROR_INVALID_PARAMETER},
      {HKEY_CURRENT_USER, "Software", KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY,
       ERROR_INVALID_PARAMETER},
      {0x1234, "Software", KEY_READ, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.error, v.openError(c.root, c.path, c.access));
    // Each call leaves its result as the thread's last error. When the open succeeds, openError()
    // also closes the key, so the value seen here is then that of the close, which is 0 as well.
    EXPECT_EQ(static_cast<DWORD>(c.error), GetLastError());
  }
  HKEY out = 0;
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            r.RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, nullptr));
  EXPECT_EQ(ERROR_SUCCESS, r.RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &out));
  EXPECT_EQ(HKEY_LOCAL_MACHINE, out);  // a predefined key gives itself back
}

TEST_P(RegistryTest, CreateMakesMissingParentsAndKeepsTheFirstSpelling) {
  HKEY key = 0;
  DWORD disposition = 0;
  // Three levels are missing here (Kiv, A and B), and one call makes them all. The disposition
  // speaks of the last key, B.
  ASSERT_EQ(ERROR_SUCCESS, r.RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kiv\\A\\B", 0, KEY_WRITE,
                                             &key, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  r.RegCloseKey(key);
  // The same path in other letter case must reach the same key, so nothing is created and the
  // spelling "A" survives, as the listing below shows.
  ASSERT_EQ(ERROR_SUCCESS, r.RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\KIV\\a\\b", 0, KEY_WRITE,
                                             &key, &disposition));
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
  r.RegCloseKey(key);
  // create() opens the key when it is already there, so it also serves to get a handle with full
  // access.
  HKEY kiv = v.create(HKEY_CURRENT_USER, "software\\kiv");
  EXPECT_EQ(std::vector<std::string>{"A"}, v.subkeys(kiv));

  // Relative to an open key; creating needs KEY_CREATE_SUB_KEY there.
  HKEY readOnly = 0;
  ASSERT_EQ(ERROR_SUCCESS, r.RegOpenKeyExA(kiv, "A", 0, KEY_READ, &readOnly));
  EXPECT_EQ(ERROR_ACCESS_DENIED, r.RegCreateKeyExA(readOnly, "C", 0, KEY_WRITE, &key));
  // The right to create is needed only when something has to be created. The new handle gets
  // KEY_WRITE although its parent was opened with KEY_READ: rights are asked for at each open and
  // are not capped by the parent handle.
  EXPECT_EQ(ERROR_SUCCESS, r.RegCreateKeyExA(readOnly, "B", 0, KEY_WRITE, &key));  // exists
  r.RegCloseKey(key);
  EXPECT_EQ(ERROR_SUCCESS, r.RegCreateKeyExA(kiv, "A\\C", 0, KEY_WRITE, &key));
  r.RegCloseKey(key);
  EXPECT_EQ((std::vector<std::string>{"B", "C"}), v.subkeys(v.create(kiv, "A")));
}

// The size argument goes in as the room in the buffer and comes out as the size of the value, both
// when the data was copied and when it did not fit. "Path" holds 6 bytes, so a buffer of 5 gives
// ERROR_MORE_DATA and the size 6, and a second call with 6 succeeds.
TEST_P(RegistryTest, QueryFollowsTheSizeProtocol) {
  HKEY key = v.create(HKEY_CURRENT_USER, "Software\\Kiv");
  // The length is given because a plain literal would end at its first NUL. The 6 bytes are the
  // five characters of the path and the NUL, which is stored as part of the data.
  v.set(key, "Path", REG_SZ, std::string("C:\\KR\0", 6));
  v.set(key, "NoNul", REG_SZ, "abc");  // stored as given: no NUL added
  v.set(key, "Empty", REG_BINARY, "");
  v.set(key, "", REG_SZ, std::string("default\0", 8));

  struct Case {
    const char* name;
    // False passes a null data pointer, which asks for the size alone and succeeds even with a
    // size of 0 going in.
    bool withBuffer;
    DWORD bufferSize;
    LONG error;
    DWORD sizeAfter;
    DWORD type;
  };
  const Case cases[] = {
      {"Path", false, 0, ERROR_SUCCESS, 6, REG_SZ},   // the size query
      {"Path", true, 6, ERROR_SUCCESS, 6, REG_SZ},    // exact fit
      {"Path", true, 100, ERROR_SUCCESS, 6, REG_SZ},  // room to spare
      {"Path", true, 5, ERROR_MORE_DATA, 6, REG_SZ},  // too small: the size needed
      {"PATH", true, 6, ERROR_SUCCESS, 6, REG_SZ},    // names ignore case
      {"NoNul", true, 3, ERROR_SUCCESS, 3, REG_SZ},
      {"Empty", true, 10, ERROR_SUCCESS, 0, REG_BINARY},
      {"", true, 10, ERROR_SUCCESS, 8, REG_SZ},             // the default value
      {"Missing", true, 10, ERROR_FILE_NOT_FOUND, 10, 99},  // nothing touched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bufferSize));
    // Always 100 bytes, whatever size the call is told, so the 'x' filling shows whether the call
    // wrote when it should not have.
    std::string buffer(100, 'x');
    DWORD size = c.bufferSize;
    // A starting value that no stored type here has: the "Missing" row expects it back, which
    // proves that the type is left alone when the value is not found.
    DWORD type = 99;
    LONG e = r.RegQueryValueExA(
        key, c.name, &type, c.withBuffer ? RegistryVerbs::mutableBytes(buffer) : nullptr, &size);
    EXPECT_EQ(c.error, e);
    EXPECT_EQ(c.sizeAfter, size);
    EXPECT_EQ(c.type, type);
    // A buffer that is too small gets nothing, not even the part that would fit.
    if (e == ERROR_MORE_DATA) {
      EXPECT_EQ(std::string(100, 'x'), buffer);
    }
  }
  EXPECT_EQ((ReadValue{0, REG_SZ, std::string("C:\\KR\0", 6)}), v.read(key, "path"));
  std::string buffer(4, 'x');
  // A buffer without a size is refused, since the call could not know how much room there is. With
  // both pointers null, the call only tells whether the value exists.
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            r.RegQueryValueExA(key, "Path", nullptr, RegistryVerbs::mutableBytes(buffer), nullptr));
  EXPECT_EQ(ERROR_SUCCESS, r.RegQueryValueExA(key, "Path", nullptr, nullptr, nullptr));  // exists?
}

TEST_P(RegistryTest, ValuesAreRawTypedBytesAndNeedTheirRights) {
  HKEY key = v.create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv");
  // Data with NULs inside needs the explicit length: 5 bytes here, being "a", NUL, "b", NUL and
  // the closing NUL. The REG_DWORD below is 42 as four bytes, lowest first.
  const std::string multi("a\0b\0\0", 5);
  const std::string dword("\x2A\0\0\0", 4);
  const std::string binary("\x00\xFF\x10", 3);
  v.set(key, "Multi", REG_MULTI_SZ, multi);
  v.set(key, "Count", REG_DWORD, dword);
  v.set(key, "Blob", REG_BINARY, binary);
  v.set(key, "Odd", 0x12345, "any type number");
  EXPECT_EQ((ReadValue{0, REG_MULTI_SZ, multi}), v.read(key, "Multi"));
  EXPECT_EQ((ReadValue{0, REG_DWORD, dword}), v.read(key, "Count"));
  EXPECT_EQ((ReadValue{0, REG_BINARY, binary}), v.read(key, "Blob"));
  EXPECT_EQ((ReadValue{0, 0x12345u, "any type number"}), v.read(key, "Odd"));
  v.set(key, "count", REG_SZ, "now a text");  // a new type replaces the old
  EXPECT_EQ((ReadValue{0, REG_SZ, "now a text"}), v.read(key, "Count"));

  // Null data is accepted only with size 0, as the 16383-character name below shows by setting an
  // empty value. That name is the longest accepted; one character more is refused.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, r.RegSetValueExA(key, "X", REG_BINARY, nullptr, 3));
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            r.RegSetValueExA(key, std::string(16384, 'n'), REG_SZ, nullptr, 0));
  EXPECT_EQ(ERROR_SUCCESS, r.RegSetValueExA(key, std::string(16383, 'n'), REG_SZ, nullptr, 0));

  HKEY readOnly = 0;
  ASSERT_EQ(ERROR_SUCCESS,
            r.RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv", 0, KEY_READ, &readOnly));
  // The rights belong to the handle, not the key: the same key takes writes through the first
  // handle and refuses them through this one. KEY_WRITE in turn does not include reading.
  EXPECT_EQ(ERROR_ACCESS_DENIED, r.RegSetValueExA(readOnly, "X", REG_SZ, nullptr, 0));
  EXPECT_EQ(ERROR_ACCESS_DENIED, r.RegDeleteValueA(readOnly, "Blob"));
  HKEY writeOnly = 0;
  ASSERT_EQ(ERROR_SUCCESS,
            r.RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv", 0, KEY_WRITE, &writeOnly));
  EXPECT_EQ(ERROR_ACCESS_DENIED, v.read(writeOnly, "Blob").error);

  // Succeeds only because the refused delete through the read-only handle left the value in place.
  EXPECT_EQ(ERROR_SUCCESS, r.RegDeleteValueA(key, "BLOB"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, r.RegDeleteValueA(key, "Blob"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, v.read(key, "Blob").error);
}

TEST_P(RegistryTest, EnumerationListsSubkeysByNameAndValuesInCreationOrder) {
  HKEY key = v.create(HKEY_CURRENT_USER, "Software\\Order");
  // Made out of order and in mixed case to tell the orders apart. Names compare by their
  // upper-case bytes: "_" (0x5F) comes after "C" (0x43), though it would come before a lower-case
  // "c" (0x63). "b" comes before "B2" because it compares as "B", a prefix of "B2".
  for (const char* name : {"b", "A", "c", "\xE8vent", "B2", "_x"}) v.create(key, name);
  for (const char* name : {"zeta", "Alpha", "mid", ""}) v.set(key, name, REG_SZ, "1");
  // By the upper-case bytes of the code page: '_' after the letters, 'È' last.
  EXPECT_EQ((std::vector<std::string>{"A", "b", "B2", "c", "_x", "\xE8vent"}), v.subkeys(key));
  EXPECT_EQ((std::vector<std::string>{"zeta", "Alpha", "mid", ""}), v.valueNames(key));

  v.set(key, "ALPHA", REG_SZ, "2");  // a new value for a name keeps its place and spelling
  ASSERT_EQ(ERROR_SUCCESS, r.RegDeleteValueA(key, "zeta"));
  v.set(key, "Zeta", REG_SZ, "3");  // deleted and set again: last
  EXPECT_EQ((std::vector<std::string>{"Alpha", "mid", "", "Zeta"}), v.valueNames(key));

  char name[3];
  DWORD size = 2;  // no room for the NUL of "B2"
  EXPECT_EQ(ERROR_MORE_DATA, r.RegEnumKeyExA(key, 2, name, &size));
  // The size is both input and output, so it has to be set again before each call. Going in it
  // counts the room with the NUL (3 for "B2"); coming out it counts the name without it (2).
  size = sizeof name;
  EXPECT_EQ(ERROR_SUCCESS, r.RegEnumKeyExA(key, 2, name, &size));
  EXPECT_EQ("B2", std::string(name, size));
  // Six subkeys have the indexes 0 to 5, so 6 is the first past the end. The subkeys() and
  // valueNames() verbs rely on this error to stop.
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, r.RegEnumKeyExA(key, 6, name, &size));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, r.RegEnumKeyExA(key, 0, nullptr, &size));

  char valueName[16];
  DWORD nameSize = sizeof valueName;
  DWORD type = 0;
  DWORD dataSize = 0;
  // Null data with a size pointer asks for the size of the data, as in a query. Index 0 is "Alpha"
  // now that "zeta" has been deleted and set again at the end.
  EXPECT_EQ(ERROR_SUCCESS,
            r.RegEnumValueA(key, 0, valueName, &nameSize, &type, nullptr, &dataSize));
  EXPECT_EQ("Alpha", std::string(valueName, nameSize));
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(1u, dataSize);
  BYTE data[1];
  dataSize = 0;
  nameSize = sizeof valueName;
  // With a real buffer, a size of 0 means no room, so the same value now gives ERROR_MORE_DATA
  // along with the size it needs.
  EXPECT_EQ(ERROR_MORE_DATA, r.RegEnumValueA(key, 0, valueName, &nameSize, &type, data, &dataSize));
  EXPECT_EQ(1u, dataSize);
  nameSize = sizeof valueName;
  EXPECT_EQ(ERROR_NO_MORE_ITEMS,
            r.RegEnumValueA(key, 4, valueName, &nameSize, nullptr, nullptr, nullptr));

  HKEY valuesOnly = 0;
  ASSERT_EQ(ERROR_SUCCESS,
            r.RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Order", 0, KEY_QUERY_VALUE, &valuesOnly));
  size = sizeof name;
  // Listing subkeys needs a right of its own, which KEY_QUERY_VALUE does not include.
  EXPECT_EQ(ERROR_ACCESS_DENIED, r.RegEnumKeyExA(valuesOnly, 0, name, &size));
}

TEST_P(RegistryTest, DeleteRefusesKeysWithSubkeysRootsAndTheKeysWindowsAlwaysHas) {
  v.create(HKEY_CURRENT_USER, "Software\\Kiv\\Leaf");
  struct Case {
    HKEY root;
    const char* path;
    LONG error;
  };
  // The rows run in order on one registry and build on each other: Kiv is refused while Leaf
  // exists, then Leaf goes, and then the same call on Kiv succeeds. Moving a row changes what it
  // should expect.
  const Case cases[] = {
      {HKEY_CURRENT_USER, "Software\\Kiv", ERROR_ACCESS_DENIED},  // has a subkey
      {HKEY_CURRENT_USER, "Software\\Kiv\\Missing", ERROR_FILE_NOT_FOUND},
      {HKEY_CURRENT_USER, "", ERROR_ACCESS_DENIED},
      {HKEY_CLASSES_ROOT, "", ERROR_ACCESS_DENIED},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes", ERROR_ACCESS_DENIED},
      {HKEY_LOCAL_MACHINE, "Software\\WOW6432Node", ERROR_ACCESS_DENIED},
      {HKEY_CURRENT_USER, "Software\\Kiv\\\\Leaf", ERROR_INVALID_PARAMETER},
      {HKEY_CURRENT_USER, "Software\\kiv\\LEAF", ERROR_SUCCESS},
      {HKEY_CURRENT_USER, "Software\\Kiv\\Leaf", ERROR_FILE_NOT_FOUND},  // gone now
      {HKEY_CURRENT_USER, "Software\\Kiv", ERROR_SUCCESS},               // now a leaf
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.error, r.RegDeleteKeyA(c.root, c.path));
  }
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, v.openError(HKEY_CURRENT_USER, "Software\\Kiv"));
}

TEST_P(RegistryTest, AHandleToADeletedKeyStaysDeadWhenTheNameReturns) {
  HKEY parent = v.create(HKEY_CURRENT_USER, "Software\\Kiv");
  HKEY key = v.create(parent, "Gone");
  v.set(key, "x", REG_SZ, "1");
  ASSERT_EQ(ERROR_SUCCESS, r.RegDeleteKeyA(key, ""));  // the key itself
  // The new key has the old name but another KeyId. The old handle must therefore report a deleted
  // key and not see the new one.
  v.create(parent, "Gone");
  EXPECT_EQ(ERROR_KEY_DELETED, v.read(key, "x").error);
  EXPECT_EQ(ERROR_KEY_DELETED, r.RegSetValueExA(key, "x", REG_SZ, nullptr, 0));
  HKEY sub = 0;
  EXPECT_EQ(ERROR_KEY_DELETED, r.RegCreateKeyExA(key, "Sub", 0, KEY_WRITE, &sub));
  // A handle to a deleted key is still open and has to be closed. Only after that does its error
  // change from ERROR_KEY_DELETED to ERROR_INVALID_HANDLE.
  EXPECT_EQ(ERROR_SUCCESS, r.RegCloseKey(key));
  EXPECT_EQ(ERROR_INVALID_HANDLE, r.RegCloseKey(key));
  EXPECT_EQ(ERROR_INVALID_HANDLE, v.read(key, "x").error);
  EXPECT_EQ(ERROR_SUCCESS, r.RegCloseKey(HKEY_LOCAL_MACHINE));  // predefined: not closed
  EXPECT_EQ(ERROR_SUCCESS, v.openError(HKEY_LOCAL_MACHINE, "SOFTWARE"));
}

TEST_P(RegistryTest, EachKeyKeepsASecurityBlob) {
  HKEY key = v.create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv");
  DWORD size = 0;
  // A key whose blob was never set answers with success and size 0, not with an error.
  EXPECT_EQ(ERROR_SUCCESS, r.RegGetKeySecurity(key, 4, nullptr, &size));
  EXPECT_EQ(0u, size);
  const std::string blob("\x01\x00\x04\x80 owner+dacl", 15);
  EXPECT_EQ(ERROR_SUCCESS, r.RegSetKeySecurity(key, 4, RegistryVerbs::bytes(blob), 15));
  std::string out(8, '\0');
  size = 8;
  // The same size protocol as for values: 8 bytes are too few for 15, so the size comes back as 15
  // and the second call fits.
  EXPECT_EQ(ERROR_MORE_DATA, r.RegGetKeySecurity(key, 4, RegistryVerbs::mutableBytes(out), &size));
  EXPECT_EQ(15u, size);
  out.resize(size);
  EXPECT_EQ(ERROR_SUCCESS, r.RegGetKeySecurity(key, 4, RegistryVerbs::mutableBytes(out), &size));
  EXPECT_EQ(blob, out);
  size = 0;
  EXPECT_EQ(ERROR_SUCCESS, r.RegGetKeySecurity(v.create(key, "Child"), 4, nullptr, &size));
  EXPECT_EQ(0u, size);  // not inherited

  HKEY valuesOnly = 0;
  ASSERT_EQ(ERROR_SUCCESS,
            r.RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv", 0, KEY_QUERY_VALUE, &valuesOnly));
  EXPECT_EQ(ERROR_ACCESS_DENIED, r.RegGetKeySecurity(valuesOnly, 4, nullptr, &size));
  HKEY readable = 0;
  ASSERT_EQ(ERROR_SUCCESS,
            r.RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv", 0, KEY_READ, &readable));
  EXPECT_EQ(ERROR_ACCESS_DENIED, r.RegSetKeySecurity(readable, 4, RegistryVerbs::bytes(blob), 15));
  HKEY owner = 0;
  ASSERT_EQ(ERROR_SUCCESS,
            r.RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv", 0, WRITE_OWNER, &owner));
  // WRITE_OWNER alone is enough to set the blob, while KEY_READ was refused just above.
  EXPECT_EQ(ERROR_SUCCESS, r.RegSetKeySecurity(owner, 4, RegistryVerbs::bytes(blob), 3));
}

/// Where a value written in one view is found.
struct ViewCase {
  // Names the row and is also the data it writes. As each row has its own name, a value left by
  // another row cannot pass for this one's.
  const char* name;
  // The rows use {true, true} for a 32-bit program on a 64-bit system, {true, false} for a 64-bit
  // program there, and {false, false} for a system with only 32 bits.
  Bitness bitness;
  HKEY root;
  const char* path;
  // Added to the access rights of the write and of the first read; 0 leaves the view to the
  // bitness.
  REGSAM writeView;
  // the stored place, read in the 64-bit view below HKEY_LOCAL_MACHINE or the root
  HKEY storedRoot;
  // Read with KEY_WOW64_64KEY, so that no redirection applies and the path names the place where
  // the key really is.
  const char* storedPath;
};

// Under {true, true}, SOFTWARE below HKEY_LOCAL_MACHINE leads to WOW6432Node unless the 64-bit
// view is asked for, and a path that already names the node is not redirected twice. Below
// HKEY_CLASSES_ROOT only some keys are split: ".kev" stays in SOFTWARE\Classes, while CLSID\{1}
// goes to SOFTWARE\WOW6432Node\Classes. With {false, false} the view flags change nothing.
const ViewCase kViewCases[] = {
    {"Wow64Default",
     {true, true},
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\Kiv",
     0,
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\WOW6432Node\\Kiv"},
    {"Wow64Asks32",
     {true, true},
     HKEY_LOCAL_MACHINE,
     "Software\\Kiv",
     KEY_WOW64_32KEY,
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\WOW6432Node\\Kiv"},
    {"Wow64Asks64",
     {true, true},
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\Kiv",
     KEY_WOW64_64KEY,
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\Kiv"},
    {"Wow64NodeNamedItself",
     {true, true},
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\Wow6432Node\\Kiv",
     0,
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\WOW6432Node\\Kiv"},
    {"Wow64SystemIsShared",
     {true, true},
     HKEY_LOCAL_MACHINE,
     "SYSTEM\\Kiv",
     0,
     HKEY_LOCAL_MACHINE,
     "SYSTEM\\Kiv"},
    {"Wow64CurrentUserIsShared",
     {true, true},
     HKEY_CURRENT_USER,
     "Software\\Kiv",
     0,
     HKEY_CURRENT_USER,
     "Software\\Kiv"},
    {"Wow64ClassesAreShared",
     {true, true},
     HKEY_CLASSES_ROOT,
     ".kev",
     0,
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\Classes\\.kev"},
    {"Wow64ClassIdsAreSplit",
     {true, true},
     HKEY_CLASSES_ROOT,
     "CLSID\\{1}",
     0,
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\WOW6432Node\\Classes\\CLSID\\{1}"},
    {"Wow64ClassIdsIn64",
     {true, true},
     HKEY_CLASSES_ROOT,
     "CLSID\\{1}",
     KEY_WOW64_64KEY,
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\Classes\\CLSID\\{1}"},
    {"Native64Default",
     {true, false},
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\Kiv",
     0,
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\Kiv"},
    {"Native64Asks32",
     {true, false},
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\Kiv",
     KEY_WOW64_32KEY,
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\WOW6432Node\\Kiv"},
    {"Only32BitFlagsIgnored",
     {false, false},
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\Kiv",
     KEY_WOW64_32KEY,
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\Kiv"},
    {"Only32BitClassRoot",
     {false, false},
     HKEY_CLASSES_ROOT,
     "CLSID\\{1}",
     0,
     HKEY_LOCAL_MACHINE,
     "SOFTWARE\\Classes\\CLSID\\{1}"},
};

TEST_P(RegistryTest, ViewsPlaceKeysAsWindowsDoes) {
  for (const ViewCase& c : kViewCases) {
    SCOPED_TRACE(c.name);
    reopen(c.bitness);
    RegistryVerbs verbs(reg());
    verbs.put(c.root, c.path, "v", c.name, c.writeView);
    EXPECT_EQ(c.name, verbs.get(c.root, c.path, "v", c.writeView));  // the same view finds it
    EXPECT_EQ(c.name, verbs.get(c.storedRoot, c.storedPath, "v", KEY_WOW64_64KEY));
    HKEY key = verbs.create(c.root, c.path, KEY_ALL_ACCESS | c.writeView);
    // The SQLite file keeps its content over reopen(), and several rows share one stored place.
    // Removing the value makes the next row prove its own write.
    ASSERT_EQ(ERROR_SUCCESS, reg().RegDeleteValueA(key, "v"));
    reg().RegCloseKey(key);
  }
}

TEST_P(RegistryTest, AHandleKeepsItsViewAndDeleteTakesOne) {
  reopen({true, true});
  RegistryVerbs verbs(reg());
  HKEY software64 = verbs.create(HKEY_LOCAL_MACHINE, "SOFTWARE", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
  verbs.put(software64, "Kiv", "v", "64");  // no flag: the handle's view
  // Without a flag on a root, the 32-bit program's own view applies, so this lands in another key
  // than the value "64" above.
  verbs.put(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv", "v", "32");
  EXPECT_EQ("64", verbs.get(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv", "v", KEY_WOW64_64KEY));
  EXPECT_EQ("32", verbs.get(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv", "v"));
  EXPECT_EQ("32", verbs.get(software64, "Kiv", "v", KEY_WOW64_32KEY));  // a flag wins

  // Deletes the key in the 64-bit view only; its 32-bit namesake must still answer. The plain
  // RegDeleteKeyA below then takes the one in the default view.
  EXPECT_EQ(ERROR_SUCCESS,
            reg().RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv", KEY_WOW64_64KEY));
  EXPECT_EQ("32", verbs.get(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv", "v"));
  EXPECT_EQ(ERROR_SUCCESS, reg().RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, verbs.openError(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kiv"));
}

TEST_P(RegistryTest, TheClassesRootIsTheMachineClassesKey) {
  RegistryVerbs verbs(r);
  verbs.put(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.kev", "", "KevFile", KEY_WOW64_64KEY);
  // A value written under the machine's Classes key is found through the other root, with no copy
  // made.
  EXPECT_EQ("KevFile", verbs.get(HKEY_CLASSES_ROOT, ".KEV", ""));
  HKEY classes = 0;
  ASSERT_EQ(ERROR_SUCCESS, r.RegOpenKeyExA(HKEY_CLASSES_ROOT, "", 0, KEY_READ, &classes));
  EXPECT_EQ(std::vector<std::string>{".kev"}, v.subkeys(classes));
}

TEST_P(RegistryTest, TheLastErrorBelongsToEachThread) {
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, v.openError(HKEY_CURRENT_USER, "Missing"));
  DWORD other = 99;
  // The thread fails with a different error than the main thread did. Joining it before reading
  // makes `other` complete and shows that the main thread's error was not overwritten.
  std::thread([&] {
    EXPECT_EQ(ERROR_INVALID_HANDLE, r.RegCloseKey(0x10));
    other = GetLastError();
  }).join();
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), other);
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  // Success sets the last error to 0 and does not leave the older one standing.
  EXPECT_EQ(ERROR_SUCCESS, v.openError(HKEY_CURRENT_USER, "Software"));
  EXPECT_EQ(0u, GetLastError());
}

TEST_P(RegistryTest, FourThreadsWritingAtOnceLoseNothing) {
  constexpr int kPerThread = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value, because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      RegistryVerbs verbs(r);
      for (int i = 0; i < kPerThread; ++i) {
        std::string name = std::to_string(t) + "_" + std::to_string(i);
        // All threads race to create the same parents, Shared and Tree, so looking for a missing
        // key and creating it must happen as one step. Names such as "3_39" are used once, so a
        // lost write lowers the counts below 4 * 40 = 160.
        verbs.put(HKEY_CURRENT_USER, "Software\\Shared\\Tree\\" + name, "v", name);
        verbs.put(HKEY_CURRENT_USER, "Software\\Shared", name, name);
      }
    });
  }
  for (auto& t : threads) t.join();
  HKEY shared = v.create(HKEY_CURRENT_USER, "Software\\Shared");
  EXPECT_EQ(4u * kPerThread, v.valueNames(shared).size());
  EXPECT_EQ(4u * kPerThread, v.subkeys(v.create(shared, "Tree")).size());
}

TEST(RegistryRoots, RootsHaveTheirRealSignedNumbers) {
  // The code is the root's 32-bit handle number read as signed: 0x80000000 gives -2147483648, and
  // each following root is one higher. A number that is no known root, such as 0x80000004, has an
  // empty name.
  EXPECT_EQ(-2147483648, rootCode(HKEY_CLASSES_ROOT));
  EXPECT_EQ(-2147483647, rootCode(HKEY_CURRENT_USER));
  EXPECT_EQ(-2147483646, rootCode(HKEY_LOCAL_MACHINE));
  EXPECT_EQ(-2147483645, rootCode(HKEY_USERS));
  EXPECT_EQ(HKEY_LOCAL_MACHINE, rootFromCode(-2147483646));
  EXPECT_EQ("HKEY_CURRENT_USER", rootName(HKEY_CURRENT_USER));
  EXPECT_EQ("", rootName(0x80000004u));
}

TEST(RegistryBitness, FollowsTheOsFacts) {
  platform::machine::OsFacts facts;
  facts.is64BitOs = true;
  facts.wow64 = true;
  EXPECT_TRUE(bitnessOf(facts).wow64);
  // The wow64 fact is still true here, but without a 64-bit system it must not count.
  facts.is64BitOs = false;
  EXPECT_FALSE(bitnessOf(facts).wow64);
}

/// A store whose writes fail, as a full disk or a damaged file makes them.
class FailingWrites : public MemoryRegistryStore {
 public:
  // Off at first, so that a test can set up its keys before the faults begin.
  bool failing = false;
  void write(const std::function<void()>& work) override {
    // Thrown before `work` runs, so the store stays as it was. The plain error type matters: a
    // RegistryAccessDenied would be answered with ERROR_ACCESS_DENIED. Reads are not overridden
    // and go on working.
    if (failing) throw RegistryStoreError("registry file: disk I/O error");
    MemoryRegistryStore::write(work);
  }
};

TEST(RegistryStoreFailure, GivesAnIoErrorAndChangesNothing) {
  auto store = std::make_unique<FailingWrites>();
  // Taken before the store is moved into the Registry, which owns it from then on. The move passes
  // on the pointer and not the object, so the reference holds as long as r lives.
  FailingWrites& faults = *store;
  Registry r(std::move(store), Bitness{});
  RegistryVerbs v(r);
  HKEY key = v.create(HKEY_CURRENT_USER, "Software\\Kiv");
  v.set(key, "kept", REG_SZ, "1");
  faults.failing = true;
  // Would replace "1" with empty data if it got through, which the read at the end would show.
  EXPECT_EQ(ERROR_REGISTRY_IO_FAILED, r.RegSetValueExA(key, "kept", REG_SZ, nullptr, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_REGISTRY_IO_FAILED), GetLastError());
  HKEY other = 0;
  EXPECT_EQ(ERROR_REGISTRY_IO_FAILED,
            r.RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, KEY_WRITE, &other));
  // Kiv has no subkeys and could otherwise be deleted, so the error comes from the store and not
  // from the rules for deleting.
  EXPECT_EQ(ERROR_REGISTRY_IO_FAILED, r.RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Kiv"));
  EXPECT_EQ((ReadValue{0, REG_SZ, "1"}), v.read(key, "kept"));  // reads still work
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, v.openError(HKEY_CURRENT_USER, "Software\\New"));
}

}  // namespace
}  // namespace platform::registry
