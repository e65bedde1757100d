/*
 * Runs ProgramRunner against a temporary machine whose programs are small shell scripts, and
 * checks the exit codes, files and trace lines that come back. The fixture holds the fakes that a
 * runner refers to (token port, libraries, Windows tools, loop), so a test first sets a fake's
 * answers, then makes a runner, then reads what was recorded. The two pure functions for
 * environment text and show modes are checked by tables, as is the search for the desktop's
 * opener. Failure codes are compared by their named constants, while 7, 3 and 4 are the scripts'
 * own exit codes.
 */
#include "setup/engines/programs/program_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/loop/loop_test_util.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/system/system_libraries.h"
#include "setup/engines/jobs/process_tokens.h"
#include "setup/engines/system/self_registration.h"
#include "setup/engines/iis/windows_tools.h"
#include "setup/system/pe_image_test_util.h"

namespace setup {
namespace {

using platform::loop::eventually;

/// Keeps the pids it is told of.
class PidRecorder : public ChildObserver {
 public:
  // The lock covers this push, while tests read `started` without it; that relies on the call that
  // starts a program having told the observer before it returns.
  void childStarted(int pid) override {
    std::lock_guard<std::mutex> lock(mutex_);
    started.push_back(pid);
  }
  // The counter is atomic because a program that is not waited for may end on another thread than
  // the test's.
  void childEnding(int pid) override { ++ending; }
  std::vector<int> started;
  std::atomic<int> ending{0};

 private:
  std::mutex mutex_;
};

/// Registers nothing, records the libraries it is asked to.
class RecordingRegistrar : public SelfRegistrar {
 public:
  // Type libraries and EXE servers report success and leave no record, so `asked` holds DLL
  // requests alone.
  bool RegisterTypeLibrary(std::string_view, bool) override { return true; }
  bool RegisterExeServer(std::string_view, bool) override { return true; }
  // Records the file with " +" for registering or " -" for unregistering, so one string shows both
  // the path and the direction that were parsed from the command line.
  bool RegisterDllServer(std::string_view file, bool registering) override {
    asked.push_back(std::string(file) + (registering ? " +" : " -"));
    return true;
  }
  std::vector<std::string> asked;
};

/// A token port whose answers the test scripts; it records what is done to
/// the tokens.
class ScriptedShellToken : public ProfileTokenPort {
 public:
  // The base gets default facts, not the fixture's; a test that changes `facts` therefore reaches
  // the decisions through the runner's own copy and not through this port.
  ScriptedShellToken() : ProfileTokenPort(platform::machine::OsFacts{}) {}
  std::optional<std::uint32_t> shellProcessId() override { return shell; }
  // One method serves both questions: setup's own pid gives `ownLevel`, and whatever other pid is
  // asked about gives `shellLevel`.
  std::optional<std::uint32_t> integrityLevel(std::uint32_t pid) override {
    return pid == ownProcessId() ? ownLevel : shellLevel;
  }
  bool enableDebugPrivilege() override { return debug; }
  // The handles are fixed numbers in the order of opening: 1 the process, 2 its token, 3 the
  // duplicate. This lets a test check from `closed` alone which handles were released and in which
  // order.
  std::optional<TokenHandle> openProcess(std::uint32_t) override { return step(opens, 1); }
  std::optional<TokenHandle> openProcessToken(TokenHandle) override { return step(tokens, 2); }
  std::optional<TokenHandle> duplicateToken(TokenHandle) override { return step(duplicates, 3); }
  // Nothing is changed; the request is kept as "name=attributes", for example
  // "SeCreateGlobalPrivilege=4".
  void adjustPrivilege(TokenHandle, std::string_view name, std::uint32_t attributes) override {
    adjusted.push_back(std::string(name) + "=" + std::to_string(attributes));
  }
  void closeHandle(TokenHandle h) override { closed.push_back(h); }

  // These defaults meet every condition for using the shell's token: a shell exists, it runs at
  // medium level, setup runs at high level, and each step succeeds. A case spoils one answer and
  // leaves the rest.
  std::optional<std::uint32_t> shell = 4242;
  std::optional<std::uint32_t> shellLevel = kMediumIntegrity;
  std::optional<std::uint32_t> ownLevel = kHighIntegrity;
  bool debug = true, opens = true, tokens = true, duplicates = true;
  std::vector<std::string> adjusted;
  std::vector<TokenHandle> closed;

