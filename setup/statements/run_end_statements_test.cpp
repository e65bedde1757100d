/*
 * Runs short scripts on a statement bench and checks the spoken text, the engine calls, the trace
 * and the registry they leave. It covers the statements that end the run, those that reboot, and
 * those that register libraries or remove assemblies. A "Say" placed after the statement under
 * test shows whether the loop went on: its text is absent after an ending statement and present
 * after one that lets the script continue.
 */
#include "setup/statements/run_end_statements.h"

#include <gtest/gtest.h>

#include "setup/statements/statement_test_util.h"
#include "setup/system/registry_helpers.h"

namespace setup {
namespace {

class RunEndStatementsTest : public ::testing::Test {
 protected:
  StatementBench bench;
};

TEST_F(RunEndStatementsTest, TerminateInstallLeavesTheLoop) {
  EXPECT_EQ("one ", bench.said_after({"Say|one", "Terminate Install", "Say|two"}));
  EXPECT_EQ(0, bench.interpreter.runState().flow.ifDepth);
  // The streamed part is evaluated only when the check fails, so the first box text is not read in
  // the passing case, where there is none.
  EXPECT_TRUE(bench.forms.prompter.shown().empty()) << bench.forms.prompter.boxTexts()[0];
}

// "$CODE$" is expanded before it is read as a number, giving 314. "-1" sets all 32 bits, and "x"
// is no integer and so gives 0.
TEST_F(RunEndStatementsTest, TerminateWithExitCodeKeepsAll32Bits) {
  struct Case {
    const char* value;
    std::uint32_t code;
  };
  const Case cases[] = {{"3010", 3010}, {"$CODE$", 314}, {"-1", 0xFFFFFFFFu}, {"x", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Each case takes its own bench, since the exit code and the trace would otherwise carry over.
    StatementBench b;
    b.load({"Set|CODE|314", std::string("Terminate with Exit Code|") + c.value, "Say|never"});
    b.run();
    EXPECT_EQ(c.code, b.startup.exitCode);
    EXPECT_EQ("", b.said);
    EXPECT_EQ("    </ExitScript>", b.engines.trace.back());
  }
}

TEST_F(RunEndStatementsTest, EjectedMediaEndsTheProcessWithItsExitCode) {
  bench.globals.variables.setSupportFolder("C:\\Temp\\kiv1\\");
  // The file makes the support folder exist, so its absence after the run proves that it was
  // removed.
  bench.machine.put("drive_c/Temp/kiv1/page.dfm", "x");
  bench.startup.mediaEjected = [] { return true; };
  bench.load({"Terminate with Exit Code|7"});
  // The code set by the script must come through the ejected-media ending as the result of the
  // whole run.
  EXPECT_EQ(7, bench.runToEnd());
  EXPECT_FALSE(bench.machine.hostExists("drive_c/Temp/kiv1"));
  EXPECT_EQ("</Vorelant>", bench.engines.trace.back());
}

// ---- Reboot statements ----------------------------------------------------------

TEST(RebootStatementsTest, RebootComputerAsksForARestartAndLeavesTheLoop) {
  StatementBench b;
  EXPECT_EQ("one ", b.said_after({"Say|one", "Reboot Computer", "Say|two"}));
  // The range holds exactly one element, the call before the last: one more engine call follows
  // the shutdown request.
  EXPECT_EQ(std::vector<std::string>{"ShutdownWindows 2"},
            std::vector<std::string>(b.engines.calls.end() - 2, b.engines.calls.end() - 1));
  EXPECT_EQ("    </ExitScript>", b.engines.trace.back()) << "the normal exit";
}

// "Reboot and Login" writes below Run and "Reboot and Resume" below RunOnce, in the machine's root
// for all users and in the user's root otherwise. The command is the quoted program followed by
// the command line. In the Resume cases the program is the self-extractor.
TEST(RebootStatementsTest, TheSetupStartsAgainWithItsCommand) {
  using platform::registry::HKEY_CURRENT_USER;
  using platform::registry::HKEY_LOCAL_MACHINE;
  constexpr const char* kRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  constexpr const char* kRunOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  struct Case {
    const char* statement;
    bool allUsers;
    const char* selfExtractor;  // "/m="
    const char* commandLine;    // CMDLINE
    platform::registry::HKEY root;
    const char* key;
    const char* command;
  };
  const Case cases[] = {
      {"Reboot and Login", true, "", "", HKEY_LOCAL_MACHINE, kRun, "\"C:\\Setup\\setup.exe\""},
      {"Reboot and Login", false, "", "/s MODE=2", HKEY_CURRENT_USER, kRun,
       "\"C:\\Setup\\setup.exe\" /s MODE=2"},
      {"Reboot and Resume", true, "C:\\Downloads\\kit.exe", "", HKEY_LOCAL_MACHINE, kRunOnce,
       "\"C:\\Downloads\\kit.exe\""},
      {"Reboot and Resume", false, "C:\\Downloads\\kit.exe", "/qn", HKEY_CURRENT_USER, kRunOnce,
       "\"C:\\Downloads\\kit.exe\" /qn"},
      // Everybody may read the value: a secret of the command line stays out.
      {"Reboot and Login", true, "", "/s DB_PASSWORD=hunter2 \"NAME=A B\"", HKEY_LOCAL_MACHINE,
       kRun, "\"C:\\Setup\\setup.exe\" /s \"NAME=A B\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.statement) + (c.allUsers ? " per machine " : " per user ") +
                 c.selfExtractor + " " + c.commandLine);
    StatementBench b;
    b.engines.allUsers = c.allUsers;
    b.globals.selfExtractorPath = c.selfExtractor;
    b.globals.commandLineText = c.commandLine;
    EXPECT_EQ("", b.said_after({c.statement, "Say|never"}));
    RegistryHelpers registry(*b.registry, b.viewMask);
    EXPECT_EQ(c.command, registry.RegGetString(c.root, c.key, "5D1C3E0A").value);
    // The value must land in one root only, so the opposite one is checked as well.
    auto other = c.root == HKEY_LOCAL_MACHINE ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(registry.RegValueExists(other, c.key, "5D1C3E0A"));
    EXPECT_EQ(std::vector<std::string>{"ShutdownWindows 2"},
              std::vector<std::string>(b.engines.calls.end() - 2, b.engines.calls.end() - 1));

    // The next run takes the value away before its first statement.
    b.interpreter.handlers().set("MessageBox", [&](Statement&) {
      EXPECT_FALSE(registry.RegValueExists(c.root, c.key, "5D1C3E0A"));
    });
    // The same bench runs again, because the value written before the restart has to be there for
    // this run to take away.
    b.said_after({"Say|first"});
  }
}

// ---- Registration statements -----------------------------------------------------

TEST(RegistrationStatementsTest, RegisterLibraryStoresWhetherItWorked) {
  struct Case {
    const char* flag;
    bool works;
    const char* call;
    const char* result;
  };
  const Case cases[] = {
      {"TRUE", true, "RegisterLibrary C:\\Lib\\reg.DLL register", "TRUE"},
      {"-1", false, "RegisterLibrary C:\\Lib\\reg.DLL register", "FALSE"},
      {"yes", true, "RegisterLibrary C:\\Lib\\reg.DLL unregister", "TRUE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    StatementBench b;
    b.engines.registerWorks = c.works;
    EXPECT_EQ(std::string(c.result) + " ",
              b.said_after({"Set|DIR|C:\\Lib\\",
                            std::string("Register Library|$DIR$\\reg.DLL|") + c.flag + "|done",
                            "Say|$DONE$"}));
    // Other engine calls are recorded too, so the expected one is searched for instead of
    // comparing the list.
    EXPECT_NE(std::find(b.engines.calls.begin(), b.engines.calls.end(), c.call),
              b.engines.calls.end());
    EXPECT_EQ(platform::registry::KEY_WOW64_32KEY, b.viewMask.get()) << "the 32-bit view again";
  }
}

// A library registers itself in the script's registry view.
TEST(RegistrationStatementsTest, RegisterLibraryRunsInTheScriptsRegistryView) {
  StatementBench b;
  // Zero is not the 64-bit flag, so the check below also fails if the callback never runs.
  platform::registry::REGSAM during = 0;
  // The mask has to be read during the registration, as it is back at the 32-bit view once the
  // script has ended.
  b.engines.onRegister = [&] { during = b.viewMask.get(); };
  b.said_after({"Set 64 Bit Mode|FALSE|FALSE|TRUE", "Register Library|C:\\Lib\\reg.dll|TRUE|done"});
  EXPECT_EQ(platform::registry::KEY_WOW64_64KEY, during);
  EXPECT_EQ(platform::registry::KEY_WOW64_32KEY, b.viewMask.get());
}

// Three tools are tried in turn, newest first. The first two are written out before use, while the
// last is run from the framework folder and so has no write call.
TEST(RegistrationStatementsTest, RemoveAssembliesTriesTheToolsUntilOneSucceeds) {
  const std::string package = std::string(" ") + InterpreterBench::kPackage + " ";
  const std::vector<std::string> newer = {
      "WriteGacToolV4", "RemoveAssemblies" + package + "C:\\Temp\\kiv1\\mgacy.exe"};
  const std::vector<std::string> older = {
      "WriteGacTool", "RemoveAssemblies" + package + "C:\\Temp\\kiv1\\mgac.exe"};
  const std::string oldest = "RemoveAssemblies" + package +
                             "C:\\Windows\\Microsoft.NET\\Framework\\v1.1.4322\\gacutil.exe";
  struct Case {
    std::deque<int> codes;
    std::vector<std::string> calls;
  };
  std::vector<std::string> all = newer;
  all.insert(all.end(), older.begin(), older.end());
  std::vector<std::string> toOldest = all;
  toOldest.push_back(oldest);
  // Each number is the result of one tool, and only 0 stops the search. With {5, 0} the second
  // tool ends it; with {5, -1, 3} all three fail, and the script still goes on to "after".
  const Case cases[] = {{{0}, newer}, {{5, 0}, all}, {{5, -1, 3}, toOldest}};
  for (const Case& c : cases) {
    StatementBench b;
    b.engines.toolCodes = c.codes;
    EXPECT_EQ("after ", b.said_after({"Remove Assemblies", "Say|after"}));
    std::vector<std::string> calls;
    // Keeps the tool writes and the removals, in order, and drops whatever else the bench
    // recorded.
    for (const std::string& call : b.engines.calls)
      if (call.find("Gac") != std::string::npos || call.find("RemoveAssemblies") == 0)
        calls.push_back(call);
    EXPECT_EQ(c.calls, calls);
  }
}

}  // namespace
}  // namespace setup
