/*
 * Runs scripts with Apply Changes and Apply Patch on a StatementBench and checks what they leave
 * behind. A test first sets the results the bench's engines, prompter and machine are to give,
 * then loads the script lines, runs them to the end, and reads back variables, recorded calls and
 * the exit code. The package runs land in bench.engines.installerRuns, while the native jobs show
 * up as text in bench.engines.calls. Product code and data folder are set from the onBootstrap
 * hook, which has to be in place before the run.
 */
#include "setup/statements/apply_changes_statements.h"

#include <gtest/gtest.h>

#include "setup/interpreter/exit_codes.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry_types.h"
#include "setup/interpreter/package_run_services.h"
#include "setup/statements/statement_test_util.h"
#include "setup/system/registry_helpers.h"

namespace setup {
namespace {

/// The calls of the package runs and native jobs, in order.
std::vector<std::string> runCalls(const StatementBench& bench) {
  std::vector<std::string> out;
  // The list of calls also holds taskbar updates and property settings, so it is cut down by
  // prefix (rfind with position 0 matches at the start alone). That lets a test compare the whole
  // job order exactly.
  for (const std::string& call : bench.engines.calls)
    if (call.rfind("RunWindowsInstaller", 0) == 0 || call.rfind("NativeJob", 0) == 0)
      out.push_back(call);
  return out;
}

/// The setup's sources lie in its data folder (no prompt for them).
void withSourcesBeside(StatementBench& bench) {
  // The statement recognises a source folder by a file named after the product code, and it checks
  // existence alone, so an empty file will do.
  bench.machine.put(std::string("drive_c/Setup/data/") + kBenchProductCode, "");
  // The hook keeps a reference to the bench, so the bench must outlive the run.
  bench.engines.onBootstrap = [&bench] {
    bench.identity.productCode = kBenchProductCode;
    bench.identity.dataFolder = "C:\\Setup\\data\\";
  };
}

/// Runs `lines` on a fresh bench prepared by `prepare`; the run must end
/// normally.
template <typename Prepare>
void runScript(StatementBench& bench, const std::vector<std::string>& lines, Prepare prepare) {
  // The preparation comes before the load, so that hooks and engine results are in place when the
  // script starts.
  prepare(bench);
  bench.load(lines);
  // A failed ASSERT leaves this helper but not the calling test, whose own checks still run
  // afterwards.
  ASSERT_EQ(std::nullopt, bench.runToEnd()) << ::testing::PrintToString(bench.reported);
}

TEST(ApplyChangesTest, RunResultsBecomeTheResultVariable) {
  struct Case {
    int result;
    std::string error;
    std::string stored;
    std::string lastError;
    std::string reboot;
  };
  // The result word follows the number alone, while LASTERROR follows the error text alone: a
  // result of 1 with a text gives COMPLETE and still fills LASTERROR. 7 matches no case of the
  // result switch, so RES keeps the value that the script's first line gave it.
  const Case cases[] = {
      {-1, "the package failed", "ERROR", "the package failed", "FALSE"},
      {0, "cancelled by the user", "CANCEL", "cancelled by the user", "FALSE"},
      {1, "", "COMPLETE", "", "FALSE"},
      // Cancelled late, but the package itself did not fail.
      {1, "cancelled by the user", "COMPLETE", "cancelled by the user", "FALSE"},
      {2, "", "REBOOT", "", "TRUE"},
      {7, "", "untouched", "", "FALSE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    // The result name is the second parameter of Apply Changes but the first of Apply Patch. Both
    // statements must map the numbers alike.
    for (const char* statement :
         {"Apply Changes|Progress|$RES$|FALSE|FALSE", "Apply Patch|$RES$"}) {
      SCOPED_TRACE(statement);
      StatementBench bench;
      runScript(bench, {"Set|RES|untouched", statement}, [&](StatementBench& b) {
        // A patch asks for missing sources even outside maintenance, so this file keeps the Apply
        // Patch rows from stopping at the prompt.
        withSourcesBeside(b);
        b.engines.installerResult = c.result;
        b.engines.installerError = c.error;
      });
      EXPECT_EQ(c.stored, bench.var("RES"));
      EXPECT_EQ(c.lastError, bench.var("LASTERROR"));
      EXPECT_EQ(c.reboot, bench.var("REBOOTCOMPUTER"));
      ASSERT_EQ(1u, bench.engines.installerRuns.size());
      const WindowsInstallerRun& run = bench.engines.installerRuns[0];
      bool patch = std::string_view(statement).starts_with("Apply Patch");
      EXPECT_EQ(patch, run.patch);
      // The patch run takes the same package path with its extension changed to .msp.
      EXPECT_EQ(patch ? "C:\\Temp\\kiv1\\setup.msp" : "C:\\Temp\\kiv1\\setup.msi", run.packagePath);
      EXPECT_NE(std::string::npos, run.parameters.find("MSINTEMP")) << "queued with the run";
    }
  }
}

TEST(ApplyChangesTest, TheResultVariableIsNamedAsWrittenOrBetweenItsMarks) {
  struct Case {
    std::string parameter;
    std::string variable;  // "" : nothing stored
  };
  // Marks are stripped when they enclose a plain name, and "res" is read back as RES, so case does
  // not matter. "$A$B$" has a mark inside and is kept whole as the name. An empty parameter stores
  // nothing, yet the package run still takes place.
  const Case cases[] = {{"$RES$", "RES"}, {"res", "RES"}, {"", ""}, {"$A$B$", "$A$B$"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    StatementBench bench;
    // Result 2 is used because it also sets REBOOTCOMPUTER, which shows that the result was
    // handled even in the row without a result name.
    runScript(bench, {"Apply Changes|P|" + c.parameter + "|FALSE|FALSE"},
              [](StatementBench& b) { b.engines.installerResult = 2; });
    EXPECT_EQ(1u, bench.engines.installerRuns.size()) << "the run happens";
    EXPECT_EQ("TRUE", bench.var("REBOOTCOMPUTER"));
    if (!c.variable.empty()) {
      EXPECT_EQ("REBOOT", bench.var(c.variable));
    }
    // Guards against the result word being taken for the variable's name.
    EXPECT_EQ("", bench.var("REBOOT"));
  }
  // The native engine's refusal of a patch uses the same name.
  StatementBench bench;
  // The refusal comes before the sources check, so this bench needs no source file and no prompter
  // answer.
  runScript(bench, {"Set|NATIVE_ENGINE|TRUE", "Apply Patch|$PR$"}, [](StatementBench&) {});
  EXPECT_EQ("ERROR", bench.var("PR"));
  EXPECT_TRUE(runCalls(bench).empty()) << "nothing runs";
}

TEST(ApplyChangesTest, InstallerRunFlagsAndValues) {
  StatementBench bench;
  // After C++ escaping the script holds two backslashes in TARGETDIR. The path is normalized
  // before it goes to the package run, hence the single one expected below.
  runScript(bench, {"Set|TARGETDIR|C:\\\\App", "Apply Changes|Progress|R|TRUE|TRUE"},
            [](StatementBench&) {});
  ASSERT_EQ(1u, bench.engines.installerRuns.size());
  const WindowsInstallerRun& run = bench.engines.installerRuns[0];
  // The install flag wins over the remove flag here, and advertise is set just when both are
  // FALSE.
  EXPECT_TRUE(run.install) << "both flags: an install";
  EXPECT_FALSE(run.advertise);
  EXPECT_EQ("C:\\App", run.targetFolder);
  // "Progress.dfm" has 12 characters. The first parameter gives the file name, and the support
  // folder in front of it is left out of the comparison.
  EXPECT_EQ("Progress.dfm", run.pageFile.substr(run.pageFile.size() - 12));
  EXPECT_NE(std::string::npos, run.variables.find("TARGETDIR"));
  EXPECT_EQ(bench.identity.productCode, run.productCode);
  // Name and folder are added to the parameter list as two neighbouring lines, so they stand side
  // by side in the comma text. The folder gets its closing backslash before it is added.
  EXPECT_NE(std::string::npos, run.parameters.find("MSINTEMP,C:\\Temp\\"));
}

TEST(ApplyChangesTest, LanguageGoesToThePackage) {
  StatementBench bench;
  bench.globals.shortcutTexts.add("ProgramMenuDir");
  bench.globals.shortcutTexts.add("App");
  bench.globals.shortcutTexts.add("Die App");
  runScript(bench, {"Set|LANGUAGE|German", "Apply Changes|Progress|R|TRUE|FALSE"},
            [](StatementBench&) {});
  std::vector<std::string> language;
  // Each kept call is cut at its second space, leaving the call's name and its first argument. A
  // call with one space, such as the ProductLanguage one, stays whole because the search then
  // finds nothing.
  for (const std::string& call : bench.engines.calls)
    if (call.find("ProductLanguage") != std::string::npos || call.rfind("Set", 0) == 0)
      language.push_back(call.substr(0, call.find(' ', call.find(' ') + 1)));
  // 1031 is the Windows language identifier for German. The two text calls follow since this is a
  // package run; under the native engine the identifier alone would be passed on.
  EXPECT_EQ(
      (std::vector<std::string>{"AddMsiProperty ProductLanguage=1031",
                                "SetShortcutTexts " + bench.engines.installerRuns[0].packagePath,
                                "SetProgIdTexts " + bench.engines.installerRuns[0].packagePath}),
      language);
}

TEST(ApplyChangesTest, NativeJobsInTheirOrder) {
  struct Case {
    std::vector<std::string> sets;
    std::string flags;
    std::vector<std::string> jobs;
  };
  // UNPIN comes first unless a removal works on a log kept elsewhere, and UNINSTALL needs the
  // remove flag. DELAYEDINSTALL needs both the install flag and DELAYUNTIL_APPLYCHANGES. PIN
  // follows a done run that installs or advertises, so the last row, with neither flag, still ends
  // in it.
  const Case cases[] = {
      // The install's cache fill pins.
      {{}, "TRUE|TRUE", {"NativeJob UNPIN", "NativeJob UNINSTALL", "NativeJob PIN"}},
      {{"DELAYUNTIL_APPLYCHANGES|TRUE"},
       "TRUE|TRUE",
       {"NativeJob UNPIN", "NativeJob UNINSTALL", "NativeJob DELAYEDINSTALL", "NativeJob PIN"}},
      {{"DELAYUNTIL_APPLYCHANGES|TRUE"},
       "TRUE|FALSE",
       {"NativeJob UNPIN", "NativeJob DELAYEDINSTALL", "NativeJob PIN"}},
      // A log kept elsewhere is not unpinned before its uninstall.
      {{"NATIVE_LOGGING|D:LogBase"}, "FALSE|TRUE", {"NativeJob UNINSTALL"}},
      {{}, "FALSE|TRUE", {"NativeJob UNPIN", "NativeJob UNINSTALL"}},
      {{}, "FALSE|FALSE", {"NativeJob UNPIN", "NativeJob PIN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    StatementBench bench;
    // The engine is chosen when the statement starts, so the variable has to be set on an earlier
    // script line.
    std::vector<std::string> lines = {"Set|NATIVE_ENGINE|TRUE"};
    for (const std::string& set : c.sets) lines.push_back("Set|" + set);
    lines.push_back("Apply Changes|P|R|" + c.flags);
    runScript(bench, lines, [](StatementBench& b) { b.engines.preparedLogBases = {"D:LogBase"}; });
    EXPECT_EQ(c.jobs, runCalls(bench));
    EXPECT_EQ("COMPLETE", bench.var("R"));
  }
}

TEST(ApplyChangesTest, NativeResultsErrorsAndTheRestartFlag) {
  struct Case {
    int uninstallResult;
    bool spooler;
    std::string lastError;
    bool reboot;
    std::string stored;
    std::string lastErrorAfter;
  };
  // A job result of 1 becomes REBOOT when the engine's restart flag is set. The last two rows both
  // store CANCEL, but for different reasons: in one the job call itself answers false, in the
  // other it succeeds and hands back 0. With no engine error text, LASTERROR takes the cancel
  // message.
  const Case cases[] = {
      {1, true, "", false, "COMPLETE", ""},
      {1, true, "", true, "REBOOT", ""},
      {-1, true, "native engine not built", false, "ERROR", "native engine not built"},
      {1, false, "", false, "CANCEL", "Setup cancelled"},
      {0, true, "", false, "CANCEL", "Setup cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored + " " + c.lastError);
    StatementBench bench;
    runScript(bench,
              {"Set|NATIVE_ENGINE|TRUE", "Set|SAVEDATA|TRUE", "Apply Changes|P|R|FALSE|TRUE"},
              [&](StatementBench& b) {
                b.engines.nativeJobResults["UNINSTALL"] = c.uninstallResult;
                // False makes the job call itself fail. For UNPIN that answer is ignored; for
                // UNINSTALL it marks the run to be ended.
                b.engines.spoolerWorks = c.spooler;
                b.engines.nativeLastError = c.lastError;
                b.engines.nativeRebootFlag = c.reboot;
              });
    EXPECT_EQ(c.stored, bench.var("R"));
    EXPECT_EQ(c.lastErrorAfter, bench.var("LASTERROR"));
    // A job the user cancelled with ABORTONERROR true (the spooler's FALSE)
    // ends the run after the statement.
    EXPECT_EQ(c.spooler ? 0u : kExitNativeActionFailed, bench.startup.exitCode);
  }
}

TEST(ApplyChangesTest, WhenTheSourcesPromptComes) {
  struct Case {
    std::string statement;
    bool maintenance;
    int mediaMode;
    bool sourcesBeside;  // <DataFolder><product code>
    bool prompt;
  };
  // A prompt needs missing sources and a media mode other than 2. Apply Patch then asks at once,
  // while Apply Changes asks only in maintenance with its install flag TRUE. Each row without a
  // prompt breaks one of these conditions.
  const Case cases[] = {
      {"Apply Changes|P|R|TRUE|FALSE", true, 1, false, true},
      {"Apply Changes|P|R|TRUE|FALSE", true, 1, true, false},
      {"Apply Changes|P|R|TRUE|FALSE", false, 1, false, false},  // a first install
      {"Apply Changes|P|R|FALSE|TRUE", true, 1, false, false},   // no install flag
      {"Apply Changes|P|R|TRUE|FALSE", true, 2, false, false},   // sources in the cache
      {"Apply Patch|R", false, 1, false, true},
      {"Apply Patch|R", false, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement + (c.maintenance ? " maintenance" : "") + " mode " +
                 std::to_string(c.mediaMode) + (c.sourcesBeside ? " beside" : ""));
    StatementBench bench;
    std::string fields = "media-mode " + std::to_string(c.mediaMode) + "\n";
    bench.identity.dataFolder = "C:\\Setup\\data\\";
    if (c.sourcesBeside)
      bench.machine.put(std::string("drive_c/Setup/data/") + kBenchProductCode, "");
    // The empty answer stands for a refused folder choice. It must be used up by the end, which
    // proves that the prompt really came.
    if (c.prompt) bench.forms.prompter.expectFolder(std::nullopt, "original setup sources");
    bench.engines.onBootstrap = [&] {
      bench.identity.productCode = kBenchProductCode;
      bench.identity.dataFolder = "C:\\Setup\\data\\";
    };
    bench.load({"Set|MAINTENANCE|" + std::string(c.maintenance ? "TRUE" : "FALSE"), c.statement},
               fields);
    ASSERT_EQ(std::nullopt, bench.runToEnd()) << ::testing::PrintToString(bench.reported);
    EXPECT_TRUE(bench.forms.prompter.pending().empty());
    // A refusal ends the statement before the package run, so CANCEL goes together with no
    // recorded run.
    EXPECT_EQ(c.prompt ? "CANCEL" : "COMPLETE", bench.var("R"));
    EXPECT_EQ(c.prompt ? 0u : 1u, bench.engines.installerRuns.size());
    if (c.prompt) {
      EXPECT_EQ("Original setup sources required to complete operation, sources not found",
                bench.var("LASTERROR"));
    }
  }
}

// Media mode 3: the sources are looked for beside the cached setup that the
// uninstall entry names, and those beside the running setup stand in for
// them; the data folder the file statements read never moves.
TEST(ApplyChangesTest, InMediaMode3TheSourcesBesideTheSetupStandInForTheCachedOnes) {
  struct Case {
    const char* name;
    bool maintenance;
    bool uninstallEntry;  // names C:\Cache\setup
    bool markerInCache;
    bool markerBeside;  // in C:\Setup\data\ (the data folder)
    const char* stored;
    const char* sourceFolder;  // handed to the package run
  };
  // The cached folder wins when it holds the product code file; otherwise the data folder is
  // tried. With neither, a first install still runs with an empty source folder, but maintenance
  // needs sources and is cancelled.
  const Case cases[] = {
      {"first install", false, false, false, true, "COMPLETE", "C:\\Setup\\data\\"},
      {"first install, no sources", false, false, false, false, "COMPLETE", ""},
      {"maintenance, sources beside", true, true, false, true, "COMPLETE", "C:\\Setup\\data\\"},
      {"maintenance, sources cached", true, true, true, true, "COMPLETE", "C:\\Cache\\"},
      {"maintenance, none", true, true, false, false, "CANCEL", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatementBench bench;
    bench.machine.mkdir("drive_c/Cache");
    if (c.markerInCache) bench.machine.put(std::string("drive_c/Cache/") + kBenchProductCode, "");
    if (c.markerBeside)
      bench.machine.put(std::string("drive_c/Setup/data/") + kBenchProductCode, "");
    if (c.uninstallEntry) {
      RegistryHelpers reg(*bench.registry, bench.viewMask);
      // The setup folder is taken from the quoted program path, so this entry leads to C:\Cache\.
      // Its key ends in the TITLE that the script sets.
      reg.RegPutString(platform::registry::HKEY_CURRENT_USER,
                       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo",
                       "UninstallString", "\"C:\\Cache\\setup\" REMOVE=TRUE MODIFY=FALSE");
    }
    bench.engines.onBootstrap = [&] {
      bench.identity.productCode = kBenchProductCode;
      bench.identity.dataFolder = "C:\\Setup\\data\\";
      bench.identity.publishedDataFolder = "C:\\Setup\\data\\";
    };
    // SILENT turns the prompt into an immediate refusal, so the row without sources ends in CANCEL
    // and needs no prompter answer.
    bench.load({"Set|SILENT|TRUE", "Set|ALLUSERS|FALSE", "Set|TITLE|Demo",
                "Set|MAINTENANCE|" + std::string(c.maintenance ? "TRUE" : "FALSE"),
                "Apply Changes|P|R|TRUE|FALSE"},
               "media-mode 3\n");
    ASSERT_EQ(std::nullopt, bench.runToEnd()) << ::testing::PrintToString(bench.reported);
    EXPECT_EQ(c.stored, bench.var("R"));
    // Using the sources beside the setup changes only the folder handed to the package run. The
    // data folder would change only after an answer at the prompt.
    EXPECT_EQ("C:\\Setup\\data\\", bench.identity.dataFolder) << "the data folder stays";
    EXPECT_EQ("C:\\Setup\\data\\", bench.identity.publishedDataFolder);
    if (std::string_view(c.stored) == "COMPLETE") {
      ASSERT_EQ(1u, bench.engines.installerRuns.size());
      EXPECT_EQ(c.sourceFolder, bench.engines.installerRuns[0].sourceFolder);
    }
  }
}

TEST(ApplyChangesTest, TheSourcesGivenAtThePromptBecomeTheDataFolder) {
  StatementBench bench;
  bench.machine.mkdir("drive_c/Media/data");
  bench.machine.put(std::string("drive_c/Media/data/") + kBenchProductCode, "");
  bench.machine.mkdir("drive_c/Wrong");
  // C:\Wrong has the file neither directly nor under data\, so the question is asked again.
  // C:\Media passes on the second look, under data\, and that subfolder becomes the data folder.
  bench.forms.prompter.expectFolder("C:\\Wrong").expectFolder("C:\\Media");
  bench.engines.onBootstrap = [&] { bench.identity.productCode = kBenchProductCode; };
  bench.load({"Set|MAINTENANCE|TRUE", "Apply Changes|P|R|TRUE|FALSE"});
  ASSERT_EQ(std::nullopt, bench.runToEnd()) << ::testing::PrintToString(bench.reported);
  EXPECT_TRUE(bench.forms.prompter.pending().empty());
  EXPECT_EQ("C:\\Media\\data\\", bench.identity.dataFolder);
  EXPECT_EQ("COMPLETE", bench.var("R"));
  // The taskbar shows the pause while the browser is open.
  EXPECT_NE(bench.engines.calls.end(),
            std::find(bench.engines.calls.begin(), bench.engines.calls.end(), "Taskbar paused"));
}

TEST(ApplyChangesTest, SilentMaintenanceWithoutSourcesIsCancelledUnasked) {
  StatementBench bench;
  bench.engines.onBootstrap = [&] { bench.identity.productCode = kBenchProductCode; };
  // The result parameter is empty, so CANCEL is stored nowhere and LASTERROR is the one variable
  // that tells of the refusal.
  bench.load({"Set|SILENT|TRUE", "Set|MAINTENANCE|TRUE", "Apply Changes|P||TRUE|FALSE"});
  ASSERT_EQ(std::nullopt, bench.runToEnd()) << ::testing::PrintToString(bench.reported);
  EXPECT_TRUE(bench.forms.prompter.shown().empty());
  EXPECT_EQ("Original setup sources required to complete operation, sources not found",
            bench.var("LASTERROR"));
  EXPECT_TRUE(bench.engines.installerRuns.empty());
}

TEST(ApplyChangesTest, AFailedMediaBlockTakesTheMediaOutcome) {
  StatementBench bench;
  // Mode 2 passes the sources check without a prompt and fetches the OFFLINE block before the
  // package run. When that fails, the statement returns at once and stores no result word.
  bench.engines.mediaError = "block lost";
  bench.load({"Set|SILENT|TRUE", "Set|ABORTONERROR|TRUE", "Apply Changes|P|R|TRUE|FALSE"},
             "media-mode 2\n");
  EXPECT_EQ(std::nullopt, bench.runToEnd());
  // The run ends without a reported error, so the failure shows in the exit code.
  EXPECT_EQ(17u, bench.startup.exitCode);
  EXPECT_TRUE(bench.engines.installerRuns.empty());
  EXPECT_EQ("OFFLINE\\", bench.engines.lastMediaRequest.block);
}

}  // namespace
}  // namespace setup