 private:
  // A false flag becomes an empty result, which is how this port reports a failed step.
  static std::optional<TokenHandle> step(bool ok, TokenHandle h) {
    return ok ? std::optional<TokenHandle>(h) : std::nullopt;
  }
};

// Common ground of the runner tests. The runner copies `facts` but refers to `token`, `libraries`
// and `tools`, so a change to `facts` must come before `runner()` is called, while the others can
// be changed later too.
class ProgramRunnerTest : public ::testing::Test {
 protected:
  ProgramRunnerTest() {
    // Programs of the machine: scripts the kernel starts by their first line.
    program("exit7", "exit 7");
    // Runs for 0.3 s, long enough to be seen still running and well inside one 1000 ms wait slice.
    program("sleeper", "sleep 0.3\nexit 3");
    // Writes one bracketed line per argument, so a wrongly split or joined argument shows. The
    // target comes from OUT, which the caller has to pass in the environment text.
    program("args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$OUT\"");
    // "$0" is the script's own path, so the output lands beside it as env.out, whatever folder the
    // program starts in.
    program("env", "env | sort > \"$0.out\"");
    program("where", "pwd > \"$0.out\"");
    machine.put("drive_c/Tools/win.exe", testing::makePeImage({false, {{1, 0, 0, 0}}}));
    machine.put("drive_c/Windows/system32/regsvr32.exe",
                testing::makePeImage({false, {{10, 0, 0, 0}}}));
    machine.mkdir("drive_c/Work");
  }
  // The mode change matters: without the execute bit the file would count as a document and not as
  // a program.
  void program(const std::string& name, const std::string& body) {
    machine.put("drive_c/Tools/" + name, "#!/bin/sh\n" + body + "\n");
    ::chmod((machine.root() + "/drive_c/Tools/" + name).c_str(), 0755);
  }
  ProgramRunner runner(platform::loop::EventLoop& loop) {
    // The last part, the desktop opener, is left out and so stays empty; these runners cannot open
    // documents or addresses.
    return ProgramRunner({machine.fs(), facts, token, libraries, tools, loop,
                          [this](std::string_view line) { traced.push_back(std::string(line)); }});
  }
  ProgramRunner runner() { return runner(loop.loop); }
  // Shorthand for RunProcess with no user, no password and no folder, so the program runs as setup
  // in the current folder.
  std::int32_t run(const std::string& commandLine, bool wait = true,
                   std::string_view environment = "") {
    return runner().RunProcess("", "", SecretText(), commandLine, "", environment, wait, 1);
  }

