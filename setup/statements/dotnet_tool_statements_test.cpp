/*
 * Runs the .NET tool statements on a simulated machine and compares the recorded program starts
 * with the expected text. A tool counts as installed when a file is put at its path, and its exit
 * code decides whether the next framework is tried. Most cases go through one helper that builds a
 * new bench per statement, so no files or calls carry over. The display-name test sets up its own
 * benches, because it needs cache files and a different working folder.
 */
#include "setup/statements/dotnet_tool_statements.h"

#include <gtest/gtest.h>

#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

using Calls = std::vector<std::string>;

// These must match the framework folders of the code under test, placed below C:\Windows.
constexpr const char* kV4 = "C:\\Windows\\Microsoft.NET\\Framework\\v4.0.30319\\";
constexpr const char* kV2 = "C:\\Windows\\Microsoft.NET\\Framework\\v2.0.50727\\";
constexpr const char* kV11 = "C:\\Windows\\Microsoft.NET\\Framework\\v1.1.4322\\";

/// The host path below the bench's root of a Windows path on C:.
std::string onDriveC(std::string path) {
  // "C:\Windows\a.exe" becomes "C:/Windows/a.exe", then loses its first three characters and ends
  // as "drive_c/Windows/a.exe". The drive letter is not checked, so only paths on C: make sense
  // here.
  for (char& c : path)
    if (c == '\\') c = '/';
  return "drive_c/" + path.substr(3);
}

/// The runs of one statement on a machine with the tools given, each
/// exiting as given; the other tools are not installed.
Calls runs(const std::vector<std::string>& statement, std::map<std::string, std::int32_t> codes) {
  StatementBench b;
  // The files have to be put before the next line moves the map away. The code under test only
  // asks whether the tool is a file, so the content is a placeholder.
  for (const auto& [program, code] : codes) b.machine.put(onDriveC(program), "MZ");
  b.actions.programExitCodes = std::move(codes);
  b.loadStatements({{"Set Variable", "APP", "C:\\App"}, statement});
  b.run();
  // The streamed message is evaluated only when the check fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(b.reported.empty()) << b.reported.front();
  return b.actions.calls;
}

// The working folder is fixed, so this fits only assemblies directly in C:\App.
std::string run(const std::string& tool, const std::string& arguments) {
  return "Run [" + tool + "]" + arguments + " in C:\\App\\ hidden wait";
}

// In the first case 1.1 is installed as well, and its absence from the calls shows that the loop
// stops once 2.0 exits with 0.
TEST(DotNetToolStatementsTest, EachVersionInTurnUntilOneExitsWithZero) {
  const std::string ngen4 = std::string(kV4) + "ngen.exe";
  const std::string ngen2 = std::string(kV2) + "ngen.exe";
  const std::string ngen11 = std::string(kV11) + "ngen.exe";
  // Only 2.0 installed: 4.0 is missing (not started), 2.0 installs.
  EXPECT_EQ((Calls{run(ngen2, " [install] [C:\\App\\a.dll]")}),
            runs({"Generate Native Images", "$APP$\\a.dll"}, {{ngen2, 0}, {ngen11, 0}}));
  // A tool that runs and fails makes the next version run too.
  EXPECT_EQ((Calls{run(ngen4, " [uninstall] [C:\\App\\a.dll]"),
                   run(ngen2, " [uninstall] [C:\\App\\a.dll]"),
                   run(ngen11, " [/delete] [C:\\App\\a.dll]")}),
            runs({"Generate Native Images", "$APP$\\a.dll|FALSE"},
                 {{ngen4, 1}, {ngen2, 3}, {ngen11, 0}}));
  // An explicit TRUE gives the same words as the default. All three runs exit with 2, and the
  // statement still reports no error.
  EXPECT_EQ(
      (Calls{run(ngen4, " [install] [C:\\App\\a.dll]"), run(ngen2, " [install] [C:\\App\\a.dll]"),
             run(ngen11, " [C:\\App\\a.dll]")}),
      runs({"Generate Native Images", "$APP$\\a.dll|TRUE"}, {{ngen4, 2}, {ngen2, 2}, {ngen11, 2}}));
  EXPECT_EQ(Calls{}, runs({"Generate Native Images", "$APP$\\a.dll"}, {})) << "no framework";
}

