/*
 * Runs the query statements for files, versions, disk space, environment and folders on a
 * `StatementBench` and checks the variables they leave behind. A test first fills the bench's
 * machine, engine tables or registry, then gives its script to the fixture's `run`, which also
 * checks that nothing was reported and that redirection and registry view are not left switched.
 * Two tables build a fresh bench for each row instead, and the failure test drives the bench
 * directly because it expects a report. Results are read under upper-case names, however the
 * statement spelled them.
 */
#include "setup/statements/file_query_statements.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>

#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

using namespace platform::registry;
using Params = std::vector<std::string>;

class FileQueryTest : public ::testing::Test {
 protected:
  FileQueryTest() {
    // This handler does nothing but switch the platform, so a script can change it between two
    // statements. It captures `this`, which holds because the interpreter is part of the same
    // fixture.
    bench.interpreter.handlers().set("Set 64 Bit Mode",
                                     [this](Statement&) { bench.wow64.setPlatform("x64"); });
    view32.set(KEY_WOW64_32KEY);
  }
  /// Runs the statements; none may fail.
  void run(const std::vector<Params>& statements) {
    bench.loadStatements(statements);
    bench.run();
    // The message is built only when the check fails, so `front()` is not called on an empty list.
    EXPECT_TRUE(bench.reported.empty()) << bench.reported.front();
    // These two checks catch a statement that leaves redirection or the registry view switched,
    // which would change what the statements after it see.
    EXPECT_FALSE(bench.wow64.redirectionMarked());
    EXPECT_EQ(KEY_WOW64_32KEY, bench.viewMask.get());
  }
  static FileVersionNumbers version(std::uint16_t a, std::uint16_t b, std::uint16_t c,
                                    std::uint16_t d) {
    // The parts are also packed in pairs, so 1, 2, 3, 4 gives 0x00010002 and 0x00030004. The cast
    // comes before the shift because a 16-bit value would otherwise promote to a signed int, and a
    // part of 0x8000 or more would reach the sign bit.
    return {true, a, b, c, d, std::uint32_t(a) << 16 | b, std::uint32_t(c) << 16 | d};
  }

  StatementBench bench;
  RegistryViewMask view32;
  RegistryHelpers reg{*bench.registry, view32};
};

TEST_F(FileQueryTest, FilesAndFoldersExistAsAsked) {
  bench.machine.mkdir("drive_c/Shop/Data");
  bench.machine.fs().writeFile("C:\\Shop\\till.ini", "x");
  // The last parameter chooses what is looked for: "TRUE" in either case a file, "FALSE" or
  // nothing a folder. So till.ini is found in a and b but not in c, and Data in d but not in e.
  // Row b also shows that doubled backslashes and other letter case still reach the file.
  run({{"Does File/Folder Exist", "a", "C:\\Shop\\till.ini", "TRUE"},
       {"Does File/Folder Exist", "b", "C:\\\\Shop\\\\TILL.INI", "true"},
       {"Does File/Folder Exist", "c", "C:\\Shop\\till.ini", "FALSE"},
       {"Does File/Folder Exist", "d", "C:\\Shop\\Data", ""},
       {"Does File/Folder Exist", "e", "C:\\Shop\\Data", "TRUE"},
       {"Does File/Folder Exist", "f", "C:\\Shop\\none.ini", "TRUE"}});
  EXPECT_EQ("TRUE FALSE TRUE FALSE FALSE", bench.var("B") + " " + bench.var("C") + " " +
                                               bench.var("D") + " " + bench.var("E") + " " +
                                               bench.var("F"));
  EXPECT_EQ("TRUE", bench.var("A"));
}