  platform::winpath::TempMachine machine;
  platform::machine::OsFacts facts;
  ScriptedShellToken token;
  SystemLibraries libraries;
  RecordingRegistrar registrar;
  // `registrar` is declared above because the tools are built with it: members are constructed in
  // this order and destroyed in reverse.
  RecordingWindowsTools tools{registrar, [](std::string_view) {}};
  platform::loop::VirtualLoop loop;
  std::vector<std::string> traced;
};

TEST(ProgramRunnerTables, EnvironmentBlock) {
  using namespace std::string_literals;
  // `block` is a std::string made with the `s` suffix because it holds NULs inside; a plain
  // literal would be cut at the first one.
  struct Case {
    const char* text;
    std::optional<std::string> block;
    std::vector<std::string> entries;
  };
  // For "A=1\r\n\r\nB=2" the empty line adds its own NUL, so two NULs follow A=1. B=2 is still in
  // the string, but a reader of the block stops before it. "A=1\r\n" ends in three NULs: one for
  // A=1, one for the empty line after the CR LF and one for the block.
  const Case cases[] = {
      {"", std::nullopt, {}},
      {"A=1", "A=1\0\0"s, {"A=1"}},
      {"A=1\r\nB=x y", "A=1\0B=x y\0\0"s, {"A=1", "B=x y"}},
      {"\r\n\r\nA=1\r\nB=2", "A=1\0B=2\0\0"s, {"A=1", "B=2"}},  // leading empty lines
      {"A=1\r\n\r\nB=2", "A=1\0\0B=2\0\0"s, {"A=1"}},          // the block ends there
      {"A=1\r\n", "A=1\0\0\0"s, {"A=1"}},
      {"A=1\nB=2", "A=1\nB=2\0\0"s, {"A=1\nB=2"}},  // only CR LF separates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.block, EnvironmentBlock(c.text));
    // An empty text gives no block at all, and `value_or` turns that into an empty one, which must
    // yield no entries.
    EXPECT_EQ(c.entries, environmentEntries(EnvironmentBlock(c.text).value_or("")));
  }
}

TEST(ProgramRunnerTables, ShowModes) {
  // 5 and -1 lie outside the modes 0-4, above and below. They are where the two forms part: 0
  // (hidden) for the plain form and 1 (shown normally) for the logon form.
  const int modes[] = {0, 1, 2, 3, 4, 5, -1};
  const int plain[] = {5, 0, 3, 2, 7, 0, 0};
  const int logon[] = {5, 0, 3, 2, 7, 1, 1};
  for (std::size_t i = 0; i < std::size(modes); ++i) {
    EXPECT_EQ(plain[i], showWindowOf(modes[i], false)) << modes[i];
    EXPECT_EQ(logon[i], showWindowOf(modes[i], true)) << modes[i];
  }
}

// The second call differs from the file in letter case and still finds it, since Windows paths
// ignore case while the host's files do not.
TEST_F(ProgramRunnerTest, ExitCodeOfAProgramWaitedFor) {
  EXPECT_EQ(7, run("C:\\Tools\\exit7"));
  EXPECT_EQ(7, run("\"c:\\tools\\EXIT7\" ignored arguments"));
  EXPECT_EQ(7, runner().ShellExecuteAndWait("C:\\Tools\\exit7", "", "", true, true));
  // Found by its bare name in the working folder.
  EXPECT_EQ(7, runner().ShellExecuteAndWait("exit7", "", "C:\\Tools", false, true));
  // The statements' form: the program and its arguments as a vector.
  ProgramRunner r = runner();
  // Called through the base, as by code that knows just a ProgramStarter; the argument "a b"
  // arrives as one element and needs no quoting.
  ProgramStarter& starter = r;
  EXPECT_EQ(7, starter.ShellExecuteAndWait({"C:\\Tools\\exit7", "a b"}, "", false, true));
}

TEST_F(ProgramRunnerTest, ArgumentsAndEnvironmentReachTheProgramAsOnWindows) {
  // The command line below checks the Windows splitting rules. In a\\"b c" the two backslashes
  // before the quote become one and the quote opens a quoted part, giving a\b c. Inside quotes a
  // doubled quote stands for one, giving say "hi". $HOME; comes through unchanged because no shell
  // reads the line.
  std::string out = machine.root() + "/args.out";
  runner().RunProcess("", "", SecretText(),
                      "C:\\Tools\\args \"C:\\Program Files\\x\" a\\\\\"b c\" \"say \"\"hi\"\"\" $HOME;",
                      "", "OUT=" + out, true, 0);
  EXPECT_EQ("[C:\\Program Files\\x]\n[a\\b c]\n[say \"hi\"]\n[$HOME;]\n",
            machine.hostRead("args.out"));

  // The leading empty line is skipped, but the one after KR_TWO ends the block, so KR_LOST must
  // not arrive. A given block replaces setup's environment and does not add to it, hence the check
  // for HOME.
  EXPECT_EQ(0, run("C:\\Tools\\env", true, "\r\nKR_ONE=1\r\nKR_TWO=two words\r\n\r\nKR_LOST=3"));
  std::string env = machine.hostRead("drive_c/Tools/env.out");
  EXPECT_NE(std::string::npos, env.find("KR_ONE=1\n"));
  EXPECT_NE(std::string::npos, env.find("KR_TWO=two words\n"));
  EXPECT_EQ(std::string::npos, env.find("KR_LOST"));
  EXPECT_EQ(std::string::npos, env.find("HOME="));  // not setup's environment
}

// The script overwrites where.out on each run, so the second check cannot pass on the first run's
// output. A missing folder is no failure: the program starts in the machine's current folder,
// drive_c/KR.
TEST_F(ProgramRunnerTest, ItStartsInTheFolderGivenElseInTheCurrentOne) {
  runner().ShellExecuteAndWait("C:\\Tools\\where", "", "C:\\Work", true, true);
  EXPECT_EQ(machine.root() + "/drive_c/Work\n", machine.hostRead("drive_c/Tools/where.out"));
  runner().ShellExecuteAndWait("C:\\Tools\\where", "", "C:\\Missing", true, true);
  EXPECT_EQ(machine.root() + "/drive_c/KR\n", machine.hostRead("drive_c/Tools/where.out"));
}

// Each runner here is a temporary that is gone when its statement ends, so reaping a program must
// not depend on the runner that started it. The pid check works because a signal 0 still succeeds
// for a zombie and fails with ESRCH once it is reaped.
TEST_F(ProgramRunnerTest, WithoutWaitStillActiveAndReapedAllTheSame) {
  auto recorder = std::make_shared<PidRecorder>();
  EXPECT_EQ(kStillActive, runner().RunProcess("", "", SecretText(), "C:\\Tools\\sleeper", "", "",
                                              false, 0, recorder));
  EXPECT_EQ(kStillActive,
            runner().ShellExecuteAndWait("C:\\Tools\\sleeper", "", "", false, false, recorder));
  ASSERT_EQ(2u, recorder->started.size());
  // No zombie: once ended, each is reaped (the pid no longer names a process).
  for (int pid : recorder->started)
    EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; })) << pid;
  // Read as soon as both pids are gone, so this also requires that the observer hears of an ending
  // before the child is reaped.
  EXPECT_EQ(2, recorder->ending.load());
}

