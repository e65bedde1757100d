/*
 * Drives `StatementJobRunner` end to end: real child processes, real archives and a real file
 * search inside a temporary machine folder, with the protocol waiting on a virtual clock. A copied
 * recording program stands for each program run. Files beside it steer it (`.exit` for its exit
 * code, `.sleep`, `.stubborn`), and it writes what it received to `.record`. Tests put these files
 * in place, call the runner, and then read the record, the restored files, the progress variables
 * or the trace lines. Child processes live in real time, so checks on them poll, while the kill
 * period is measured on the virtual clock.
 */
#include "setup/engines/programs/statement_job_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/loop/event_loop.h"
#include "platform/winpath/faulty_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/iis/windows_tools.h"
#include "setup/engines/jobs/find_all_files.h"
#include "setup/engines/jobs/job_protocol.h"
#include "setup/engines/jobs/process_table.h"
#include "setup/engines/jobs/process_tokens.h"
#include "setup/engines/media/sevenzip_wrap.h"
#include "setup/engines/programs/program_runner.h"
#include "setup/engines/system/self_registration.h"
#include "setup/engines/system/system_libraries.h"
#include "setup/kivlib/test_archives.h"
#include "setup/system/path_calls.h"
#include "setup/system/path_layer.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

namespace fs = std::filesystem;
using kiv::testing::file;
using kiv::testing::link;

