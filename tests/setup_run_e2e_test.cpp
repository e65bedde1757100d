// The built `setup` running scripts made with the script builder: the exit
// codes it reaches (all 32 bits traced, the low 8 in the process status), a
// script the check rejects, a statement that fails in silent and
// interactive runs, the single-instance lock across processes, a
// computation, a restart the script asks for, a library it registers, and
// what a fresh machine tells of its owner and of a path's real spelling. Each
// setup ships with kiv.lib and an archive beside it; each run traces into a
// log, which is read back after the run's own output.

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "setup/kivlib/test_archives.h"
#include "setup/script/script_payload.h"
#include "setup/system/registry_helpers.h"
#include "tests/setup_program_util.h"
#include "tools/scriptbuild/script_builder.h"
#include "tools/scriptbuild/script_description.h"

namespace {

namespace fs = std::filesystem;

using setup_e2e::SetupRun;

constexpr const char* kRevision = setup_e2e::kRevisionCode;

class SetupRunE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("setup_run_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "root");
    std::ofstream(dir_ / "root" / "osfacts.ini") << "UserName=Tester\r\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  /// Builds `description` into a setup program and returns its path.
  std::string build(const std::string& description, const std::string& name = "setup") {
    return buildPayload(scriptbuild::parseDescription(setup_e2e::withCodes(description), "e2e.kiv"),
                        name);
  }
  /// A setup program carrying `payload` as it stands (the builder's checks
  /// left out).
  std::string buildPayload(const setup::ScriptPayload& payload, const std::string& name = "setup") {
    std::string program = (dir_ / name).string();
    scriptbuild::writeSetupProgram(SETUP_PATH, setup::writeScriptPayload(payload), program);
    setup_e2e::putLibraryBeside(program);
    setup_e2e::putArchiveBeside(program);
    return program;
  }
  std::string example() const {
    return scriptbuild::readHostFile(std::string(SOURCE_DIR) +
                                     "/examples/setup/sample.setup-script");
  }
  /// The host folder of the installer cache root (all users).
  fs::path cacheRoot() const { return dir_ / "root/drive_c/ProgramData"; }
  /// The host path of the lock file of the example's revision.
  fs::path lockFile() const {
    return dir_ / "root/drive_c/Users/Tester/AppData/Local/Temp" /
           (std::string(kRevision) + ".kiv");
  }

  using Started = setup_e2e::StartedSetup;
  /// Starts `program` with the test's machine root (setup_e2e::startSetupProgram).
  Started start(const std::string& program, std::vector<std::string> args) {
    return setup_e2e::startSetupProgram(program, std::move(args), dir_ / "root", dir_);
  }
  /// Ends the input and waits for the run (setup_e2e::finishSetupProgram).
  SetupRun finish(Started started) { return setup_e2e::finishSetupProgram(started, dir_); }
  /// Runs `program` to its end with an empty standard input.
  SetupRun run(const std::string& program, std::vector<std::string> args) {
    return finish(start(program, std::move(args)));
  }
  /// Waits (at most 20 s) until the run's output holds `text`.
  bool outputShows(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(dir_ / "out.txt");
      std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (output.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  fs::path traceLog() const { return setup_e2e::traceLogOf(dir_); }
  /// What `use` does with the machine's registry, seen as the 32-bit setup
  /// sees it.
  template <typename Use>
  auto withSetupRegistry(Use use) {
    auto registry = platform::registry::openRegistryFile(
        platform::registry::registryFilePath((dir_ / "root").string()),
        platform::registry::Bitness{true, true});
    setup::RegistryViewMask view;
    view.set(platform::registry::KEY_WOW64_32KEY);
    setup::RegistryHelpers helpers(*registry, view);
    return use(helpers);
  }

  fs::path dir_;
};

TEST_F(SetupRunE2eTest, TheExampleReachesItsExitCodes) {
  std::string setup = build(example());
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* traced;
  };
  const Case cases[] = {
      {{"/s"}, 0, "<ExitCode>0</ExitCode>"},
      {{"/S", "MODE=2"}, 3010 & 0xFF, "<ExitCode>3010</ExitCode>"},
      {{"-qn", "mode=7"}, 7, "<ExitCode>7</ExitCode>"},
      {{"/s", "MODE=-1"}, 255, "<ExitCode>4294967295</ExitCode>"},
      {{"/s", "MODE=seven"}, 0, "<ExitCode>0</ExitCode>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    SetupRun r = run(setup, c.args);
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_TRUE(r.traced(c.traced)) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("<NotBuilt")) << r.output;
    EXPECT_TRUE(r.traced("    </kolv>")) << r.output;
  }
}

TEST_F(SetupRunE2eTest, ARejectedScriptEndsWith314) {
  SetupRun r = run(build("statement If\nparam TITLE\nparam 0\nparam x\nparam FALSE\n"), {"/s"});
  EXPECT_EQ(314 & 0xFF, r.status);
  EXPECT_TRUE(r.traced("      Insufficient END statements")) << r.output;
  EXPECT_TRUE(r.traced("setup: the script check rejected the script: Insufficient END statements"))
      << r.output;
  EXPECT_TRUE(r.traced("<ExitCode>314</ExitCode>")) << r.output;
  EXPECT_FALSE(r.traced("    <kolv>")) << r.output;

  // A failing statement is named with its number and source line.
  SetupRun wend = run(build("statement Comment\nstatement Wend\n"), {"/s"});
  EXPECT_EQ(314 & 0xFF, wend.status);
  EXPECT_TRUE(
      wend.traced("setup: the script check rejected the script: statement 2 (Wend), "
                  "e2e.kiv line 2: WHILE loop closed outside of WHILE loop scope"))
      << wend.output;
}

TEST_F(SetupRunE2eTest, APayloadWithoutARevisionCodeIsRejectedAndDeletesNothing) {
  // Its cache folder would be the cache root itself, where other programs'
  // folders are.
  fs::create_directories(cacheRoot() / "Other Program");
  std::ofstream(cacheRoot() / "Other Program/data.txt") << "keep";
  setup::ScriptPayload payload = scriptbuild::parseDescription(
      setup_e2e::withCodes("media-mode 2\nconstant CACHESOURCES = FALSE\nstatement Comment\n"),
      "e2e.kiv");
  payload.revisionCode = "";
  SetupRun r = run(buildPayload(payload), {"/s"});
  EXPECT_EQ(314 & 0xFF, r.status) << r.output;
  EXPECT_TRUE(
      r.traced("setup: the script check rejected the script: Revision code is not a GUID "
               "in braces: \"\""))
      << r.output;
  EXPECT_EQ("keep", kiv::testing::readHostFile((cacheRoot() / "Other Program/data.txt").string()));
}

TEST_F(SetupRunE2eTest, TheCacheCleanUpRemovesLinksAndNeverWhatTheyLeadTo) {
  const std::string description =
      "media-mode 2\nconstant CACHESOURCES = FALSE\nstatement Comment\n";
  fs::create_directories(dir_ / "victim/Sub");
  std::ofstream(dir_ / "victim/Sub/file.txt") << "keep";
  // A link among the cached sources: handed to the clean-up as a folder.
  fs::path cache = cacheRoot() / kRevision;
  fs::create_directories(cache / "OFFLINE");
  fs::create_directories(cache / "web");
  std::ofstream(cache / "web/part.bin") << "x";
  fs::create_directory_symlink(dir_ / "victim", cache / "linked");
  SetupRun r = run(build(description), {"/s"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ("keep", kiv::testing::readHostFile((dir_ / "victim/Sub/file.txt").string()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(cache / "linked")));
  EXPECT_FALSE(fs::exists(cache / "web"));
  EXPECT_TRUE(fs::exists(cache / "OFFLINE"));

  // The cache folder itself a link: what it leads to is not the cache's.
  fs::remove_all(cache);
  fs::create_directory_symlink(dir_ / "victim", cache);
  r = run(build(description), {"/s"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ("keep", kiv::testing::readHostFile((dir_ / "victim/Sub/file.txt").string()));
}

TEST_F(SetupRunE2eTest, AFailingStatementEndsTheRunWithItsCodeAndOneLineSilentOrNot) {
  // The check takes the condition; only the run finds the number too large.
  std::string setup = build(
      "statement Evaluate Expression\nparam \"99999999999\" > \"1\"\nparam RESULT\n"
      "statement Terminate with Exit Code\nparam 5\n");
  const std::string reported =
      "setup: statement 1 (Evaluate Expression), e2e.kiv line 1: '99999999999' is not a valid "
      "integer value";
  const std::string traced =
      "      <ScriptError statement=\"1\">Runtime error in setup script: Source File: e2e.kiv "
      "Line Number: 1 '99999999999' is not a valid integer value</ScriptError>";
  SetupRun silent = run(setup, {"/s"});
  EXPECT_EQ(12, silent.status) << silent.output;
  EXPECT_EQ(0u, silent.output.find(reported + "\n")) << silent.output;
  EXPECT_TRUE(silent.traced(traced)) << silent.output;
  EXPECT_TRUE(silent.traced("<ExitCode>12</ExitCode>")) << silent.output;
  EXPECT_FALSE(silent.traced("    </kolv>")) << silent.output;
  EXPECT_EQ(std::string::npos, silent.output.find("[")) << "no box: " << silent.output;

  SetupRun shown = run(setup, {});
  EXPECT_EQ(12, shown.status) << shown.output;
  EXPECT_NE(std::string::npos,
            shown.output.find("Runtime error in setup script:\n\nSource File: e2e.kiv\n"
                              "Line Number: 1\n\n'99999999999' is not a valid integer value"))
      << shown.output;
  EXPECT_TRUE(shown.traced(reported)) << shown.output;
  EXPECT_TRUE(shown.traced(traced)) << shown.output;
  // The terminal gets its lines ended by LF, never a bare CR.
  EXPECT_EQ(std::string::npos, shown.output.find('\r')) << shown.output;
}

TEST_F(SetupRunE2eTest, OneCopyOfASingleInstanceSetupRunsAtATime) {
  std::string setup = build(example() + "constant SINGLEINSTANCE = TRUE\n");
  // A file that a killed run left behind holds nobody back.
  fs::create_directories(lockFile().parent_path());
  std::ofstream(lockFile()) << "";
  SetupRun afterCrash = run(setup, {"/s", "MODE=4"});
  EXPECT_EQ(4, afterCrash.status) << afterCrash.output;
  EXPECT_FALSE(fs::exists(lockFile()));

  // While another copy holds the lock, a second one ends at once with 0.
  int fd = ::open(lockFile().c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ::flock(fd, LOCK_EX | LOCK_NB));
  SetupRun second = run(setup, {"/s", "MODE=4"});
  EXPECT_EQ(0, second.status) << second.output;
  EXPECT_FALSE(second.traced("    <kolv>")) << second.output;
  EXPECT_TRUE(second.traced("<ExitCode>0</ExitCode>")) << second.output;
  EXPECT_TRUE(fs::exists(lockFile()));
  ::close(fd);
}

TEST_F(SetupRunE2eTest, AComputationEndsWithItsExitCode) {
  std::string setup = build(
      "statement Set Variable\nparam PARTS\nparam 3000+10\n"
      "statement Parse String\nparam $PARTS$\nparam +\nparam BASE\nparam STEP\nparam 0\n"
      "statement Mathematics\nparam $BASE$\nparam $STEP$\nparam 0\nparam CODE\n"
      "statement Terminate with Exit Code\nparam $CODE$\n");
  SetupRun r = run(setup, {"/s"});
  EXPECT_EQ(3010 & 0xFF, r.status) << r.output;
  EXPECT_TRUE(r.traced("<ExitCode>3010</ExitCode>")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("setup: ")) << "the script's own code: " << r.output;
}

TEST_F(SetupRunE2eTest, ARestartIsRecordedAndTheNextRunRemovesItsRunValue) {
  constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  const std::string valueName = std::string(setup_e2e::kProductCode).substr(1, 8);
  auto runValue = [&]() {
    return withSetupRegistry([&](setup::RegistryHelpers& helpers) -> std::optional<std::string> {
      setup::RegRead<std::string> read =
          helpers.RegGetString(platform::registry::HKEY_CURRENT_USER, kRunKey, valueName);
      if (!read) return std::nullopt;
      return read.value;
    });
  };

  // A per-user run asks for a restart and to be started at every logon.
  std::string setup = build(
      "statement Set Variable\nparam ALLUSERS\nparam FALSE\n"
      "statement Reboot and Login\nstatement Terminate with Exit Code\nparam 9\n");
  SetupRun asked = run(setup, {"/s", "MODE=2"});
  EXPECT_EQ(0, asked.status) << asked.output;
  EXPECT_EQ("\"" + setup + "\" /s MODE=2 /l=" + traceLog().string(), runValue().value_or("(none)"));
  EXPECT_EQ(0u, asked.output.find("setup: the script asked for a restart of the machine"))
      << asked.output;
  EXPECT_TRUE(asked.traced("<SessionEnd flags=\"2\">restart requested, not done</SessionEnd>"))
      << asked.output;
  EXPECT_TRUE(asked.traced("<ExitCode>0</ExitCode>")) << asked.output;

  // The next run (here one whose first statement fails and waits for its
  // box) has removed the value before that statement ran.
  std::string next =
      build("statement Parse String\nparam a=b\nparam =\nparam L\nparam R\nparam first\n", "next");
  Started started = start(next, {});
  ASSERT_TRUE(outputShows("Runtime error in setup script:")) << "the box of statement 1";
  EXPECT_FALSE(runValue()) << "removed before statement 1";
  SetupRun after = finish(started);
  EXPECT_EQ(12, after.status) << after.output;
  EXPECT_EQ(std::string::npos, after.output.find("restart")) << after.output;
}

TEST_F(SetupRunE2eTest, RegisterLibraryRunsTheLibrarysEntryAndStoresTheOutcome) {
  fs::path library = dir_ / "root/drive_c/Lib/Module.Dll";
  fs::create_directories(library.parent_path());
  fs::copy_file(REGISTERING_MODULE, library);
  std::string setup = build(
      "statement Register Library\nparam C:\\Lib\\\\module.dll\nparam TRUE\nparam REGISTERED\n"
      "statement Register Library\nparam C:\\Lib\\missing.dll\nparam TRUE\nparam MISSING\n"
      "statement If\nparam REGISTERED\nparam 0\nparam TRUE\nparam FALSE\n"
      "statement If\nparam MISSING\nparam 0\nparam FALSE\nparam FALSE\n"
      "statement Terminate with Exit Code\nparam 21\n"
      "statement End\nstatement End\n"
      "statement Terminate with Exit Code\nparam 20\n");
  SetupRun r = run(setup, {"/s"});
  EXPECT_EQ(21, r.status) << r.output;
  EXPECT_EQ("registered", kiv::testing::readHostFile(library.string() + ".registered"));
}

TEST_F(SetupRunE2eTest, APluginCarriedInTheArchiveSetsTheExitCode) {
  std::string setup = build(
      "plugin-statement Call Plugin\n"
      "statement Call Plugin\nparam CODE=23;PROGRESS\nparam plug.so\n"
      "statement Terminate with Exit Code\nparam $CODE$\n");
  setup_e2e::putArchiveBeside(
      setup, {kiv::testing::file("plug.so", kiv::testing::readHostFile(PLUGIN_WELL_BEHAVED))});
  SetupRun r = run(setup, {"/s"});
  EXPECT_EQ(23, r.status) << r.output;
}

// A plug-in runs inside setup. One that hangs in a silent run is given up
// after the time-out KOLV_PLUGIN_TIMEOUT sets, and the run goes on; one that
// crashes ends setup, whose last line names it.
TEST_F(SetupRunE2eTest, AFailingPluginIsNamedOnTheErrorOutput) {
  struct Case {
    const char* fault;
    bool runGoesOn;
    const char* timeout;
  };
  // The crash gets a long time-out: a sanitizer's handler, which the signal
  // goes on to, can take over a second to write its report, and a plug-in
  // given up meanwhile would let the run end first with its own code.
  for (const Case& c : {Case{"HANG", true, "KOLV_PLUGIN_TIMEOUT=1"},
                        Case{"CRASH", false, "KOLV_PLUGIN_TIMEOUT=120"}}) {
    SCOPED_TRACE(c.fault);
    std::string setup = build(std::string("plugin-statement Call Plugin\n"
                                          "statement Set Variable\nparam ABORTONERROR\n"
                                          "param FALSE\n"
                                          "statement Call Plugin\nparam ") +
                              c.fault +
                              "\nparam faulty.so\n"
                              "statement Terminate with Exit Code\nparam 24\n");
    setup_e2e::putArchiveBeside(
        setup, {kiv::testing::file("faulty.so", kiv::testing::readHostFile(PLUGIN_MISBEHAVING))});
    SetupRun r = run(setup, {"/s", c.timeout});
    if (c.runGoesOn) {
      EXPECT_EQ(24, r.status) << r.output;
      EXPECT_NE(
          std::string::npos,
          r.output.find("setup: the plug-in library C:\\Users\\Tester\\AppData\\Local\\Temp\\"))
          << r.output;
      EXPECT_NE(std::string::npos,
                r.output.find("faulty.so did not call back for 1 s and was given up"))
          << r.output;
    } else {
      EXPECT_NE(24, r.status) << r.output;
      EXPECT_NE(std::string::npos, r.output.find("setup: the plug-in library /")) << r.output;
      EXPECT_NE(std::string::npos,
                r.output.find("faulty.so failed with a fatal signal inside setup, which ends"))
          << r.output;
    }
  }
}

TEST_F(SetupRunE2eTest, AFreshMachineKnowsItsOwnerAndTheRealSpellingOfAPath) {
  // The profile names the owner; nothing else describes the machine, whose
  // registry does not exist yet.
  std::ofstream(dir_ / "root" / "osfacts.ini", std::ios::trunc)
      << "UserName=Tester\r\nRegisteredOwner=Anna Bianchi\r\nRegisteredOrganization=Bar Sport\r\n";
  fs::create_directories(dir_ / "root/drive_c/Program Files/Kevarun App/Bin");
  std::ofstream(dir_ / "root/drive_c/Program Files/Kevarun App/Bin/KR.exe") << "x";
  // The exit code adds 1 for the owner, 2 for the organization and 4 for
  // the path's real spelling.
  std::string setup = build(
      "statement Set Variable\nparam CODE\nparam 0\n"
      "statement If\nparam USERNAME\nparam 0\nparam Anna Bianchi\nparam FALSE\n"
      "statement Mathematics\nparam $CODE$\nparam 1\nparam 0\nparam CODE\n"
      "statement End\n"
      "statement If\nparam USERCOMPANY\nparam 0\nparam Bar Sport\nparam FALSE\n"
      "statement Mathematics\nparam $CODE$\nparam 2\nparam 0\nparam CODE\n"
      "statement End\n"
      "statement Set Variable\nparam APP\nparam C:\\PROGRAM FILES\\kevarun app\\bin\\kr.EXE\n"
      "statement Convert Path\nparam APP\nparam FALSE\n"
      "statement If\nparam APP\nparam 0\nparam C:\\Program Files\\Kevarun App\\Bin\\KR.exe\n"
      "param FALSE\n"
      "statement Mathematics\nparam $CODE$\nparam 4\nparam 0\nparam CODE\n"
      "statement End\n"
      "statement Terminate with Exit Code\nparam $CODE$\n");
  SetupRun r = run(setup, {"/s"});
  EXPECT_EQ(7, r.status) << r.output;
  EXPECT_TRUE(r.traced("<ExitCode>7</ExitCode>")) << r.output;
}

// The installer cache across runs: a run that keeps a variable leaves the
// state file in its cache folder; the instance put in place as an install
// leaves it (identity key, instance.dat, undo logs) is maintained by the
// next run, which finds the kept value.
TEST_F(SetupRunE2eTest, TheStateFileCarriesAKeptValueIntoTheMaintenanceRun) {
  std::string setup = build(
      "statement If\nparam NEWINSTANCE\nparam 0\nparam TRUE\nparam FALSE\n"
      "statement Terminate with Exit Code\nparam 99\n"
      "statement End\n"
      "statement If\nparam MAINTENANCE\nparam 0\nparam TRUE\nparam FALSE\n"
      "statement Terminate with Exit Code\nparam $KEPT$\n"
      "statement End\n"
      "statement Set Variable\nparam KEPT$KOLV$KOLV$TRUE\nparam 42\n"
      "statement Terminate with Exit Code\nparam 7\n");
  SetupRun first = run(setup, {"/s"});
  EXPECT_EQ(7, first.status) << first.output;
  const fs::path cache = cacheRoot() / kRevision;
  std::string state = kiv::testing::readHostFile((cache / "setup.dat").string());
  EXPECT_NE(std::string::npos, state.find("\r\nKEPT\r\n42\r\nKOLV64WOW\r\nWin32\r\n")) << state;
  EXPECT_FALSE(fs::exists(cache / "setup.dat.dat"));

  // Installed: the cached setup, instance.dat, the undo logs of the native
  // engine and the identity key naming the cache folder.
  for (const char* file : {"setup", "kiv.lib", "setup.res"})
    fs::copy_file(dir_ / file, cache / file);
  std::ofstream(cache / "instance.dat", std::ios::binary) << setup_e2e::kProductCode << "\r\n"
                                                          << kRevision << "\r\nAcme\r\n";
  for (const char* suffix :
       {".native.elements.log", ".native.data.log", ".native.weight.log", ".native.bitness.log"})
    std::ofstream(cache / (std::string(setup_e2e::kProductCode) + suffix));
  withSetupRegistry([&](setup::RegistryHelpers& helpers) {
    return helpers.RegPutString(
        platform::registry::HKEY_LOCAL_MACHINE,
        std::string("SOFTWARE\\Tavoren\\Vorelant\\Ident.Cache\\") + setup_e2e::kProductCode, "",
        std::string("C:\\ProgramData\\") + kRevision + "\\");
  });

  // Started from its cache: maintenance, with the kept value.
  SetupRun maintenance = run((cache / "setup").string(), {"/s"});
  EXPECT_EQ(42, maintenance.status) << maintenance.output;
  EXPECT_EQ(state, kiv::testing::readHostFile((cache / "setup.dat").string()))
      << "the tail rewritten with the same values";

  // The same product started from its media while installed: a new instance.
  SetupRun media = run(setup, {"/s"});
  EXPECT_EQ(99, media.status) << media.output;
}

// Feature selections across runs: the first run defines components, changes
// their states and saves the selection; the second defines them with other
// states, loads the file and ends with an exit code made from the states it
// reads back (Core 1, Docs 2, Extras 4).
TEST_F(SetupRunE2eTest, AFeatureSelectionSavedByOneRunIsLoadedByTheNext) {
  std::string first = build(
      "statement Define Component\nparam Core\nparam TRUE\nparam The program\n"
      "statement Define Component\nparam Docs\nparam TRUE\nparam The manuals\n"
      "statement Define Component\nparam Extras\nparam FALSE\nparam Samples\n"
      "statement Set Component State\nparam Docs\nparam FALSE\n"
      "statement Set Component State\nparam Extras\nparam TRUE\n"
      "statement Set Component Visibility\nparam Extras\nparam FALSE\n"
      "statement Save Feature Selections\nparam $TEMPDIR$kit.sel\n",
      "first");
  SetupRun saved = run(first, {"/s"});
  ASSERT_EQ(0, saved.status) << saved.output;
  std::string selections = kiv::testing::readHostFile(
      (dir_ / "root/drive_c/Users/Tester/AppData/Local/Temp/kit.sel").string());
  EXPECT_EQ(0u, selections.find("KOLV-PREDEF-COMPONENT\r\nCore\r\nDocs\r\nExtras\r\n$\r\n"
                                "TRUE\r\nTRUE\r\nFALSE\r\nTRUE\r\n$\r\n$\r\nExtras\r\n$\r\n"))
      << selections;

  std::string code;
  for (auto [name, bit] : {std::pair{"Core", "1"}, {"Docs", "2"}, {"Extras", "4"}}) {
    code += std::string("statement Get Component State\nparam ") + name +
            "\nparam STATE\n"
            "statement If\nparam STATE\nparam 0\nparam TRUE\nparam FALSE\n"
            "statement Mathematics\nparam $CODE$\nparam " +
            bit + "\nparam 0\nparam CODE\nstatement End\n";
  }
  std::string second = build(
      "statement Define Component\nparam Core\nparam FALSE\nparam The program\n"
      "statement Define Component\nparam Docs\nparam TRUE\nparam The manuals\n"
      "statement Define Component\nparam Extras\nparam FALSE\nparam Samples\n"
      "statement Load Feature Selections\nparam $TEMPDIR$none.sel\n"
      "statement Load Feature Selections\nparam $TEMPDIR$kit.sel\n"
      "statement Set Variable\nparam CODE\nparam 0\n" +
          code + "statement Terminate with Exit Code\nparam $CODE$\n",
      "second");
  SetupRun loaded = run(second, {"/s"});
  EXPECT_EQ(5, loaded.status) << loaded.output;
  EXPECT_TRUE(loaded.traced("<ExitCode>5</ExitCode>")) << loaded.output;
}

// A native action that NATIVE_ERROR aborts (the actions are not built yet),
// and media the run cannot acquire, end the run with their own exit code
// and one line that says why.
TEST_F(SetupRunE2eTest, ActionsWithoutTheirEngineEndTheRunWithAReason) {
  struct Case {
    const char* what;
    std::string script;
    int status;
    const char* line;
  };
  const Case cases[] = {
      {"the native engine",
       "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
       "statement Set Variable\nparam NATIVE_ERROR\nparam ABORT\n"
       "statement Create Folder\nparam C:\\Bad|Name\n"
       "statement Terminate with Exit Code\nparam 3\n",
       16,
       "setup: statement 3 (Create Folder): Setup cancelled: The filename, directory name, or "
       "volume label syntax is incorrect. C:\\Bad|Name; the run ends"},
      {"media kept in the installer cache that cannot be had",
       "media-mode 2\nweb-media Web1 = descriptor\n"
       "statement Set Variable\nparam ABORTONERROR\nparam TRUE\n"
       "statement Web Media Block\nparam Web1\nparam http://127.0.0.1:1/Web1.7zip\n"
       "statement Install Files\nparam\nparam\nparam C:\\App\nmedia Web1\\\nheader 0000ABCD\n"
       "statement Terminate with Exit Code\nparam 3\n",
       17, "setup: statement 3 (Install Files): Unable to download installation data from the web"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupRun r = run(build(c.script), {"/s"});
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.line)) << r.output;
  }
}

TEST_F(SetupRunE2eTest, ABoxIsAnsweredOnTheTerminalAndABalloonIsALine) {
  std::string setup = build(
      "statement Set Variable\nparam TITLE\nparam Demo\n"
      "statement MessageBalloon\nparam Hi $TITLE$\nparam Copying files\nparam 1\nparam 5\n"
      "statement System Tray\nparam TRUE\nparam TRUE\nparam TRUE\nparam TRUE\n"
      "statement MessageBox\nparam Question\nparam Go on?\nparam 1\nparam 4\nparam ANSWER\n"
      "statement If\nparam ANSWER\nparam 0\nparam YES\n"
      "statement Terminate with Exit Code\nparam 21\n"
      "statement End\n"
      "statement Terminate with Exit Code\nparam 22\n");
  struct Case {
    const char* input;
    std::vector<std::string> args;
    int status;
    bool balloon;
  };
  const Case cases[] = {
      {"Yes\n", {}, 21, true},
      {"No\n", {}, 22, true},
      {"", {"/s"}, 22, false},  // silent: no box, no balloon, ANSWER undefined
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Started started = start(setup, c.args);
    std::string input = c.input;
    ASSERT_EQ(static_cast<ssize_t>(input.size()), ::write(started.input, input.data(), input.size()));
    SetupRun r = finish(started);
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_EQ(c.balloon,
              r.output.find("[Hi Demo] Copying files (warning, 10 s)\n") != std::string::npos)
        << r.output;
    EXPECT_EQ(c.balloon, r.output.find("balloon=\"Hi Demo\" \"Copying files\" icon=2") !=
                             std::string::npos)
        << r.output;
  }
}

TEST_F(SetupRunE2eTest, TheSetupWaitsInTheTrayAndShowsItsBalloons) {
  std::string setup = build(
      "statement Set Variable\nparam TITLE\nparam Demo\n"
      "statement System Tray\nparam TRUE\nparam FALSE\nparam FALSE\nparam FALSE\n"
      "statement MessageBalloon\nparam Hello\nparam Copying files\nparam 0\nparam 12\n"
      "statement MessageBalloon\nparam Again\nparam Second one\nparam 2\nparam 5\n"
      "statement System Tray\nparam FALSE\nparam FALSE\nparam TRUE\nparam FALSE\n"
      "statement Terminate with Exit Code\nparam 7\n");
  struct Case {
    const char* osfacts;
    bool second;      // the second balloon shows
    bool atTheShell;  // the balloons reach the shell's notification area
  };
  const Case cases[] = {
      {"UserName=Tester\r\n", true, true},
      {"UserName=Tester\r\nMajor=4\r\nMinor=0\r\nIs64BitOS=0\r\nWOW64=0\r\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.osfacts);
    std::ofstream(dir_ / "root" / "osfacts.ini") << c.osfacts;
    SetupRun r = run(setup, {});
    EXPECT_EQ(7, r.status) << r.output;
    EXPECT_TRUE(r.traced("[tray] Demo: the setup waits in the tray")) << r.output;
    EXPECT_TRUE(r.output.find("<ShellNotify>ADD flags=7 tip=\"Setup\"") != std::string::npos)
        << r.output;
    EXPECT_TRUE(r.traced("[Hello] Copying files (information, 12 s)")) << r.output;
    EXPECT_EQ(c.second, r.traced("[Again] Second one (error, 10 s)")) << r.output;
    EXPECT_EQ(c.atTheShell,
              r.output.find("balloon=\"Hello\" \"Copying files\" icon=1 timeout=12000") !=
                  std::string::npos)
        << r.output;
    EXPECT_TRUE(r.traced("[tray] the setup is back from the tray")) << r.output;
    EXPECT_TRUE(r.output.find("<ShellNotify>DELETE") != std::string::npos) << r.output;
  }
}

}  // namespace