// Only the 4.0 tool is installed and it exits with 0, so each case produces exactly one call.
TEST(DotNetToolStatementsTest, TheOptionsOfEachTool) {
  const std::string iu4 = std::string(kV4) + "installutil.exe";
  const std::string ra4 = std::string(kV4) + "regasm.exe";
  struct Case {
    std::vector<std::string> statement;
    std::string call;
  };
  const Case cases[] = {
      {{"Run .NET Installer Class", "$APP$\\a.dll", "TRUE"}, run(iu4, " [C:\\App\\a.dll]")},
      {{"Run .NET Installer Class", "$APP$\\a.dll", "FALSE"}, run(iu4, " [/u] [C:\\App\\a.dll]")},
      {{"Register Assembly", "$APP$\\a.dll"}, run(ra4, " [/tlb] [C:\\App\\a.dll] [/silent]")},
      {{"Register Assembly", "$APP$\\a.dll|FALSE"},
       run(ra4, " [/tlb] [/unregister] [C:\\App\\a.dll] [/silent]")},
      {{"Register Assembly", "$APP$\\a.dll|TRUE|TRUE"},
       run(ra4, " [/tlb] [/codebase] [C:\\App\\a.dll] [/silent]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement[0] + " " + c.statement[1]);
    // "Run [" is five characters long, so the text from 5 up to the first "]" is the tool's path,
    // which is then installed with exit code 0.
    EXPECT_EQ(Calls{c.call}, runs(c.statement, {{c.call.substr(5, c.call.find(']') - 5), 0}}));
  }
}

TEST(DotNetToolStatementsTest, ADisplayNameIsLookedForInTheAssemblyCaches) {
  const std::string display =
      "Shop.Data, Version=2.1.0.0, Culture=neutral, PublicKeyToken=abcdef0123456789";
  Calls expected = {
      "C:\\Windows\\assembly\\GAC_MSIL\\Shop.Data\\2.1.0.0__abcdef0123456789\\Shop.Data.dll",
      "C:\\Windows\\assembly\\GAC_32\\Shop.Data\\2.1.0.0__abcdef0123456789\\Shop.Data.dll",
      "C:\\Windows\\assembly\\GAC_64\\Shop.Data\\2.1.0.0__abcdef0123456789\\Shop.Data.dll",
      "C:\\Windows\\assembly\\GAC\\Shop.Data\\2.1.0.0__abcdef0123456789\\Shop.Data.dll",
      "C:\\Windows\\Microsoft.NET\\assembly\\GAC_MSIL\\Shop.Data\\v4.0_2.1.0.0__abcdef0123456789\\"
      "Shop.Data.dll",
      "C:\\Windows\\Microsoft.NET\\assembly\\GAC_32\\Shop.Data\\v4.0_2.1.0.0__abcdef0123456789\\"
      "Shop.Data.dll",
      "C:\\Windows\\Microsoft.NET\\assembly\\GAC_64\\Shop.Data\\v4.0_2.1.0.0__abcdef0123456789\\"
      "Shop.Data.dll",
      "C:\\Windows\\Microsoft.NET\\assembly\\GAC\\Shop.Data\\v4.0_2.1.0.0__abcdef0123456789\\"
      "Shop.Data.dll",
  };
  // The version keeps the text up to the next comma.
  EXPECT_EQ(expected, assemblyCacheCandidates("C:\\Windows\\", display));

  // The only cached file is the fifth candidate, so the four below "assembly\" have to miss first.
  // With regasm present for 4.0 alone, there can be one call at most.
  StatementBench b;
  b.machine.put(onDriveC(std::string(kV4) + "regasm.exe"), "MZ");
  const std::string file =
      "drive_c/Windows/Microsoft.NET/assembly/GAC_MSIL/Shop.Data/"
      "v4.0_2.1.0.0__abcdef0123456789/Shop.Data.dll";
  b.machine.put(file, "MZ");
  b.loadStatements({{"Register Assembly", display}});
  b.run();
  // An ASSERT, because the next check indexes the first call.
  ASSERT_EQ(1u, b.actions.calls.size());
  EXPECT_EQ("Run [" + std::string(kV4) + "regasm.exe] [/tlb] [" + expected[4] +
                "] [/silent] in C:\\Windows\\Microsoft.NET\\assembly\\GAC_MSIL\\Shop.Data\\"
                "v4.0_2.1.0.0__abcdef0123456789\\ hidden wait",
            b.actions.calls[0]);

  // No cache holds the assembly here, so the display name itself is passed on. Each regasm run
  // fails with -1, which takes the loop through all three versions. The name has no folder part,
  // so the working folder is empty and the expected text has two spaces after "in".
  StatementBench missing;
  missing.actions.exitCode = -1;
  for (const char* version : {kV4, kV2, kV11})
    missing.machine.put(onDriveC(std::string(version) + "regasm.exe"), "MZ");
  missing.loadStatements({{"Register Assembly", display}});
  missing.run();
  ASSERT_EQ(3u, missing.actions.calls.size()) << "every version tried";
  EXPECT_EQ(
      "Run [" + std::string(kV4) + "regasm.exe] [/tlb] [" + display + "] [/silent] in  hidden wait",
      missing.actions.calls[0]);
}

}  // namespace
}  // namespace setup
