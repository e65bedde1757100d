/*
 * Runs "Delete Registry" and "Is MSI Setup Installed" through the interpreter and checks what is
 * left in the registry, the recorded calls and the variables. The registry tests fill keys through
 * helpers bound to a view of their own, run a script and read back through the same helpers, so
 * the checks do not depend on the view the script works in. The product test needs no registry and
 * presets the state the engine bench answers with.
 */
#include "setup/statements/registry_statements.h"

#include <gtest/gtest.h>

#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

using namespace platform::registry;
using Calls = std::vector<std::string>;
using Params = std::vector<std::string>;

/// A bench whose registry the test fills in a chosen view, and whose
/// script may start with "Set 64 Bit Mode".
struct RegistryBench {
  // This handler ignores its parameters and only switches the platform. It captures `this`, so the
  // bench must stay where it was built and not be copied or moved.
  RegistryBench() {
    bench.interpreter.handlers().set("Set 64 Bit Mode",
                                     [this](Statement&) { bench.wow64.setPlatform("x64"); });
  }
  /// The helpers in the 32-bit or 64-bit view.
  RegistryHelpers in(DWORD view) {
    // The helpers are handed the mask itself. Holding it by unique_ptr keeps its address the same
    // when the vector grows, as it does when a test asks for a second view.
    views.push_back(std::make_unique<RegistryViewMask>());
    views.back()->set(view);
    return RegistryHelpers(*bench.registry, *views.back());
  }
  // Every script run this way must also leave the shared view mask at 32 bits, even after a switch
  // to x64 or a delete in the other view.
  void run(const std::vector<Params>& statements) {
    bench.loadStatements(statements);
    bench.run();
    EXPECT_EQ(KEY_WOW64_32KEY, bench.viewMask.get()) << "the standing view again";
  }

  StatementBench bench;
  std::vector<std::unique_ptr<RegistryViewMask>> views;
};

// The same value is put below all five roots, so a delete under the wrong one shows at once. "9"
// has no entry in the root table and falls back to HKEY_CURRENT_USER, just like "1".
TEST(RegistryStatements, ValuesAreDeletedBelowTheRootOfTheirNumber) {
  struct Case {
    const char* number;
    HKEY root;
  };
  const Case cases[] = {{"0", HKEY_CLASSES_ROOT},   {"1", HKEY_CURRENT_USER},
                        {"2", HKEY_LOCAL_MACHINE},  {"3", HKEY_USERS},
                        {"4", HKEY_CURRENT_CONFIG}, {"9", HKEY_CURRENT_USER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    RegistryBench t;
    RegistryHelpers reg = t.in(KEY_WOW64_32KEY);
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                      HKEY_CURRENT_CONFIG})
      reg.RegPutString(root, "Software\\Kiv", "dir\\x", "1");
    // Doubled backslashes are collapsed in the key and the value name.
    t.run({{"Delete Registry", c.number, "Software\\\\Kiv", "dir\\\\x", "FALSE"}});
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                      HKEY_CURRENT_CONFIG}) {
      SCOPED_TRACE(std::string(rootName(root)));
      // True for the four roots that must keep their value and false for the one the number names.
      EXPECT_EQ(root != c.root, reg.RegValueExists(root, "Software\\Kiv", "dir\\x"));
      // The key stays under the chosen root too, although it has just lost the only value it had.
      EXPECT_TRUE(reg.RegKeyExists(root, "Software\\Kiv"));
    }
    EXPECT_TRUE(t.bench.reported.empty());
  }
}

