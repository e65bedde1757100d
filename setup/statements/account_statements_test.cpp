/*
 * Runs short scripts on a StatementBench, which records the system actions they call as text, and
 * compares that record with the calls expected, in order. The cases cover accounts, shares and the
 * access-control flags, then the masks of the Windows 9x platform and the registry view in which a
 * key is looked up. Helpers build the sixteen-parameter access statement and run scripts that must
 * report no error.
 */
#include "setup/statements/account_statements.h"

#include <gtest/gtest.h>

#include <set>

#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

using Calls = std::vector<std::string>;
using namespace platform::registry;

/// "Set Access Control" of `object` with the flags `on` true (parameter
/// numbers), the account name `account`.
std::vector<std::string> accessControl(const std::string& object, std::set<int> on,
                                       const std::string& account = "") {
  std::vector<std::string> statement = {"Set Access Control", object};
  // p6 is the account's name and not a flag, so a 6 in `on` has no effect. Flags not listed are
  // passed as empty text.
  for (int n = 2; n <= 16; ++n)
    statement.push_back(n == 6 ? account : on.contains(n) ? "TRUE" : "");
  return statement;
}

class AccountStatementsTest : public ::testing::Test {
 protected:
  /// Runs the statements; the system actions they called.
  Calls run(const std::vector<std::vector<std::string>>& statements) {
    bench.loadStatements(statements);
    bench.run();
    // The message is built just when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(bench.reported.empty()) << bench.reported.front();
    return bench.actions.calls;
  }
  StatementBench bench;
};

TEST_F(AccountStatementsTest, GroupsAndUsers) {
  // The flags read in the order p5, p6, p7: "$YES$", blank and "-1" give 101, so a variable
  // holding "true" and the number -1 both count as set. The group text shows the double split:
  // "A,x" gives A, the blank item gives nothing, and the quoted "Power Users" keeps its space.
  EXPECT_EQ((Calls{"AddLocalGroup SHOP|Staff|Our staff",
                   "CreateLocalUser |clerk|Anna Clerk|front desk password set flags 101 groups [A] "
                   "[Users] [B] [Power Users]",
                   "CreateLocalUser SHOP|temp|| password none flags 010 groups",
                   "DeleteLocalUser SHOP|clerk", "DeleteLocalGroup |Staff"}),
            run({{"Set Variable", "WHO", "staff"},
                 {"Set Variable", "YES", "true"},
                 {"Create Group", "Staff", "Our $WHO$", "SHOP"},
                 {"Create User", "clerk", "Anna Clerk", "front desk", "$PASSWORD$x", "$YES$", "",
                  "-1", "", R"("A,x",Users,,"B","""Power Users"",1")"},
                 {"Create User", "temp", "", "", "", "", "TRUE", "", "SHOP", ""},
                 {"Delete User", "clerk", "SHOP"},
                 {"Delete Group", "Staff"}}));
}

TEST_F(AccountStatementsTest, AMissingAccountLibraryIsTheStatementsError) {
  // The bench is driven directly here, because run() would fail on the error that this case
  // expects.
  bench.actions.accountError = "Library not found: netapi32.dll";
  bench.globals.variables.setCommandLineOverrides({"SILENT", "TRUE"});
  bench.loadStatements({{"Create Group", "Staff", "", ""}, {"Delete Group", "Staff"}});
  bench.run();
  // "Delete Group" is absent from the calls: the error ended the script at its first statement.
  EXPECT_EQ(Calls{"AddLocalGroup |Staff|"}, bench.actions.calls);
  ASSERT_EQ(1u, bench.reported.size());
  EXPECT_NE(std::string::npos, bench.reported[0].find("Library not found: netapi32.dll"))
      << bench.reported[0];
  EXPECT_EQ(12u, bench.startup.exitCode);
}

