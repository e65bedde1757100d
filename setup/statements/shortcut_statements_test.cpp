/*
 * Runs shortcut and file type statements from script text on a StatementBench and checks what they
 * leave behind. The package route is read back through installerProperties and the text lists, the
 * native route through the requests recorded by the bench's engines. Further tests cover the
 * options after "|", the Windows version they depend on and the building of short names. Each case
 * builds a fresh bench, so lists filled by one case cannot reach the next.
 */
#include "setup/statements/shortcut_statements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "setup/statements/deferred_test_util.h"

namespace setup {
namespace {

/// A "Create Shortcut" (or `name`) with its nine parameters and header.
std::string shortcut(const std::vector<std::string>& params,
                     const std::string& name = "Create Shortcut") {
  // One "param" line per entry, in order, so entry 0 of the vector is parameter 1 of the
  // statement. The header 00000ABC is what the expected keys such as P00000ABC_1 are built from.
  std::string text = "statement " + name + "\n";
  for (const std::string& param : params) text += "param " + param + "\n";
  return text + "header 00000ABC\n";
}
// Script text doubles its backslashes and the C++ literal doubles them again, so four here stand
// for one in the resulting path. No entry holds a "|", which leaves every option empty.
const std::vector<std::string> kPlain = {
    "C:\\\\App\\\\app.exe", "Readme File", "C:\\\\Menu", "Read me", "-r", "C:\\\\App",
    "C:\\\\App\\\\app.ico", "0",           "0"};

TEST(ShortcutStatementsTest, TheInstallerRouteGivesTheTextsAndFourValues) {
  for (const char* name : {"Create Shortcut", "Advertised Shortcut"}) {
    SCOPED_TRACE(name);
    StatementBench bench;
    bench.load({}, shortcut(kPlain, name));
    bench.run();
    ASSERT_EQ(0u, bench.startup.exitCode) << bench.reported.front();
    EXPECT_EQ((std::vector<std::string>{"P00000ABC_1", "Readme~1|Readme File", "Read me"}),
              bench.globals.shortcutTexts.lines());
    // The values follow the order of the statement's output, not of its parameters: folder,
    // target, "-r", and the sixth parameter. The icon in parameter 7 is not among them.
    EXPECT_EQ((std::vector<std::string>{"A00000ABC=TRUE", "P00000ABC_1=C:\\Menu",
                                        "P00000ABC_2=C:\\App\\app.exe", "P00000ABC_3=-r",
                                        "P00000ABC_4=C:\\App"}),
              installerProperties(bench));
    EXPECT_TRUE(bench.globals.pinQueue.empty());
    EXPECT_TRUE(bench.interpreter.runState().shortcutList.empty()) << "no pin set";
  }
}

TEST(ShortcutStatementsTest, ShortAndLongNames) {
  struct Case {
    const char* name;
    const char* texts;
  };
  // The cut at six characters comes before the trimming. " My Tool" is cut to " My To" and becomes
  // "My To", while "Ab    xyz" is cut to "Ab" and four spaces and becomes "Ab". The long name
  // keeps its spaces in both.
  const Case cases[] = {{"Readme File", "Readme~1|Readme File"},
                        {"App", "App~1|App"},
                        {" My Tool", "My To~1| My Tool"},
                        {"Ab    xyz", "Ab~1|Ab    xyz"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatementBench bench;
    std::vector<std::string> params = kPlain;
    params[1] = c.name;
    bench.load({}, shortcut(params));
    bench.run();
    EXPECT_EQ(c.texts, bench.globals.shortcutTexts.lineOr(1));
  }
}

TEST(ShortcutStatementsTest, EachOptionGoesToItsList) {
  const std::string link = "C:\\Menu\\Readme File.lnk";
  StatementBench bench;
  // 6.1 is the lowest version at which the identity and the new-install mark are kept, so all the
  // lists can fill in one run.
  bench.engines.osVersion = {true, 6, 1, 0};
  // The folder is given through the variable M, which shows that the link path is built from
  // expanded text: "C:\\$M$|TRUE" has to end up as C:\Menu in the lists.
  bench.load(
      {}, describedSet("M", "Menu") +
              shortcut({"C:\\\\App\\\\app.exe|TRUE", "Readme File", "C:\\\\$M$|TRUE", "Read me", "",
                        "C:\\\\App|TRUE", "C:\\\\a.ico|TRUE", "0|Kevarun.App", "0|X78"}));
  bench.run();
  const ScriptEngineGlobals& g = bench.globals;
  EXPECT_EQ(std::vector<std::string>{link}, g.pinQueue.lines());
  EXPECT_EQ(std::vector<std::string>{link}, g.preventPinningShortcuts.lines());
  EXPECT_EQ(std::vector<std::string>{link}, g.runAsAdministratorShortcuts.lines());
  EXPECT_EQ(std::vector<std::string>{link}, g.excludeFromNewInstallShortcuts.lines());
  EXPECT_EQ((std::vector<std::string>{link, "Kevarun.App"}), g.shortcutIdentities.lines());
  // The pin set stands between the link and the target, and the target appears without its
  // "|TRUE".
  EXPECT_EQ(std::vector<std::string>{link + "|X78|C:\\App\\app.exe"},
            bench.interpreter.runState().shortcutList.lines());
  EXPECT_EQ(1, std::count(bench.engines.calls.begin(), bench.engines.calls.end(),
                          "EnablePinOptionTimer"));
  // The values after "|" are options, not part of the values handed over.
  EXPECT_EQ((std::vector<std::string>{"A00000ABC=TRUE", "P00000ABC_1=C:\\Menu",
                                      "P00000ABC_2=C:\\App\\app.exe",
                                      "P00000ABC_3=", "P00000ABC_4=C:\\App"}),
            installerProperties(bench));
}

TEST(ShortcutStatementsTest, AnApplicationIdAndTheNewInstallMarkNeedWindows7) {
  struct Case {
    std::uint32_t major, minor;
    bool kept;
  };
  // 6.0 lies just below the limit and 6.1 on it. 10.0 has a lower minor number than 6.1 and passes
  // on its major number alone.
  for (const Case& c : {Case{6, 0, false}, Case{6, 1, true}, Case{10, 0, true}}) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    StatementBench bench;
    bench.engines.osVersion = {true, c.major, c.minor, 0};
    std::vector<std::string> params = kPlain;
    // Index 6 is parameter 7 and index 7 is parameter 8, since the vector counts from zero.
    params[6] = "C:\\\\a.ico|TRUE";
    params[7] = "0|Kevarun.App";
    bench.load({}, shortcut(params));
    bench.run();
    // Two entries stand for one shortcut, its path and its identity; the new-install list takes
    // the path alone.
    EXPECT_EQ(c.kept ? 2u : 0u, bench.globals.shortcutIdentities.size());
    EXPECT_EQ(c.kept ? 1u : 0u, bench.globals.excludeFromNewInstallShortcuts.size());
  }
}

TEST(ShortcutStatementsTest, TheNativeRouteHandsNameDescriptionAndTheFourValues) {
  StatementBench bench;
  bench.load({}, describedSet("NATIVE_ENGINE", "TRUE") + shortcut(kPlain));
  bench.run();
  ASSERT_EQ(1u, bench.engines.nativeRequests.size());
  // Name and description lead because createShortcut pushes them before it reaches the loop over
  // the four values.
  EXPECT_EQ((std::vector<std::string>{"Readme File", "Read me", "C:\\Menu", "C:\\App\\app.exe",
                                      "-r", "C:\\App"}),
            bench.engines.nativeRequests[0].preparedValues);
  // The native route must leave no trace for the package: no properties and no shortcut texts.
  EXPECT_TRUE(installerProperties(bench).empty());
  EXPECT_TRUE(bench.globals.shortcutTexts.empty());
}

TEST(ShortcutStatementsTest, FileTypesOnBothRoutes) {
  // The statement has seven parameters, but the first five alone are expected as values on either
  // route.
  const std::string fileType =
      "statement Create File Type\nparam Kevarun.Doc\nparam "
      "C:\\\\App\\\\app.exe\nparam Kevarun document\nparam "
      "C:\\\\App\\\\doc.ico\nparam 1\nparam .kvd,.kvx\nparam "
      "open,\"%1\",,,\nheader 00000DEF\n";
  const std::vector<std::string> values = {"Kevarun.Doc", "C:\\App\\app.exe", "Kevarun document",
                                           "C:\\App\\doc.ico", "1"};
  {
    StatementBench bench;
    bench.load({}, fileType);
    bench.run();
    std::vector<std::string> expected = {"A00000DEF=TRUE"};
    // Properties count from 1 while the vector counts from 0, hence k + 1.
    for (std::size_t k = 0; k < values.size(); ++k)
      expected.push_back("P00000DEF_" + std::to_string(k + 1) + "=" + values[k]);
    EXPECT_EQ(expected, installerProperties(bench));
  }
  {
    StatementBench bench;
    bench.load({}, describedSet("NATIVE_ENGINE", "TRUE") + fileType);
    bench.run();
    ASSERT_EQ(1u, bench.engines.nativeRequests.size());
    EXPECT_EQ(values, bench.engines.nativeRequests[0].preparedValues);
    EXPECT_TRUE(installerProperties(bench).empty());
  }
}

TEST(ShortcutStatementsTest, AnAdvertisedFileTypeIsThePackagesWhateverTheEngine) {
  for (const char* engine : {"FALSE", "TRUE"}) {
    SCOPED_TRACE(engine);
    StatementBench bench;
    // D is set so that "Kevarun $D$" proves the third parameter is expanded before it is recorded.
    bench.load({}, describedSet("NATIVE_ENGINE", engine) + describedSet("D", "document") +
                       "statement Advertised File Type\nparam Kevarun.Doc\nparam x\nparam "
                       "Kevarun $D$\nheader 00000DEF\n");
    bench.run();
    EXPECT_TRUE(bench.engines.nativeRequests.empty());
    EXPECT_EQ((std::vector<std::string>{"Kevarun.Doc", "Kevarun.Doc", "Kevarun document"}),
              bench.globals.fileTypeTexts.lines());
    // The two set statements take states 0 and 1, so state 2 belongs to the file type statement.
    // It has to be on even with NATIVE_ENGINE set to TRUE.
    EXPECT_EQ("TRUE", bench.globals.statementStates.lineOr(2));
  }
}

}  // namespace
}  // namespace setup
