/*
 * Runs the registry query statements on the bench's registry and checks what they store. The
 * fixture writes values through its own helpers in the 32-bit view, or as raw bytes where the
 * helpers have no fitting call; a test then runs a script and compares the result variables. The
 * shared run also checks that no statement reported an error and that the standing 32-bit view is
 * back, so a test that expects a failure drives the bench itself.
 */
#include "setup/statements/registry_query_statements.h"

#include <gtest/gtest.h>

#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

using namespace platform::registry;
using Params = std::vector<std::string>;

// The bench and the 32-bit view mask are declared before the helpers, whose initializer uses both;
// that order must stay.
class RegistryQueryTest : public ::testing::Test {
 protected:
  RegistryQueryTest() {
    // Gives scripts a statement that switches the platform in mid-run, so one script can read the
    // same key in both views.
    bench.interpreter.handlers().set("Set 64 Bit Mode",
                                     [this](Statement&) { bench.wow64.setPlatform("x64"); });
    view32.set(KEY_WOW64_32KEY);
  }
  /// Stores raw bytes in the 32-bit view, past the helpers.
  void raw(std::string_view key, std::string_view name, DWORD type, const std::string& data) {
    HKEY k = 0;
    // The view flag is passed here directly, so the bytes land where the helpers with the 32-bit
    // mask look. A failed assertion leaves only this method, not the calling test.
    ASSERT_EQ(0, bench.registry->RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0,
                                                 KEY_WRITE | KEY_WOW64_32KEY, &k));
    bench.registry->RegSetValueExA(k, name, type, reinterpret_cast<const BYTE*>(data.data()),
                                   static_cast<DWORD>(data.size()));
    bench.registry->RegCloseKey(k);
  }
  /// Runs the statements; none may fail.
  void run(const std::vector<Params>& statements) {
    bench.loadStatements(statements);
    bench.run();
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(bench.reported.empty()) << bench.reported.front();
    EXPECT_EQ(KEY_WOW64_32KEY, bench.viewMask.get()) << "the standing view again";
  }

  StatementBench bench;
  RegistryViewMask view32;
  RegistryHelpers reg{*bench.registry, view32};
};

TEST_F(RegistryQueryTest, ReadAndCheckOfEveryKindOfValue) {
  reg.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "Name", "Bar Sport");
  reg.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "", "default");
  reg.RegPutExpandString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "Path", "%ProgramFiles%\\Shop");
  // All 32 bits are set, so read as signed decimal this gives "-1".
  reg.RegPutDWord(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "All", 4294967295u);
  reg.RegPutDWord(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "Count", 42);
  reg.RegPutBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "Bytes", "\x0A\xFF");
  reg.RegPutBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "NoBytes", "");
  // The length is given because a plain literal would end at its first NUL and lose "b" and "c".
  reg.RegPutMultiString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "List", std::string("a\0b\0c", 5));
  reg.RegPutMultiString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "NoList", "");
  // A type without a case of its own: it falls to the multi-string read, which fails and gives the
  // unknown-type marker.
  raw("SOFTWARE\\Shop", "Big", REG_QWORD, std::string("\1\0\0\0\0\0\0\0", 8));
  // Six characters and the closing NUL, which is cut off when read. What remains equals a marker,
  // so "Read Registry" stores "" for it.
  raw("SOFTWARE\\Shop", "Marker", REG_SZ, std::string("NO$KEY\0", 7));
  // A value whose name holds "\" beside a key of the name's first part.
  reg.RegPutBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "dir\\bin", "\x01\x02");
  // Joining key and name into one path would find this "09" instead of the expected "0102".
  reg.RegPutBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop\\dir", "bin", "\x09");
  reg.RegPutMultiString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "dir\\list", "own");
  reg.RegPutMultiString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop\\dir", "list", "other");
  struct Case {
    const char* key;
    const char* name;
    const char* read;
    const char* check;
  };
  // An empty value and a missing one both read as ""; only the check column tells them apart, with
  // "" against "NO$VALUE".
  const Case cases[] = {
      {"SOFTWARE\\Shop", "Name", "Bar Sport", "Bar Sport"},
      {"SOFTWARE\\\\Shop", "", "default", "default"},  // doubled backslashes collapse
      {"SOFTWARE\\Shop", "Path", "%ProgramFiles%\\Shop", "%ProgramFiles%\\Shop"},
      {"SOFTWARE\\Shop", "All", "-1", "-1"},
      {"SOFTWARE\\Shop", "Count", "42", "42"},
      {"SOFTWARE\\Shop", "Bytes", "0AFF", "0AFF"},
      {"SOFTWARE\\Shop", "NoBytes", "", ""},
      {"SOFTWARE\\Shop", "List", "a$NEWLINE$b$NEWLINE$c", "a$NEWLINE$b$NEWLINE$c"},
      {"SOFTWARE\\Shop", "NoList", "", ""},
      {"SOFTWARE\\Shop", "dir\\bin", "0102", "0102"},
      {"SOFTWARE\\Shop", "dir\\list", "own", "own"},
      {"SOFTWARE\\Shop", "Big", "", "UNKNOWN$TYPE"},
      {"SOFTWARE\\Shop", "Missing", "", "NO$VALUE"},
      {"SOFTWARE\\Gone", "Name", "", "NO$KEY"},
      {"SOFTWARE\\Shop", "Marker", "", "NO$KEY"},  // a stored marker reads as one
  };
  std::vector<Params> script;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The row number makes the variable names unique, so all rows run in one script: row 3 stores
    // in r3 and c3, read back as R3 and C3.
    std::string n = std::to_string(i);
    script.push_back({"Read Registry", "r" + n, "2", cases[i].key, cases[i].name});
    script.push_back({"Check Registry", "c" + n, "2", cases[i].key, cases[i].name});
  }
  run(script);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].key) + " " + cases[i].name);
    EXPECT_EQ(cases[i].read, bench.var("R" + std::to_string(i)));
    EXPECT_EQ(cases[i].check, bench.var("C" + std::to_string(i)));
  }
}

