// The built `setup` and `scriptbuild` programs: a setup without a script
// ends with exit code 13; the builder's copy carries a script that reads
// back whole; the image size of real ELF files equals their size.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "setup/interpreter/exit_codes.h"
#include "setup/script/image_size.h"
#include "setup/script/script_payload.h"
#include "setup/system/mapped_file.h"
#include "tests/setup_program_util.h"
#include "tools/scriptbuild/script_builder.h"
#include "tools/scriptbuild/script_description.h"

// Starts the built programs as child processes and judges them by exit code and captured text. The
// fixture gives a test its own folder and machine root, and its `run` hands over to `runProgram`,
// which spawns, waits with a ceiling and reads the log back. Setups come either from the builder
// program or from the builder's linked functions, which let a test damage or edit a payload before
// it is written into the program. Where a script is to run, the library and archive are put beside
// the setup before it starts. The image size test starts no process and measures files directly.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int exitCode = -1;  // -1: killed or did not end within the ceiling
  // Standard output and error together; empty when the program could not be started.
  std::string output;
};

/// Runs a program with standard output and error in a file; killed after
/// `ceilingMs` of real time.
ProgramRun runProgram(const std::string& program, std::vector<std::string> args,
                      const fs::path& log, int ceilingMs = 20000) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 must be opened before it is duplicated to 2: both then share one file offset, so
  // messages on either stream land in the log without overwriting each other.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  // argv points into the strings of `args`, which is why `args` is taken by value and must stay
  // unchanged until the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // `environ` is read here, at the call, so the child gets the machine root that SetUp put there
  // with setenv. posix_spawn returns the error number itself.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun run;
  if (rc != 0) return run;
  std::optional<int> status = setup_e2e::waitWithCeiling(pid, std::chrono::milliseconds(ceilingMs));
  // An end by signal leaves exitCode at -1, as running past the ceiling does; the output is read
  // in either case, so a failed expectation can still show it.
  if (status && WIFEXITED(*status)) run.exitCode = WEXITSTATUS(*status);
  run.output = scriptbuild::readHostFile(log.string());
  return run;
}