// The cases differ in whether the key has subkeys: Shop holds Sub\Leaf, while Leaf holds only a
// value. Under x64 the first stays whole and the second goes from the 64-bit view alone.
TEST(RegistryStatements, AKeyWithSubkeysUnderBothPlatforms) {
  struct Case {
    const char* what;
    bool x64;
    const char* key;
    // Whether `key` itself must be missing afterwards, looked up separately in each view.
    bool gone32, gone64;
    Calls calls;
  };
  const Case cases[] = {
      {"Win32: the tree goes from the 32-bit view",
       false,
       "SOFTWARE\\Shop",
       true,
       false,
       {"SaveRegistryPermissions 80000002 SOFTWARE\\Shop"}},
      {"x64: a key with subkeys stays, its security put back",
       true,
       "SOFTWARE\\Shop",
       false,
       false,
       {"SaveRegistryPermissions 80000002 SOFTWARE\\Shop", "RestorePermissions"}},
      {"x64: a leaf goes from the 64-bit view",
       true,
       "SOFTWARE\\Shop\\Sub\\Leaf",
       false,
       true,
       {"SaveRegistryPermissions 80000002 SOFTWARE\\Shop\\Sub\\Leaf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegistryBench t;
    // deleteKey restores only when the save handed something back, so the case expecting
    // "RestorePermissions" needs the override switched on.
    t.bench.actions.overridesKeySecurity = true;
    RegistryHelpers reg32 = t.in(KEY_WOW64_32KEY), reg64 = t.in(KEY_WOW64_64KEY);
    for (RegistryHelpers* reg : {&reg32, &reg64}) {
      reg->RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", "v", "1");
      reg->RegPutString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop\\Sub\\Leaf", "v", "1");
    }
    std::vector<Params> script;
    // The switch has to come first, because deleteKey asks for the platform at the moment it runs.
    if (c.x64) script.push_back({"Set 64 Bit Mode"});
    script.push_back({"Delete Registry", "2", c.key, "", "TRUE"});
    t.run(script);
    EXPECT_EQ(c.gone32, !reg32.RegKeyExists(HKEY_LOCAL_MACHINE, c.key));
    EXPECT_EQ(c.gone64, !reg64.RegKeyExists(HKEY_LOCAL_MACHINE, c.key));
    EXPECT_TRUE(reg32.RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE"));
    // The whole list is compared: where the key is gone, no restore may follow the save.
    EXPECT_EQ(c.calls, t.bench.actions.calls);
  }
}

// "no" is not a true text, so both statements take the value branch. Unlike deleteKey, deleteValue
// restores without asking whether the key exists, hence the second pair of calls for the missing
// key.
TEST(RegistryStatements, AValueDeleteSavesAndRestoresTheKeysSecurity) {
  RegistryBench t;
  StatementBench& bench = t.bench;
  bench.actions.overridesKeySecurity = true;
  RegistryHelpers reg = t.in(KEY_WOW64_32KEY);
  reg.RegPutString(HKEY_CURRENT_USER, "Software\\Kiv", "a", "1");
  t.run({{"Delete Registry", "1", "Software\\Kiv", "a", "no"},
         {"Delete Registry", "1", "Software\\Missing", "a", "FALSE"}});
  EXPECT_FALSE(reg.RegValueExists(HKEY_CURRENT_USER, "Software\\Kiv", "a"));
  EXPECT_FALSE(reg.RegKeyExists(HKEY_CURRENT_USER, "Software\\Missing")) << "never made";
  EXPECT_EQ((Calls{"SaveRegistryPermissions 80000001 Software\\Kiv", "RestorePermissions",
                   "SaveRegistryPermissions 80000001 Software\\Missing", "RestorePermissions"}),
            bench.actions.calls);
  EXPECT_TRUE(bench.reported.empty());
}

// deleteKey returns on an empty key before it saves any security, so the call list must stay empty
// as well.
TEST(RegistryStatements, NoRootIsEverEmptied) {
  RegistryBench t;
  StatementBench& bench = t.bench;
  RegistryHelpers reg = t.in(KEY_WOW64_32KEY);
  reg.RegPutString(HKEY_CURRENT_USER, "Software\\Kiv", "a", "1");
  t.run({{"Set Variable", "KEY", ""}, {"Delete Registry", "1", "$KEY$", "", "TRUE"}});
  EXPECT_TRUE(reg.RegValueExists(HKEY_CURRENT_USER, "Software\\Kiv", "a"));
  EXPECT_TRUE(bench.actions.calls.empty());
}

// The fallback to HKEY_CURRENT_USER covers numbers out of range only. Text fails while it is being
// converted, before a root is looked up.
TEST(RegistryStatements, ARootThatIsNoNumberFails) {
  RegistryBench t;
  StatementBench& bench = t.bench;
  bench.globals.variables.setSilentMode(true);
  t.run({{"Delete Registry", "HKCU", "Software\\Kiv", "a", "FALSE"}});
  ASSERT_EQ(1u, bench.reported.size());
  EXPECT_NE(std::string::npos, bench.reported[0].find("'HKCU' is not a valid integer"))
      << bench.reported[0];
}

TEST(RegistryStatements, IsMsiSetupInstalledAsksForTheProductState) {
  struct Case {
    int state;
    const char* expected;
  };
  // The state is compared for equality, so both other states give "FALSE", not just the unknown
  // one.
  for (Case c : {Case{kInstallStateDefault, "TRUE"}, Case{kInstallStateUnknown, "FALSE"},
                 Case{2, "FALSE"}}) {
    SCOPED_TRACE(c.state);
    StatementBench b;
    b.engines.productState = c.state;
    b.loadStatements(
        {{"Set Variable", "P", "{5D1C3E0A}"}, {"Is MSI Setup Installed", "$P$", "installed"}});
    b.run();
    // The script names the variable in lower case, and it is found under the upper-case name.
    EXPECT_EQ(c.expected, b.var("INSTALLED"));
    EXPECT_NE(std::string::npos, b.globals.variables.GetAllVariables().find("INSTALLED,"));
    // The product is asked for once, with $P$ already expanded.
    EXPECT_EQ(1, std::count(b.engines.calls.begin(), b.engines.calls.end(),
                            "GetProductInstallState {5D1C3E0A}"));
  }
}

}  // namespace
}  // namespace setup