TEST_F(ProgramRunnerTest, TimersFireWhileTheProgramRuns) {
  // A real loop, because the timer has to run against the script's real 0.3 s. At 50 ms about six
  // ticks fit; asking for three leaves room for a slow machine. A wait that blocked the loop's
  // thread would give none.
  platform::loop::RealLoop real;
  int ticks = 0;
  platform::loop::Timer timer(real.loop, [&] { ++ticks; }, 50, true);
  EXPECT_EQ(3, runner(real.loop).RunProcess("", "", SecretText(), "C:\\Tools\\sleeper", "", "",
                                            true, 0));
  EXPECT_GE(ticks, 3);
}

TEST_F(ProgramRunnerTest, AWaitOffTheLoopThreadBlocks) {
  std::int32_t code = 0;
  // The fixture's loop belongs to the test's thread, so this call takes the blocking path. `code`
  // is read after the join, which makes the worker's write visible.
  std::thread worker([&] { code = run("C:\\Tools\\sleeper"); });
  worker.join();
  EXPECT_EQ(3, code);
}

// The same failure has two codes: -1 from the shell's way and -11 from a new process. The calls
// cover a PE image, a missing path, a missing bare name, an empty command line and a file that is
// not executable.
TEST_F(ProgramRunnerTest, WhatCannotStart) {
  EXPECT_EQ(kShellCannotStart, runner().ShellExecuteAndWait("C:\\Tools\\win.exe", "", "", true, true));
  EXPECT_EQ(kProcessNotCreated, run("C:\\Tools\\win.exe /x"));
  EXPECT_EQ(kShellCannotStart, runner().ShellExecuteAndWait("C:\\Tools\\none", "", "", true, true));
  EXPECT_EQ(kProcessNotCreated, run("none.exe"));
  EXPECT_EQ(kProcessNotCreated, run(""));
  machine.put("drive_c/Tools/readme.txt", "not a program");
  EXPECT_EQ(kProcessNotCreated, run("C:\\Tools\\readme.txt"));
  EXPECT_EQ(2u, traced.size());  // the Windows program's reason, twice
}

// The shell opens a document or an address with the desktop's opener, as
// one argument; without an opener it cannot, and says so.
TEST_F(ProgramRunnerTest, DocumentsAndAddressesGoToTheDesktopsOpener) {
  machine.put("drive_c/Tools/readme.txt", "not a program");
  // Appends without a separator, so the output of the three openings below stands in one line and
  // an argument split at a space would show as an extra bracket pair.
  program("opener", "printf '[%s]' \"$@\" >> \"$0.out\"\nexit 4");
  const std::string opener = machine.root() + "/drive_c/Tools/opener";
  std::vector<std::string> lines;
  auto trace = [&](std::string_view line) { lines.emplace_back(line); };
  ProgramRunner withOpener(
      {machine.fs(), facts, token, libraries, tools, loop.loop, trace, opener});
  // The parameter "ignored" must not reach the opener: a document is handed over as its host path
  // and nothing else. Exit code 4 is the opener's own.
  EXPECT_EQ(4, withOpener.ShellExecuteAndWait("C:\\Tools\\readme.txt", "ignored", "", true, true));
  EXPECT_EQ(4, withOpener.ShellExecuteAndWait("https://shop.example/a b?c=1", "", "", true, true));
  EXPECT_EQ(4, withOpener.ShellExecuteAndWait("mailto:help@shop.example", "", "", true, true));
  EXPECT_EQ("[" + machine.root() +
                "/drive_c/Tools/readme.txt][https://shop.example/a b?c=1]"
                "[mailto:help@shop.example]",
            machine.hostRead("drive_c/Tools/opener.out"));
  EXPECT_EQ(7, withOpener.ShellExecuteAndWait("C:\\Tools\\exit7", "", "", true, true))
      << "a program still runs itself";
  EXPECT_EQ(kProcessNotCreated,
            withOpener.RunProcess("", "", SecretText(), "C:\\Tools\\readme.txt", "", "", true, 1))
      << "a new process opens no document";

  // An empty opener path means there is none, so an address ends in kShellCannotStart and the
  // trace has to give the reason, with the password cut out of the address.
  ProgramRunner without({machine.fs(), facts, token, libraries, tools, loop.loop, trace, ""});
  EXPECT_EQ(kShellCannotStart,
            without.ShellExecuteAndWait("https://user:pw@shop.example/", "", "", true, true));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::string::npos, lines.back().find("no display, or no xdg-open")) << lines.back();
  EXPECT_EQ(std::string::npos, lines.back().find(":pw@")) << "the password is not traced";
}