// Keeps a test's programs, logs and machine root below one temporary folder, named after the
// process and the test so that parallel runs do not meet.
class SetupPayloadE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("setup_payload_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // A setup that runs its script works below a machine root: the test's own.
    setenv("KEVARUN_MACHINE_ROOT", (dir_ / "root").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Each run truncates the same log.txt, so a result holds the output of its own run alone.
  ProgramRun run(const std::string& program, std::vector<std::string> args = {}) {
    return runProgram(program, std::move(args), dir_ / "log.txt");
  }

  fs::path dir_;
};

// Measures the mapped file's ELF image, leaving out whatever follows it, such as an attached
// script.
std::uint64_t imageSizeOf(const std::string& path) {
  setup::MappedFile file(path);
  return setup::GetStubSize(file.bytes());
}

TEST_F(SetupPayloadE2eTest, SetupWithoutScriptEndsWith13) {
  ProgramRun r = run(SETUP_PATH, {"/terminal"});
  EXPECT_EQ(13, r.exitCode);
  // Pins the constant as well as the status, so that changing the constant's value fails here.
  EXPECT_EQ(13u, setup::kExitNoPayload);
  EXPECT_NE(std::string::npos, r.output.find("For internal use only")) << r.output;
}

TEST_F(SetupPayloadE2eTest, BuilderProgramMakesARunnableSetupWhoseScriptReadsBack) {
  const std::string description =
      std::string(SOURCE_DIR) + "/tools/scriptbuild/testdata/sample.setup-script";
  // The output's folder is made when it is missing.
  const std::string setup = path("made/here/setup");
  ProgramRun built = run(SCRIPTBUILD_PATH, {"--setup", SETUP_PATH, description, setup});
  ASSERT_EQ(0, built.exitCode) << built.output;
  setup_e2e::putLibraryBeside(setup);
  setup_e2e::putArchiveBeside(setup);

  // The source name is part of the payload (setup's messages cite it), so it must match the one
  // the builder program records for the two to be equal.
  setup::ScriptPayload expected =
      scriptbuild::parseDescription(scriptbuild::readHostFile(description), "sample.setup-script");
  EXPECT_EQ(expected, setup::readProgramPayload(setup));
  // The script adds bytes to the copy, yet its image size must still be that of the plain setup.
  EXPECT_EQ(fs::file_size(SETUP_PATH), imageSizeOf(setup));

  ProgramRun r = run(setup, {"/s", "/l=" + path("trace.log")});
  EXPECT_EQ(0, r.exitCode) << r.output;
  std::string trace = setup_e2e::readTraceLog(path("trace.log"));
  EXPECT_NE(std::string::npos, trace.find("    </kolv>")) << "the statements ran to the end: "
                                                           << trace;
  EXPECT_NE(std::string::npos, trace.find("<ExitCode>0</ExitCode>")) << trace;
}

TEST_F(SetupPayloadE2eTest, CutOrDamagedScriptIsNoScript) {
  setup::ScriptPayload payload =
      scriptbuild::parseDescription(setup_e2e::withCodes("statement End\n"));
  std::string text = setup::writeScriptPayload(payload);
  struct Case {
    const char* name;
    std::string payload;
  };
  const Case cases[] = {
      {"cut", text.substr(0, text.size() / 2)},
      {"media mode not a number",
       [&] {
         std::string t = text;
         // Swaps five characters for five, so the text keeps its length and just one item is bad.
         // Were the item not found, replace would throw std::out_of_range rather than let an
         // undamaged payload through.
         t.replace(t.find("\r\n1\r\n"), 5, "\r\nx\r\n");
         return t;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scriptbuild::writeSetupProgram(SETUP_PATH, c.payload, path("setup"));
    setup_e2e::putLibraryBeside(path("setup"));
    ProgramRun r = run(path("setup"), {"/terminal"});
    EXPECT_EQ(13, r.exitCode);
    EXPECT_NE(std::string::npos, r.output.find("script payload, item")) << r.output;
  }
}

TEST_F(SetupPayloadE2eTest, HandEditedRecordsThatDoNotMatchTheStatementsAreRefused) {
  // "Apply Changes" reads four parameters and "Set Variable" two: payloads
  // edited by hand so that a statement would read another's record end with
  // 314 and the reason, before any statement runs.
  setup::ScriptPayload built = scriptbuild::parseDescription(
      setup_e2e::withCodes(
          "statement Apply Changes\nparam\nparam R\nstatement Set Variable\nparam X\nparam -1\n"
          "statement Terminate with Exit Code\nparam 7\n"),
      "e2e.kiv");
  struct Case {
    const char* name;
    std::function<void(setup::ScriptPayload&)> edit;
    const char* reason;
  };
  const Case cases[] = {
      {"as built", [](setup::ScriptPayload&) {}, nullptr},
      {"a short record",
       [](setup::ScriptPayload& p) {
         // The second erase(3) removes what was element 4, shifted down by the first; the record
         // is left with 2 of its 4 parameters.
         p.parameterRecords.erase(3);
         p.parameterRecords.erase(3);
       },
       "statement 1 (Apply Changes), e2e.kiv line 1: \"Apply Changes\" reads 4 parameters; its "
       "parameter record holds 2"},
      {"fewer GUIDs than statements", [](setup::ScriptPayload& p) { p.statementGuids.erase(2); },
       "The script has 3 statements and 2 statement GUIDs"},
      {"every GUID the same",
       [](setup::ScriptPayload& p) {
         // Copies the first GUID over those of statements 2 and 3; the count stays right, so the
         // duplicate check is what must refuse it.
         for (std::size_t i = 1; i < 3; ++i) p.statementGuids.set(i, p.statementGuids.at(0));
       },
       "is that of statement 1 too"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Edits a fresh copy, so one case's damage does not carry into the next.
    setup::ScriptPayload payload = built;
    c.edit(payload);
    scriptbuild::writeSetupProgram(SETUP_PATH, setup::writeScriptPayload(payload), path("setup"));
    setup_e2e::putLibraryBeside(path("setup"));
    setup_e2e::putArchiveBeside(path("setup"));
    ProgramRun r = run(path("setup"), {"/s"});
    // No reason marks the control case: the unedited payload must run to its own exit code 7,
    // which shows that the edits cause the refusals.
    if (!c.reason) {
      EXPECT_EQ(7, r.exitCode) << r.output;
      continue;
    }
    // A process status keeps the low 8 bits of the exit code: 314 - 256 = 58.
    EXPECT_EQ(314 & 0xFF, r.exitCode);
    EXPECT_NE(std::string::npos, r.output.find(c.reason)) << r.output;
  }
}

TEST_F(SetupPayloadE2eTest, BuilderProgramRefusesBadRequests) {
  std::ofstream(path("bad.setup-script")) << "statement If\nparam X\nnonsense here\n";
  // Written without withCodes, which would add the revision code whose absence is tested.
  std::ofstream(path("norevision.setup-script"))
      << "product-code " << setup_e2e::kProductCode << "\nstatement End\n";
  std::ofstream(path("typo.setup-script"))
      << setup_e2e::withCodes("statement Comment\nstatement Instal Files\n");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  // Status 1 stands for a request that was understood but refused, 2 for a wrong command line.
  const Case cases[] = {
      {{"--setup", SETUP_PATH, path("bad.setup-script"), path("out")},
       1,
       "bad.setup-script:3: unknown keyword \"nonsense\""},
      {{"--setup", SETUP_PATH,
        std::string(SOURCE_DIR) + "/tools/scriptbuild/testdata/sample.setup-script", SETUP_PATH},
       1,
       "is the setup program itself"},
      {{"--setup", SETUP_PATH, path("norevision.setup-script"), path("out")},
       1,
       "norevision.setup-script: no revision-code (a GUID in braces)"},
      {{"--setup", SETUP_PATH, path("typo.setup-script"), path("out")},
       1,
       "typo.setup-script:2: unknown statement \"Instal Files\""},
      {{"only-one-file"}, 2, "Usage: scriptbuild"},
      {{"--setup"}, 2, "--setup wants a program"},
  };
  for (const Case& c : cases) {
    ProgramRun r = run(SCRIPTBUILD_PATH, c.args);
    EXPECT_EQ(c.exitCode, r.exitCode) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
  }
  // Three of the cases name this output; a refusal must not leave a file behind.
  EXPECT_FALSE(fs::exists(path("out")));
}

TEST_F(SetupPayloadE2eTest, ImageSizeOfRealElfFilesIsTheirSize) {
  for (const char* program : {SETUP_PATH, TINY_PROGRAM_PATH, TINY_PROGRAM_STRIPPED_PATH}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(fs::file_size(program), imageSizeOf(program));
    fs::copy_file(program, path("copy"), fs::copy_options::overwrite_existing);
    // The temporary stream is closed at the end of this statement, so the 8 added bytes are in the
    // file before it is measured; the image size must not count them.
    std::ofstream(path("copy"), std::ios::app | std::ios::binary) << "appended";
    EXPECT_EQ(fs::file_size(program), imageSizeOf(path("copy")));
  }
  // Shows that the two tiny programs really differ, so the stripped one is a case of its own.
  EXPECT_LT(fs::file_size(TINY_PROGRAM_STRIPPED_PATH), fs::file_size(TINY_PROGRAM_PATH));
}

}  // namespace