/// The jobs over the real runner, archive library and file search, on a
/// temporary machine, waiting on a virtual clock.
class StatementJobRunnerTest : public ::testing::Test {
 protected:
  StatementJobRunnerTest() {
    machine.mkdir("drive_c/App");
    machine.mkdir("drive_c/Setup");
    machine.mkdir("drive_c/Kits");
    wow64.setPlatform("x64");
  }
  // Runs before any member is destroyed, so the process table and the machine folder can still be
  // used.
  ~StatementJobRunnerTest() override {
    // A program of this machine that a test left running ends with it.
    for (const ProcessEntry& p : processTable.processes()) {
      // A process that has ended or whose link may not be read sets the error and is skipped.
      std::error_code error;
      fs::path exe = fs::read_symlink("/proc/" + std::to_string(p.id) + "/exe", error);
      // The root is made canonical because the link in `/proc` holds the resolved path. The
      // closing slash keeps a root such as `/tmp/m1` from matching programs under `/tmp/m10`.
      if (!error && exe.string().starts_with(fs::canonical(machine.root()).string() + "/"))
        ::kill(static_cast<pid_t>(p.id), SIGKILL);
    }
  }
  /// The recording program under a Windows path of the machine.
  std::string program(const std::string& hostPath) {
    // Copied rather than linked, so that `/proc/<id>/exe` shows a path inside the machine, which
    // the destructor relies on.
    fs::copy_file(TEST_PROGRAM_PATH, host(hostPath), fs::copy_options::overwrite_existing);
    ::chmod(host(hostPath).c_str(), 0755);
    return hostPath;
  }
  std::string host(const std::string& relative) const { return machine.root() + "/" + relative; }
  void put(const std::string& relative, const std::string& text) { machine.put(relative, text); }
  std::string read(const std::string& relative) const {
    std::ifstream in(host(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The tests call this before the run, so the job finds the cancel as soon as it looks.
  void cancel() { variables.SetVariable(kVarIsCancelled, "TRUE", "test"); }
  /// Before each turn of a wait: once the program at `relative` has started
  /// (its record is there), a second of virtual time passes; the loop is
  /// woken each time (a running job keeps the virtual clock from jumping).
  StatementJobs::BeforeTurn secondPerTurnOnceStarted(const std::string& relative) {
    return [this, relative] {
      // Until the record exists only real time passes. Otherwise the kill period could run out
      // before the program has started, and the test would not show a running program being
      // killed.
      if (machine.hostExists(relative + ".record"))
        clock.advance(1000);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      loop.wake();
    };
  }
  /// Waits (real time, bounded) until no process of that name is left.
  bool goneEventually(const std::string& exeName) {
    // At most 500 x 10 ms, about five seconds, so a process that stays makes the test fail instead
    // of hang.
    for (int i = 0; i < 500; ++i) {
      if (FindProcessIdByName(processTable, exeName) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  /// The record's lines of one kind ("arg", "cwd", "env").
  std::vector<std::string> recorded(const std::string& relative, const std::string& kind) {
    std::vector<std::string> lines;
    std::istringstream in(read(relative + ".record"));
    // With kind `arg`, the line `arg two words` gives `two words`: the kind and one blank are cut,
    // and blanks further on stay.
    for (std::string line; std::getline(in, line);)
      if (line.rfind(kind + " ", 0) == 0) lines.push_back(line.substr(kind.size() + 1));
    return lines;
  }

  // Declared first and so destroyed last: the members below work on its file system, and the
  // destructor of `jobs` may still delete and move files there.
  platform::winpath::TempMachine machine;
  platform::machine::OsFacts facts;
  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  ScriptVariables variables;
  LoopJobPump pump{loop, variables};
  JobProtocol protocol{loop, variables, pump};
  RegistryViewMask viewMask;
  Wow64 wow64{facts, viewMask};
  ProfileTokenPort token{facts};
  SystemLibraries libraries;
  HostSelfRegistrar registrar{machine.fs()};
  RecordingWindowsTools tools{registrar, [](std::string_view) {}};
  ProgramRunner programs{{machine.fs(), facts, token, libraries, tools, loop, nullptr}};
  HostPathCalls calls{machine.fs(), facts, {}};
  PathLayer paths{calls, facts};
  SevenZipWrap archives{machine.fs(), paths};
  FileSystemLister lister{machine.fs()};
  RuntimeMessages messages;
  // Must stand before `jobs`, whose trace callback appends to it.
  std::vector<std::string> traced;
  StatementJobRunner jobs{{protocol, programs, archives, lister, machine.fs(), wow64, messages,
                           [this](std::string_view line) { traced.emplace_back(line); }}};
  HostProcessTable processTable{machine.root()};
};

TEST_F(StatementJobRunnerTest, TheProgramRecordsItsArgumentsFolderAndEnvironment) {
  program("drive_c/App/prog.exe");
  put("drive_c/App/prog.exe.exit", "7");
  // The quotes hold `two words` together as one argument and are not part of it. The 7 comes from
  // the `.exit` file.
  EXPECT_EQ(7, jobs.RunApp({"C:\\App\\prog.exe", "one \"two words\"", true, true}, {}));
  EXPECT_EQ((std::vector<std::string>{"one", "two words"}),
            recorded("drive_c/App/prog.exe", "arg"));
  // `RunApp` is given no folder, and the program runs in its own. Both sides are canonical paths,
  // since the temporary folder may lie behind a link.
  EXPECT_EQ(std::vector<std::string>{fs::canonical(host("drive_c/App")).string()},
            recorded("drive_c/App/prog.exe", "cwd"));

  program("drive_c/Setup/as.exe");
  ProgramRunAs as;
  as.program = "C:\\Setup\\as.exe";
  // Differs from the program's own folder, so the `cwd` check below proves that this field is
  // used.
  as.folder = "C:\\App";
  as.parameters = "-q";
  as.showMode = 1;
  // One variable per line, parted by CR LF; each has to reach the program as an entry of its own.
  as.environment = "SHOP=1\r\nTILL=2";
  as.wait = true;
  EXPECT_EQ(0, jobs.RunAs(as, {}));
  EXPECT_EQ(std::vector<std::string>{"-q"}, recorded("drive_c/Setup/as.exe", "arg"));
  EXPECT_EQ((std::vector<std::string>{"SHOP=1", "TILL=2"}),
            recorded("drive_c/Setup/as.exe", "env"));
  EXPECT_EQ(std::vector<std::string>{fs::canonical(host("drive_c/App")).string()},
            recorded("drive_c/Setup/as.exe", "cwd"));
}

TEST_F(StatementJobRunnerTest, ExitCodesWithoutWaitAndOfAMissingProgram) {
  program("drive_c/App/slow.exe");
  put("drive_c/App/slow.exe.sleep", "300");
  // The program sleeps and is not waited for, so the call returns while it runs and there is no
  // exit code yet.
  EXPECT_EQ(kStillActive, jobs.RunApp({"C:\\App\\slow.exe", "", false, false}, {}));
  EXPECT_EQ(-1, jobs.RunApp({"C:\\App\\missing.exe", "", false, true}, {}));
}

TEST_F(StatementJobRunnerTest, ACancelKillsAProgramThatIgnoresTheStop) {
  program("drive_c/App/stubborn.exe");
  put("drive_c/App/stubborn.exe.stubborn", "");
  cancel();
  // Read before the run, as the bounds below are measured from it.
  std::int64_t start = clock.nowMs();
  std::int32_t code = jobs.RunApp({"C:\\App\\stubborn.exe", "", true, true},
                                  secondPerTurnOnceStarted("drive_c/App/stubborn.exe"));
  EXPECT_EQ(kCancelledExitCode, code);
  // Armed after the first turn, fired one period later: virtual time.
  EXPECT_GE(clock.nowMs(), start + kKillTimerIntervalMs);
  // The clock moves 1000 ms a turn, so arming the timer after the first turn may add one such step
  // to the period.
  EXPECT_LE(clock.nowMs(), start + 1000 + kKillTimerIntervalMs);
  // The exit code alone does not prove that the process is gone, so the process table is asked
  // too.
  EXPECT_TRUE(goneEventually("stubborn.exe"));
}

TEST_F(StatementJobRunnerTest, TerminateProcessEndsTheProgramBelowTheMachineRoot) {
  program("drive_c/App/till.exe");
  put("drive_c/App/till.exe.sleep", "30000");
  EXPECT_EQ(kStillActive, jobs.RunApp({"C:\\App\\till.exe", "", true, false}, {}));
  platform::machine::OsFacts nt;
  nt.platformNt = true;
  std::uint32_t id = 0;
  // The call returned without waiting, so the process may take a moment to show up in the table;
  // the loop gives it up to 200 x 10 ms.
  for (int i = 0; i < 200 && id == 0; ++i) {
    // Upper case on purpose: the file is `till.exe`, and the search has to ignore case.
    id = FindProcessIdByName(processTable, "TILL.EXE");
    if (id == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(0u, id);
  EXPECT_TRUE(TerminateProcessById(processTable, nt, id, 0));
  // Asked once, without polling: `TerminateProcessById` must not return true before the process
  // has ended.
  EXPECT_EQ(0u, FindProcessIdByName(processTable, "till.exe")) << "ended within the wait";
}

TEST_F(StatementJobRunnerTest, ALightSetupRunsAndLeavesItsDataFileAsItWas) {
  program("drive_c/Setup/setup.exe");
  put("drive_c/Setup/kiv.lib", "library");
  const std::string payload = "the light setup's script";
  put("drive_c/Kits/light.dat", payload);
  // The built setup runs under the data file's name, so the files that steer it and its record are
  // named after `light.dat`, not `setup.exe`.
  put("drive_c/Kits/light.dat.exit", "42");
  LightSetupRun run{"C:\\Kits\\light.dat", "C:\\Setup\\setup.exe", "C:\\Setup\\", "/s", true};
  EXPECT_EQ(std::optional<std::int32_t>(42), jobs.RunLightSetup(run, {}));
  EXPECT_EQ(std::vector<std::string>{"/s"}, recorded("drive_c/Kits/light.dat", "arg"));
  // During the run this name belonged to the built program. Equal text shows that the program was
  // deleted and the kept payload moved back.
  EXPECT_EQ(payload, read("drive_c/Kits/light.dat"));
  EXPECT_FALSE(machine.hostExists("drive_c/Kits/light.dat.nox"));
  EXPECT_FALSE(machine.hostExists("drive_c/Kits/kiv.lib")) << "the library it placed is gone";

  // A library that was there is neither replaced nor removed.
  put("drive_c/Kits/kiv.lib", "theirs");
  // The same run again also shows that the restored payload can be built from a second time.
  EXPECT_EQ(std::optional<std::int32_t>(42), jobs.RunLightSetup(run, {}));
  EXPECT_EQ("theirs", read("drive_c/Kits/kiv.lib"));
  EXPECT_EQ(payload, read("drive_c/Kits/light.dat"));

  // A data file that is missing builds nothing and runs nothing.
  run.dataFile = "C:\\Kits\\none.dat";
  // Building fails before any leftovers exist, so there is nothing to take down and no exit code
  // to give.
  EXPECT_EQ(std::nullopt, jobs.RunLightSetup(run, {}));
  EXPECT_FALSE(machine.hostExists("drive_c/Kits/none.dat"));
}

TEST_F(StatementJobRunnerTest, ACancelledLightSetupIsTakenDownAllTheSame) {
  program("drive_c/Setup/setup.exe");
  put("drive_c/Setup/kiv.lib", "library");
  put("drive_c/Kits/light.dat", "payload");
  put("drive_c/Kits/light.dat.stubborn", "");
  cancel();
  LightSetupRun run{"C:\\Kits\\light.dat", "C:\\Setup\\setup.exe", "C:\\Setup\\", "", true};
  // The run is waited for, so the files are back when the call returns, even though the program
  // was killed and did not end by itself.
  EXPECT_EQ(std::optional<std::int32_t>(kCancelledExitCode),
            jobs.RunLightSetup(run, secondPerTurnOnceStarted("drive_c/Kits/light.dat")));
  EXPECT_TRUE(goneEventually("light.dat"));
  EXPECT_EQ("payload", read("drive_c/Kits/light.dat"));
  EXPECT_FALSE(machine.hostExists("drive_c/Kits/light.dat.nox"));
  EXPECT_FALSE(machine.hostExists("drive_c/Kits/kiv.lib"));
}

TEST_F(StatementJobRunnerTest, ALightSetupNotWaitedForIsTakenDownWhenItEnds) {
  program("drive_c/Setup/setup.exe");
  put("drive_c/Kits/light.dat", "payload");
  put("drive_c/Kits/light.dat.sleep", "200");
  LightSetupRun run{"C:\\Kits\\light.dat", "C:\\Setup\\setup.exe", "C:\\Setup\\", "", false};
  // No `kiv.lib` lies in the Setup folder here; the runner goes on without one, and the setup
  // still starts.
  EXPECT_EQ(std::optional<std::int32_t>(kStillActive), jobs.RunLightSetup(run, {}));
  // The kept payload disappears only by being moved back, after the built program was deleted. Its
  // absence therefore means that the data file is in place.
  auto restored = [&] { return !machine.hostExists("drive_c/Kits/light.dat.nox"); };
  // Polled in real time, up to 300 x 10 ms, because the clean-up happens on the thread that sees
  // the child end.
  for (int i = 0; i < 300 && !restored(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(restored());
  EXPECT_EQ("payload", read("drive_c/Kits/light.dat"));
}

TEST_F(StatementJobRunnerTest, ExtractionAnswersTheOverwriteQuestionAndReportsProgress) {
  kiv::testing::write7z(host("drive_c/Kits/a.7z"), {file("docs/readme.txt", "new")});
  struct Case {
    bool overwrite;
    const char* content;
  };
  for (const Case& c : {Case{true, "new"}, Case{false, "old"}}) {
    SCOPED_TRACE(c.overwrite);
    // Written anew for each case: the first one replaces it with `new`, which would hide whether
    // the second one kept the old file.
    put("drive_c/Out/docs/readme.txt", "old");
    DirectExtraction extraction;
    extraction.archive = "C:\\Kits\\a.7z";
    extraction.destination = "C:\\Out";
    extraction.overwrite = c.overwrite;
    ExtractionOutcome outcome = jobs.DirectExtract(extraction);
    // Keeping an existing file counts as success as well; only the content tells the two cases
    // apart.
    EXPECT_TRUE(outcome.success) << outcome.errorText;
    EXPECT_EQ(c.content, read("drive_c/Out/docs/readme.txt"));
  }
  // The text names the file without its folder: `docs/readme.txt` is reported as `readme.txt`.
  EXPECT_EQ("readme.txt, 100% complete", variables.GetVariable(kVarJobProgressText));

  DirectExtraction flat;
  flat.archive = "C:\\Kits\\a.7z";
  flat.destination = "C:\\New\\Flat";
  // The folder part inside the archive is dropped, so `docs/readme.txt` lands directly in `Flat`.
  flat.keepFolders = false;
  EXPECT_TRUE(jobs.DirectExtract(flat).success) << "the destination made with its parents";
  EXPECT_EQ("new", read("drive_c/New/Flat/readme.txt"));
}

TEST_F(StatementJobRunnerTest, ArchivesThatCannotBeOpenedGiveTheLibrarysErrorText) {
  kiv::testing::writeEncrypted7z(host("drive_c/Kits/enc.7z"));
  struct Case {
    const char* archive;
    const char* text;
  };
  // A missing file has a text of its own, while an archive that is there but cannot be opened gets
  // the one that also mentions the password.
  const Case cases[] = {
      {"C:\\Kits\\none.7z", "The archive file was not found"},
      {"C:\\Kits\\enc.7z",
       "The archive cannot be opened: unsupported archive or incorrect password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    DirectExtraction extraction;
    extraction.archive = c.archive;
    extraction.destination = "C:\\Out";
    extraction.password = SecretText("secret");
    ExtractionOutcome outcome = jobs.DirectExtract(extraction);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(c.text, outcome.errorText);
  }
}

TEST_F(StatementJobRunnerTest, AnArchiveBehindAPasswordExtractsWithTheRightOne) {
  // The content is a zip although the name ends in `.7z`, so extraction may not go by the
  // extension.
  kiv::testing::writeEncryptedZip(host("drive_c/Kits/locked.7z"), {file("doc.txt", "inside")},
                                  "right");
  struct Case {
    const char* password;
    bool success;
  };
  // The right password comes last: `doc.txt` read after the loop must stem from that case, as the
  // ones before it have to fail.
  for (const Case& c : {Case{"", false}, Case{"wrong", false}, Case{"right", true}}) {
    SCOPED_TRACE(c.password);
    DirectExtraction extraction;
    extraction.archive = "C:\\Kits\\locked.7z";
    extraction.destination = "C:\\Unlocked";
    extraction.password = SecretText(c.password);
    ExtractionOutcome outcome = jobs.DirectExtract(extraction);
    EXPECT_EQ(c.success, outcome.success) << outcome.errorText;
    if (!c.success)
      EXPECT_EQ("The archive cannot be opened: unsupported archive or incorrect password",
                outcome.errorText);
  }
  EXPECT_EQ("inside", read("drive_c/Unlocked/doc.txt"));
}

TEST_F(StatementJobRunnerTest, AHostileArchiveWritesNothingOutsideItsTarget) {
  // From `Target`, `../escaped.txt` would land in `Out`, and the link `out` climbs three folders
  // (`Out`, `drive_c`, the machine root), so `out/through_link.txt` would land in the root. The
  // ordinary entry stands last to show that those before it do not keep it from being written.
  kiv::testing::write7z(
      host("drive_c/Kits/evil.7z"),
      {file("../escaped.txt", "x"), file("/tmp/kiv_runner_abs.txt", "x"), link("out", "../../.."),
       file("out/through_link.txt", "x"), file("fine.txt", "ok")});
  DirectExtraction extraction;
  extraction.archive = "C:\\Kits\\evil.7z";
  extraction.destination = "C:\\Out\\Target";
  // The outcome is not checked, as this test is about which files exist afterwards.
  jobs.DirectExtract(extraction);
  EXPECT_FALSE(machine.hostExists("drive_c/Out/escaped.txt"));
  EXPECT_FALSE(fs::exists("/tmp/kiv_runner_abs.txt"));
  EXPECT_FALSE(machine.hostExists("through_link.txt"));
  // One folder above the root is checked too, in case the link were resolved from another starting
  // folder.
  EXPECT_FALSE(fs::exists(fs::path(machine.root()).parent_path() / "through_link.txt"));
  EXPECT_EQ("ok", read("drive_c/Out/Target/fine.txt"));
}

TEST_F(StatementJobRunnerTest, AFolderFindAllFilesCannotReadIsTraced) {
  put("drive_c/App/a.txt", "a");
  put("drive_c/App/Locked/b.txt", "b");
  platform::winpath::FaultyFileSystem faulty(machine.fs());
  faulty.failPath("C:\\App\\Locked", platform::winpath::ERROR_ACCESS_DENIED);
  FileSystemLister faultyLister(faulty);
  // A runner of its own, because the fixture's runner lists through the real file system. It is
  // declared after the faulty parts it refers to and so goes before them.
  StatementJobRunner runner{{protocol, programs, archives, faultyLister, machine.fs(), wow64,
                             messages,
                             [this](std::string_view line) { traced.emplace_back(line); }}};
  // `Locked` itself is still found, since it comes from listing `App`; only `b.txt` inside it is
  // absent.
  EXPECT_EQ((std::vector<std::string>{"C:\\App\\Locked", "C:\\App\\a.txt"}),
            runner.FindAllFiles("C:\\App\\*.txt", true, true));
  // The 5 is `ERROR_ACCESS_DENIED`, the code set for the folder above. Comparing the whole list
  // also shows that the readable folder left no line.
  EXPECT_EQ(
      (std::vector<std::string>{"      <FindAllFiles>C:\\App\\Locked cannot be listed: error 5; "
                                "its entries are not in the result</FindAllFiles>"}),
      traced);
}

}  // namespace
}  // namespace setup