TEST(FindDesktopOpener, NeedsADisplayAndTheOpenerOnThePath) {
  platform::winpath::TempMachine machine;
  machine.put("bin/xdg-open", "#!/bin/sh\n");
  ::chmod((machine.root() + "/bin/xdg-open").c_str(), 0755);
  machine.put("plain/xdg-open", "not executable");
  const std::string bin = machine.root() + "/bin";
  const std::string plain = machine.root() + "/plain";
  struct Case {
    const char* display;
    const char* wayland;
    std::string path;
    std::string found;
  };
  // The first case passes over a file that is not executable and goes on to the next PATH entry.
  // The second shows that a trailing slash is not doubled in the result. An empty DISPLAY counts
  // as unset, and a PATH with no usable opener gives "".
  const Case cases[] = {
      {":0", nullptr, plain + ":" + bin, bin + "/xdg-open"},
      {nullptr, "wayland-0", bin + "/", bin + "/xdg-open"},
      {nullptr, nullptr, bin, ""},
      {"", nullptr, bin, ""},
      {":0", nullptr, plain + ":relative", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto environment = [&](const char* name) -> const char* {
      std::string_view n(name);
      if (n == "DISPLAY") return c.display;
      if (n == "WAYLAND_DISPLAY") return c.wayland;
      if (n == "PATH") return c.path.c_str();
      return nullptr;
    };
    EXPECT_EQ(c.found, FindDesktopOpener(environment));
  }
}

TEST_F(ProgramRunnerTest, WindowsToolsGoToTheStandIn) {
  EXPECT_EQ(0, runner().ShellExecuteAndWait("C:\\Windows\\system32\\regsvr32.exe",
                                            "\"C:\\App\\my lib.dll\" /u /s", "C:\\App", false, true));
  EXPECT_EQ(0, run("regsvr32 /s C:\\App\\other.dll"));  // found in the system folder
  EXPECT_EQ(0, run("C:\\Windows\\Microsoft.NET\\Framework\\v4.0.30319\\ngen.exe install a.dll"));
  ProgramRunner r = runner();
  EXPECT_EQ(0, static_cast<ProgramStarter&>(r).ShellExecuteAndWait(
                   {"C:\\Windows\\Microsoft.NET\\Framework\\v4.0.30319\\aspnet_regiis.exe", "-s",
                    "w3svc/1/Root"},
                   "", false, true));
  // /u turns the first request into an unregistering, shown as " -"; the second has no /u and
  // registers.
  EXPECT_EQ((std::vector<std::string>{"C:\\App\\my lib.dll -", "C:\\App\\other.dll +"}),
            registrar.asked);
  // Calls are recorded by file name without the folder, and in order, so the two regsvr32 calls
  // take places 0 and 1.
  std::vector<ToolCall> calls = tools.calls();
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ((ToolCall{"ngen.exe", {"install", "a.dll"}}), calls[2]);
  EXPECT_EQ((ToolCall{"aspnet_regiis.exe", {"-s", "w3svc/1/Root"}}), calls[3]);
}

TEST_F(ProgramRunnerTest, RunAsShellUserDecisions) {
  struct Case {
    const char* what;
    std::function<void(ScriptedShellToken&, platform::machine::OsFacts&, SystemLibraries&)> set;
    std::int32_t result;
  };
  // A result of 7 means the runner fell back to starting the program plainly as setup. A negative
  // one means it chose the shell's token and stopped there, even when each step succeeded, since
  // no process is started under another token.
  const Case cases[] = {
      {"every condition holds: the token would be used", [](auto&, auto&, auto&) {},
       kProcessNotCreated},
      {"Windows XP", [](auto&, auto& f, auto&) { f.majorVersion = 5; }, 7},
      {"no desktop shell", [](auto& t, auto&, auto&) { t.shell.reset(); }, 7},
      {"setup not elevated", [](auto& t, auto&, auto&) { t.ownLevel = kMediumIntegrity; }, 7},
      {"the shell elevated too", [](auto& t, auto&, auto&) { t.shellLevel = kHighIntegrity; }, 7},
      {"no integrity level", [](auto& t, auto&, auto&) { t.shellLevel.reset(); }, 7},
      {"no debug privilege", [](auto& t, auto&, auto&) { t.debug = false; }, 7},
      {"the shell not opened", [](auto& t, auto&, auto&) { t.opens = false; },
       kShellProcessNotOpened},
      {"its token not opened", [](auto& t, auto&, auto&) { t.tokens = false; },
       kShellTokenNotOpened},
      {"not duplicated", [](auto& t, auto&, auto&) { t.duplicates = false; },
       kShellTokenNotDuplicated},
      {"no duplication entry", [](auto&, auto&, auto& l) { l.removeEntry(kAdvApiLibrary, kDuplicateTokenEx); },
       kShellTokenNotDuplicated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Everything is reset before `set`, or one case's spoiled answer would carry over into the
    // next. The runner is made after it because it copies `facts`.
    token = ScriptedShellToken();
    facts = platform::machine::OsFacts{};
    libraries = SystemLibraries();
    c.set(token, facts, libraries);
    EXPECT_EQ(c.result, runner().RunAsShellUser("C:\\Tools\\exit7", "", "", true, 0));
    // With each step passed, 18 privileges are adjusted and the handles are closed in reverse
    // order of opening: duplicate, token, process. When a step fails, no privilege may have been
    // touched.
    if (c.result == kProcessNotCreated) {
      ASSERT_EQ(18u, token.adjusted.size());
      EXPECT_EQ("SeCreateGlobalPrivilege=4", token.adjusted.front());
      EXPECT_EQ("SeTakeOwnershipPrivilege=4", token.adjusted.back());
      EXPECT_EQ((std::vector<TokenHandle>{3, 2, 1}), token.closed);
    } else if (c.result < 0) {
      EXPECT_TRUE(token.adjusted.empty());
    }
  }
  // The profile's port of this machine has no desktop shell: the plain way.
  ProfileTokenPort profile(facts);
  ProgramRunner plain({machine.fs(), facts, profile, libraries, tools, loop.loop, {}});
  EXPECT_EQ(7, plain.RunAsShellUser("C:\\Tools\\exit7", "", "", true, 0));
}

TEST_F(ProgramRunnerTest, AnotherUserNeverRunsAndThePasswordIsNeverTraced) {
  SecretText password("s3cret-Pa55");
  EXPECT_EQ(kProcessNotCreated, runner().RunProcess("SHOP", "mario", password, "C:\\Tools\\exit7",
                                                    "", "", true, 0));
  // The count must be asserted first, since the next lines index `traced[0]`. The line names the
  // domain and user but holds no part of the password.
  ASSERT_EQ(1u, traced.size());
  EXPECT_NE(std::string::npos, traced[0].find("SHOP\\mario"));
  EXPECT_EQ(std::string::npos, traced[0].find("s3cret"));
  // Without the logon entry the answer changes from -11 to -1, so a caller can tell a missing
  // function from a process that was not created.
  libraries.removeEntry(kAdvApiLibrary, kCreateProcessWithLogon);
  EXPECT_EQ(kShellCannotStart, runner().RunWithLogon("", "mario", password, "C:\\Tools\\exit7", "",
                                                     "", true, 0));
  // Windows 9x knows no other users: the program runs as setup.
  facts.platformNt = false;
  EXPECT_EQ(7, runner().RunProcess("", "mario", password, "C:\\Tools\\exit7", "", "", true, 0));
}

}  // namespace
}  // namespace setup