TEST_F(FileQueryTest, FileVersionsAndTheirComparison) {
  // The versions sit close together on purpose: older.exe has the higher last part (9 against 4)
  // but the lower third one (2 against 3), so a comparison must stop at the first part that
  // differs.
  bench.engines.fileVersions["C:\\App\\tool.exe"] = version(1, 2, 3, 4);
  bench.engines.fileVersions["C:\\App\\newer.exe"] = version(1, 2, 3, 5);
  bench.engines.fileVersions["C:\\App\\older.exe"] = version(1, 2, 2, 9);
  bench.engines.fileVersions["C:\\App\\odd.exe"] = version(1, 2, 0, 9);
  run({{"Get File Version", "C:\\App\\tool.exe", "$version$"},
       {"Get File Version", "C:\\App\\missing.exe", "none"}});
  EXPECT_EQ("1.2.3.4", bench.var("VERSION"));
  EXPECT_EQ("0.0.0.0", bench.var("NONE"));

  struct Case {
    const char* file;
    const char* secondFile;  // null: compare with the text
    // Still passed when there is a second file, to show that it is then ignored: against 9.9
    // tool.exe would give FALSE, yet the row with older.exe expects TRUE.
    const char* text;
    const char* higher;
  };
  const Case cases[] = {
      {"tool.exe", nullptr, "1.2.3", "TRUE"},  // the missing build is 0
      {"tool.exe", nullptr, "1.2.3.4", "FALSE"}, {"tool.exe", nullptr, "1.2.x.9", "TRUE"},
      {"odd.exe", nullptr, "1.2.x.9", "FALSE"},  // 1.2.x.9 is 1.2.0.9
      {"tool.exe", nullptr, "$V$", "TRUE"},      // expanded: 1.1
      {"tool.exe", "newer.exe", "9.9", "FALSE"}, {"tool.exe", "older.exe", "9.9", "TRUE"},
      {"tool.exe", "tool.exe", "", "FALSE"},     {"missing.exe", nullptr, "0.0.0.1", "FALSE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + (c.secondFile ? c.secondFile : c.text));
    // With a bench for each row, HIGHER cannot be left over from the row before; the version table
    // therefore has to be copied in.
    StatementBench b;
    b.engines.fileVersions = bench.engines.fileVersions;
    b.loadStatements({{"Set Variable", "V", "1.1"},
                      {"Check File Version", "higher", std::string("C:\\App\\") + c.file,
                       c.secondFile ? "TRUE" : "FALSE",
                       c.secondFile ? std::string("C:\\App\\") + c.secondFile : "", c.text}});
    b.run();
    EXPECT_EQ(c.higher, b.var("HIGHER"));
  }
}

TEST_F(FileQueryTest, TemporaryFilesAreNewEmptyFilesInTheTemporaryFolder) {
  run({{"Get Temporary File", "$first$"}, {"Get Temporary File", "second"}});
  // The name follows the Windows pattern for temporary files: a three-letter prefix, up to four
  // hexadecimal digits and ".tmp".
  std::regex pattern(R"(C:\\Temp\\kiv[0-9A-F]{1,4}\.tmp)");
  for (const char* name : {"FIRST", "SECOND"}) {
    std::string path = bench.var(name);
    EXPECT_TRUE(std::regex_match(path, pattern)) << path;
    EXPECT_EQ(0u, bench.machine.fs().fileSize(path));
  }
  // The first file still stands when the second statement runs, so its name must not be handed out
  // again.
  EXPECT_NE(bench.var("FIRST"), bench.var("SECOND"));
}

TEST_F(FileQueryTest, DiskSpaceAndEnvironment) {
  // PATH is answered from this table, while the listing of all variables is checked for one set in
  // the test process itself, hence the `setenv` before the run and the `unsetenv` after it.
  bench.engines.environment = {{"PATH", "C:\\Windows"}};
  ::setenv("KIV_QUERY_TEST", "on", 1);
  run({{"Check Disk Space", "$free$", "C:\\Temp", "TRUE"},
       {"Check Disk Space", "total", "C:\\", "FALSE"},
       {"Check Disk Space", "lost", "Q:\\Data", "TRUE"},
       {"Get Environment", "PATH", "path"},
       {"Get Environment", "NOT_SET_ANYWHERE", "$unset$"},
       {"Get Environment", "", "all"}});
  ::unsetenv("KIV_QUERY_TEST");
  EXPECT_NE("0", bench.var("FREE"));
  // Real sizes differ between machines, so only their relation is checked: the flag "TRUE" asks
  // for free space, "FALSE" for the total. A drive that does not exist gives "0".
  EXPECT_GE(std::stoull(bench.var("TOTAL")), std::stoull(bench.var("FREE")));
  EXPECT_EQ("0", bench.var("LOST"));
  EXPECT_EQ("C:\\Windows", bench.var("PATH"));
  // An unset variable leaves its "%...%" text in place, as Windows does when it expands
  // environment strings.
  EXPECT_EQ("%NOT_SET_ANYWHERE%", bench.var("UNSET"));
  EXPECT_NE(std::string::npos, bench.var("ALL").find("KIV_QUERY_TEST=on"));
  EXPECT_NE(std::string::npos, bench.var("ALL").find("$NEWLINE$"));
}

TEST_F(FileQueryTest, FolderRows) {
  // The keys are the shell's folder numbers, not the indexes a script passes: index 20 leads to
  // 38, or to 43 with the all-users flag, and index 2 to 5 or 46.
  bench.engines.specialFolders = {
      {38, "C:\\Program Files (x86)\\"},     {43, "C:\\Program Files (x86)\\Common Files\\"},
      {5, "C:\\Users\\Tester\\Documents\\"}, {46, "C:\\Users\\Public\\Documents\\"},
      {0x25, "C:\\Windows\\system32\\"},     {0x24, "C:\\Windows\\"}};
  // Index 26 has no entry in the table above: its path is this registry value with the Quick
  // Launch subfolders appended.
  reg.RegPutString(HKEY_CURRENT_USER,
                   "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                   "AppData", "C:\\Users\\Tester\\AppData\\Roaming");
  struct Case {
    const char* index;
    const char* allUsers;
    const char* folder;
  };
  // Index 23 expects SysWOW64 although the table says system32, because the script runs as 32-bit
  // here. Indexes without a folder give empty text and no report, which `run` checks.
  const Case cases[] = {
      {"20", "FALSE", "C:\\Program Files (x86)\\"},
      {"20", "TRUE", "C:\\Program Files (x86)\\Common Files\\"},
      {"2", "", "C:\\Users\\Tester\\Documents\\"},
      {"2", "TRUE", "C:\\Users\\Public\\Documents\\"},
      {"9", "", "C:\\"},  // the boot folder
      {"10", "", ""},     // no optical drive
      {"23", "", "C:\\Windows\\SysWOW64\\"},
      {"25", "", "C:\\Windows\\"},
      {"26", "",
       "C:\\Users\\Tester\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\"},
      {"16", "", ""},  // a folder this test's machine does not have
      {"29", "", ""},
      {"30", "", ""},
      {"-1", "", ""},
  };
  std::vector<Params> script;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    script.push_back(
        {"Get Folder Location", "f" + std::to_string(i), cases[i].index, cases[i].allUsers});
  run(script);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].index) + " " + cases[i].allUsers);
    EXPECT_EQ(cases[i].folder, bench.var("F" + std::to_string(i)));
  }
}