TEST_F(RegistryQueryTest, FindAllListsSubkeysOrValuesWithTheDefaultOne) {
  reg.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "b", "1");
  reg.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "", "default");
  reg.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "a", "1");
  reg.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop\\Till 2", "x", "1");
  reg.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop\\Till 1", "x", "1");
  // The last two statements get nothing in different ways: "gone" names a missing key, while root
  // 7 is outside 0 to 4 and ends the work before the registry is asked.
  run({{"Find All Registry", "values", "2", "SOFTWARE\\Shop", "FALSE"},
       {"Find All Registry", "keys", "2", "SOFTWARE\\Shop", "TRUE"},
       {"Find All Registry", "none", "2", "SOFTWARE\\Shop\\Till 1", "TRUE"},
       {"Find All Registry", "gone", "2", "SOFTWARE\\Gone", "TRUE"},
       {"Find All Registry", "nowhere", "7", "SOFTWARE\\Shop", "TRUE"}});
  // The values come in the order they were written, with the default one renamed in its place; the
  // subkeys come as "Till 1", "Till 2" although they were written the other way round.
  EXPECT_EQ("b$NEWLINE$(Default)$NEWLINE$a", bench.var("VALUES"));
  EXPECT_EQ("Till 1$NEWLINE$Till 2", bench.var("KEYS"));
  for (const char* name : {"NONE", "GONE", "NOWHERE"}) {
    // An empty text alone could also mean a variable that was never set, so its definition is
    // checked too.
    EXPECT_TRUE(bench.globals.variables.VariableDefined(name)) << name;
    EXPECT_EQ("", bench.var(name)) << name;
  }
}

TEST_F(RegistryQueryTest, TheScriptsPlatformChoosesTheView) {
  RegistryViewMask view64;
  view64.set(KEY_WOW64_64KEY);
  // The same key and value name exist in both views with different data, so the text read tells
  // which view was used.
  RegistryHelpers(*bench.registry, view64)
      .RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "v", "64");
  reg.RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "v", "32");
  run({{"Read Registry", "before", "2", "SOFTWARE\\Shop", "v"},
       {"Set 64 Bit Mode"},
       {"Read Registry", "after", "2", "SOFTWARE\\Shop", "v"},
       {"Check Registry", "root4", "4", "SOFTWARE\\Shop", "v"}});
  // The view is chosen anew for each statement: the same read gives "32" before the switch and
  // "64" after it.
  EXPECT_EQ("32", bench.var("BEFORE"));
  EXPECT_EQ("64", bench.var("AFTER"));
  EXPECT_EQ("NO$KEY", bench.var("ROOT4")) << "HKEY_CURRENT_CONFIG";
}

TEST_F(RegistryQueryTest, ARootThatIsNoNumberFailsAfterTheVariableIsDefined) {
  // The failure is expected here, so the script is run without the fixture's check for reported
  // errors.
  bench.globals.variables.setSilentMode(true);
  bench.loadStatements({{"Check Registry", "result", "two", "SOFTWARE", "x"}});
  bench.run();
  ASSERT_EQ(1u, bench.reported.size());
  EXPECT_NE(std::string::npos, bench.reported[0].find("'two' is not a valid integer"));
  // The variable is defined before the root is turned into a number, so it exists although the
  // statement failed.
  EXPECT_TRUE(bench.globals.variables.VariableDefined("RESULT"));
  // The view guard is left by the exception and must still put the 32-bit view back.
  EXPECT_EQ(KEY_WOW64_32KEY, bench.viewMask.get());
}

}  // namespace
}  // namespace setup