TEST_F(AccountStatementsTest, SharePaths) {
  struct Case {
    const char* parameter;
    const char* call;
  };
  // In turn: a trailing backslash is dropped, a bare drive gains one, a root keeps its own. In the
  // last case the variable is expanded, the doubled backslash inside the path becomes one, and the
  // pair that begins the server name stays.
  const Case cases[] = {
      {"C:\\Data\\", "CreateShare C:\\Data|Data|remark|"},
      {"C:", "CreateShare C:\\|Data|remark|"},
      {"C:\\", "CreateShare C:\\|Data|remark|"},
      {"$DIR$\\\\Shop\\|\\\\SERVER", "CreateShare D:\\Apps\\Shop|Data|remark|\\\\SERVER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    // A bench of its own for each case keeps the calls of one out of the record of the next.
    StatementBench b;
    b.loadStatements({{"Set Variable", "DIR", "D:\\Apps"},
                      {"Create Share", c.parameter, "Data", "remark"},
                      {"Delete Share", "Data|SERVER"}});
    b.run();
    EXPECT_EQ((Calls{c.call, "DeleteShare Data|SERVER"}), b.actions.calls);
  }
}

// Flags 2, 3 and 5 choose three accounts, 7 and 8 both grants. Each account therefore gives six
// calls: remove, allow and write for reading, then the same for full access. The 3 after each mask
// is the two inherit flags together.
TEST_F(AccountStatementsTest, BothGrantsEndWithTheFullEntry) {
  bench.actions.processSid = "S-1-5-21-7-1000";
  EXPECT_EQ((Calls{"object file C:\\Data", "remove S-1-1-0", "allow S-1-1-0 0x1200A9 3", "write",
                   "remove S-1-1-0", "allow S-1-1-0 0x1F01FF 3", "write", "remove S-1-5-21-7-1000",
                   "allow S-1-5-21-7-1000 0x1200A9 3", "write", "remove S-1-5-21-7-1000",
                   "allow S-1-5-21-7-1000 0x1F01FF 3", "write", "remove SID(Staff)",
                   "allow SID(Staff) 0x1200A9 3", "write", "remove SID(Staff)",
                   "allow SID(Staff) 0x1F01FF 3", "write"}),
            run({accessControl("C:\\Data", {2, 3, 5, 7, 8, 9, 12}, "Staff")}));
}

TEST_F(AccountStatementsTest, AccessControlCases) {
  struct Case {
    const char* title;
    std::vector<std::string> statement;
    Calls calls;
  };
  // Some flags are set to show that they do not count: 2 and 7 do nothing without 9, and 10 wins
  // over 11. An account that is not found skips its writes too, so just the making of the object
  // is recorded. In the printer case the 9 is inherit-only (8) plus object-inherit (1).
  const Case cases[] = {
      {"read only, for authenticated users",
       accessControl("Data", {4, 7, 9, 13}),
       {"object share Data", "remove S-1-5-11", "allow S-1-5-11 0x1200A9 3", "write", "write"}},
      {"full only; an account that cannot be found is left out",
       accessControl("Svc", {5, 8, 9, 15}, "nobody"),
       {"object service Svc"}},
      {"an empty list: nobody keeps access",
       accessControl("C:\\Data", {2, 7, 10, 11, 12}),
       {"object file C:\\Data", "empty if none", "write", "remove list", "write", "empty if none",
        "write", "remove list", "empty if none", "write"}},
      {"no list: everybody has access",
       accessControl("C:\\Data", {11, 12}),
       {"object file C:\\Data", "empty if none", "write", "remove list", "write"}},
      {"neither entries nor lists",
       accessControl("C:\\Data", {2, 7, 12}),
       {"object file C:\\Data"}},
      {"the last kind asked for is changed",
       accessControl("Till", {2, 7, 9, 12, 16}),
       {"object file Till", "object printer Till", "remove S-1-1-0", "allow S-1-1-0 0x20008 0",
        "write", "write"}},
      {"printer grants",
       accessControl("Till", {2, 7, 8, 9, 16}),
       {"object printer Till", "remove S-1-1-0", "allow S-1-1-0 0x20008 0", "write",
        "remove S-1-1-0", "allow S-1-1-0 0xF000C 0", "allow S-1-1-0 0xF0010 9", "write"}},
      {"no kind: no object", accessControl("C:\\Data", {2, 7, 9}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    StatementBench b;
    b.loadStatements({c.statement});
    b.run();
    EXPECT_EQ(c.calls, b.actions.calls);
  }
}

TEST_F(AccountStatementsTest, GrantsOnTheWindows9xPlatform) {
  platform::machine::OsFacts facts = benchFacts();
  facts.platformNt = false;
  // The facts are read when the statement runs, so replacing them after the fixture made its bench
  // is early enough. They must stay replaced until run() returns.
  platform::machine::ScopedOsFacts nine(facts);
  EXPECT_EQ((Calls{"object file C:\\Data", "remove S-1-1-0", "allow S-1-1-0 0x81 3", "write",
                   "remove S-1-1-0", "allow S-1-1-0 0xB7 3", "write"}),
            run({accessControl("C:\\Data", {2, 7, 8, 9, 12})}));
}

TEST(AccessControlOfKeys, InTheViewOfTheScriptsPlatform) {
  // The calls of flag 11, "no list", on an opened key; an empty record means that no object was
  // made at all.
  const Calls changed = {"object key handle", "empty if none", "write", "remove list", "write"};
  struct Case {
    bool x64;
    const char* path;
    Calls calls;
  };
  // Only the first case finds the key. The others fail in turn on the 32-bit view, where the key
  // does not exist, on a root in small letters, on a missing key and on a root name written in
  // full, which the prefix table does not hold.
  const Case cases[] = {{true, "HKLM\\SOFTWARE\\Shop64", changed},
                        {false, "HKLM\\SOFTWARE\\Shop64", {}},
                        {true, "hklm\\SOFTWARE\\Shop64", {}},
                        {true, "HKLM\\SOFTWARE\\Nothing", {}},
                        {true, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Shop64", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x64 ? "x64 " : "Win32 ") + c.path);
    StatementBench b;
    // The key exists in the 64-bit view only.
    HKEY key = 0;
    ASSERT_EQ(0, b.registry->RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop64", 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key));
    b.registry->RegCloseKey(key);
    // The script's platform, as "Set 64 Bit Mode" chooses it.
    b.interpreter.handlers().set("Set 64 Bit Mode",
                                 [&](Statement&) { b.wow64.setPlatform("x64"); });
    std::vector<std::vector<std::string>> script;
    if (c.x64) script.push_back({"Set 64 Bit Mode"});
    // Flag 14 does two things: it names the key as the kind of object, and it switches the
    // registry view for the statement.
    script.push_back(accessControl(c.path, {11, 14}));
    b.loadStatements(script);
    b.run();
    EXPECT_EQ(c.calls, b.actions.calls);
    EXPECT_EQ(KEY_WOW64_32KEY, b.viewMask.get());  // the standing view again
  }
}

}  // namespace
}  // namespace setup