TEST_F(FileQueryTest, TheSystemFolderOfA64BitScriptAndAMissingQuickLaunch) {
  bench.engines.specialFolders = {{0x25, "C:\\Windows\\system32\\"}};
  // The switch has to come first: index 23 now yields system32 unchanged, where the 32-bit script
  // above got SysWOW64.
  run({{"Set 64 Bit Mode"},
       {"Get Folder Location", "system", "23", ""},
       {"Get Folder Location", "quick", "26", ""}});
  EXPECT_EQ("C:\\Windows\\system32\\", bench.var("SYSTEM"));
  EXPECT_EQ("", bench.var("QUICK"));
  // Empty text alone could also mean that nothing was stored; this shows that the variable was
  // defined.
  EXPECT_TRUE(bench.globals.variables.VariableDefined("QUICK"));
}

TEST_F(FileQueryTest, TheWebRootAndItsFallbacks) {
  const std::string roots = "SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters\\Virtual Roots";
  bench.engines.environment = {{"SystemDrive", "C:"}};
  struct Case {
    const char* what;
    const char* pathWwwRoot;  // null: none
    const char* slash;
    const char* slashComma;
    const char* folder;
  };
  // The rows fix the order of the sources: PathWWWRoot, then "/", then "/,". An empty value counts
  // as absent, as the third row shows. Text from the first comma on is dropped and a backslash
  // added, so "E:\web,,1" becomes "E:\web\".
  const Case cases[] = {
      {"IIS 7", "%SystemDrive%\\inetpub\\wwwroot", "D:\\old,,201", nullptr,
       "C:\\inetpub\\wwwroot\\"},
      {"the root of the virtual roots", nullptr, "D:\\Inetpub\\wwwroot,,201", "E:\\x",
       "D:\\Inetpub\\wwwroot\\"},
      {"then \"/,\"", "", "", "E:\\web,,1", "E:\\web\\"},
      {"none", nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StatementBench b;
    b.engines.environment = bench.engines.environment;
    RegistryHelpers helpers(*b.registry, view32);
    // Null leaves the value unwritten, while "" writes an empty one. This value is of the
    // expandable type because it holds %SystemDrive%.
    if (c.pathWwwRoot)
      helpers.RegPutExpandString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\InetStp", "PathWWWRoot",
                                 c.pathWwwRoot);
    if (c.slash) helpers.RegPutString(HKEY_LOCAL_MACHINE, roots, "/", c.slash);
    if (c.slashComma) helpers.RegPutString(HKEY_LOCAL_MACHINE, roots, "/,", c.slashComma);
    b.loadStatements({{"Get Folder Location", "web", "27", ""}});
    b.run();
    EXPECT_EQ(c.folder, b.var("WEB"));
  }
}

TEST_F(FileQueryTest, AFolderIndexThatIsNoIntegerFails) {
  bench.globals.variables.setSilentMode(true);
  bench.loadStatements({{"Get Folder Location", "f", "twenty", ""}});
  bench.run();
  ASSERT_EQ(1u, bench.reported.size());
  EXPECT_NE(std::string::npos, bench.reported[0].find("'twenty' is not a valid integer"));
  // The error leaves the statement midway, and still neither redirection nor the registry view may
  // stay switched.
  EXPECT_FALSE(bench.wow64.redirectionMarked());
  EXPECT_EQ(KEY_WOW64_32KEY, bench.viewMask.get());
}

}  // namespace
}  // namespace setup
