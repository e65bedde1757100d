// The stand-ins through which the helpers reach processes, services,
// windows, the taskbar and self-registration.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/loop/loop_test_util.h"
#include "setup/engines/jobs/process_table.h"
#include "setup/engines/jobs/top_windows.h"
#include "setup/engines/system/engines_test_util.h"
#include "setup/engines/system/self_registration.h"
#include "setup/engines/system/service_table.h"
#include "setup/engines/system/taskbar.h"
#include "setup/variables/script_variables.h"

// POSIX leaves this declaration to the program. It is passed on so that the spawned child gets
// this process's environment.
extern char** environ;

namespace setup {
namespace {

using platform::loop::eventually;

// ---- Processes ------------------------------------------------------------------

class FakeProcessTable : public ProcessTable {
 public:
  std::vector<ProcessEntry> processes() override { return list; }
  // Records the request even when it refuses it, which it does for id 0, so a test can see every
  // call that reached the table.
  bool endProcess(std::uint32_t id, std::uint32_t exitCode, int waitMs) override {
    ended.push_back({id, exitCode, waitMs});
    return id != 0;
  }
  struct Ending {
    std::uint32_t id, exitCode;
    int waitMs;
    bool operator==(const Ending&) const = default;
  };
  std::vector<ProcessEntry> list;
  std::vector<Ending> ended;
};

TEST(Processes, FindingAndEnding) {
  FakeProcessTable table;
  table.list = {{4, "System"}, {100, "Notepad.EXE"}, {200, "notepad.exe"}, {300, "café.exe"}};
  // Processes 100 and 200 both match when case is ignored; the first in the table's order wins. An
  // id of 0 means that none was found.
  EXPECT_EQ(100u, FindProcessIdByName(table, "NOTEPAD.exe"));
  EXPECT_TRUE(IsProcessRunning(table, "system"));
  EXPECT_EQ(0u, FindProcessIdByName(table, "CAFÉ.exe")) << "ASCII letters only ignore case";
  EXPECT_FALSE(IsProcessRunning(table, "none.exe"));

  platform::machine::OsFacts nt, win9x;
  win9x.platformNt = false;
  EXPECT_TRUE(TerminateProcessById(table, nt, 100, 0));
  // The Windows 9x call fails before reaching the table, so only the NT request appears among the
  // endings.
  EXPECT_FALSE(TerminateProcessById(table, win9x, 100, 0));
  EXPECT_EQ((std::vector<FakeProcessTable::Ending>{{100, 0, kTerminateWaitMs}}), table.ended);
}

TEST(Processes, TheHostTableSeesAHostProcessButLeavesOneOutsideTheRootAlone) {
  char program[] = "sleep";
  char seconds[] = "30";
  char* argv[] = {program, seconds, nullptr};
  pid_t child = 0;
  // A real child of the test, whose program lies outside the temporary machine's root: the table
  // may list it but must refuse to end it.
  ASSERT_EQ(0, posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ));
  platform::winpath::TempMachine machine;
  HostProcessTable table(machine.root());
  bool listed = false;
  for (const ProcessEntry& p : table.processes())
    if (p.id == static_cast<std::uint32_t>(child)) listed = p.exeName == "sleep";
  EXPECT_TRUE(listed);
  EXPECT_FALSE(table.endProcess(static_cast<std::uint32_t>(child), 0, 10));
  // Signal 0 delivers nothing and only tests that the process exists. It would also succeed for a
  // child that had ended but was not yet reaped, so the wait status below settles the matter.
  EXPECT_EQ(0, ::kill(child, 0)) << "still running";
  ::kill(child, SIGKILL);
  int status = 0;
  // Reaps the child, so no zombie is left. SIGKILL as the cause shows that the test's own signal
  // ended it, not the table.
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_EQ(SIGKILL, WTERMSIG(status));
}

// ---- Services -------------------------------------------------------------------

TEST(Services, StatesFromTheRegistryStandIn) {
  EngineMachine m;
  RegistryServiceManager manager(*m.registry, "SHOP-PC");
  std::string key = std::string(kServicesKey) + "\\Spooler";
  m.registryHelpers.RegPutDWord(platform::registry::HKEY_LOCAL_MACHINE, key,
                                std::string(kServiceStateValue), kServiceRunning);
  // This service has a key but no state value, which must read as stopped, 1, and not as missing,
  // -1.
  m.registryHelpers.RegPutString(platform::registry::HKEY_LOCAL_MACHINE,
                                 std::string(kServicesKey) + "\\Idle", "ImagePath", "idle.exe");
  struct Case {
    const char* machine;
    const char* service;
    int state;
  };
  // The machine name may be empty or this machine's, in any case and with or without the leading
  // backslashes; another machine gives -1. An empty service name also gives -1, though the
  // services key itself exists.
  const Case cases[] = {
      {"", "Spooler", 4},       {"", "spooler", 4},  {"\\\\shop-pc", "Spooler", 4},
      {"SHOP-PC", "Idle", 1},   {"", "Missing", -1}, {"OTHER", "Spooler", -1},
      {"", "Spooler\\Sub", -1}, {"", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.machine) + " " + c.service);
    EXPECT_EQ(c.state, GetServiceStateCode(manager, c.machine, c.service));
  }
}

// ---- Windows --------------------------------------------------------------------

class FakeWindows : public TopWindowList {
 public:
  std::vector<TopWindow> topLevelWindows() override { return list; }
  // Only records the message, so the order of posting can be checked.
  void postMessage(std::uint32_t window, std::uint32_t message) override {
    posted.push_back({window, message});
  }
  std::vector<TopWindow> list;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> posted;
};

TEST(Windows, FindingAndClosingTopWindows) {
  FakeWindows windows;
  // The last class name has its "Tail" after 259 other bytes, beyond the part that is compared.
  windows.list = {{1, "Shell_TrayWnd", ""},
                  {2, "Notepad", "notes.txt - Notepad"},
                  {3, "TMyApp", "My App"},
                  {4, std::string(259, 'c') + "Tail", "Long"}};
  struct Case {
    const char* classPart;
    const char* titlePart;
    bool found;
  };
  // Two empty parts match nothing, and an empty part next to a filled one is no condition. Case
  // counts. Both parts must fit the same window: "Note" and "My" each match one, but not the same
  // one.
  const Case cases[] = {
      {"", "", false},         {"", "My App", true},  {"", "my app", false},
      {"Note", "notes", true}, {"Note", "My", false}, {"Tail", "", false},  // past 259 bytes
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.found, FindTopWindow(windows, c.classPart, c.titlePart, false))
        << c.classPart << "|" << c.titlePart;
  // With the last argument false the search must not touch the windows it finds.
  EXPECT_TRUE(windows.posted.empty());
  // With it true the window gets the cancel message before the close message.
  EXPECT_TRUE(FindTopWindow(windows, "", "Notepad", true));
  EXPECT_EQ(
      (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, kWmCancelMode}, {2, kWmClose}}),
      windows.posted);
}

// ---- Taskbar --------------------------------------------------------------------

class FakeTaskbar : public TaskbarList {
 public:
  void SetOverlayIcon(PageWindow window, bool icon, std::string_view description) override {
    check();
    calls.push_back("overlay " + std::to_string(window) + " " + (icon ? "on " : "off ") +
                    std::string(description));
  }
  void SetProgressState(PageWindow window, TaskbarProgressState state) override {
    check();
    calls.push_back("state " + std::to_string(window) + " " +
                    std::to_string(static_cast<int>(state)));
  }
  void SetProgressValue(PageWindow, std::uint64_t, std::uint64_t) override {}
  // Called before anything is recorded, so a failing call throws and leaves no trace in the list.
  void check() {
    if (failing) throw std::runtime_error("taskbar gone");
  }
  // Hands over the calls and empties the list, so each check sees only what happened since the
  // previous one.
  std::vector<std::string> taken() { return std::exchange(calls, {}); }
  std::vector<std::string> calls;
  bool failing = false;
};

TEST(Taskbar, OverlayAndProgressStateWithTheirMemory) {
  ScriptVariables variables;
  variables.SetVariable("TITLE", "Shop", "test");
  variables.SetVariable("PROGRESSMODE", "MARQUEE", "test");
  FakeTaskbar taskbar;
  TaskbarButton button(variables, platform::machine::OsFacts{}, [] { return PageWindow(7); });
  button.UpdateTaskbarOverlay(true, false);
  EXPECT_TRUE(taskbar.taken().empty()) << "no taskbar list yet";
  button.setTaskbarList(&taskbar);

  button.UpdateTaskbarOverlay(true, false);
  button.UpdateTaskbarOverlay(false, true);  // re-apply: the remembered "on"
  button.UpdateTaskbarOverlay(false, false);
  EXPECT_EQ((std::vector<std::string>{"overlay 7 on Shop", "overlay 7 on Shop", "overlay 7 off "}),
            taskbar.taken());

  // Pausing saves the script's mode, MARQUEE, and puts PAUSE in the variable. The error call that
  // follows must not save PAUSE over it, or the final off call could not bring MARQUEE back.
  button.UpdateTaskbarProgressState(true, false, false);
  EXPECT_EQ("PAUSE", variables.GetVariable("PROGRESSMODE"));
  button.UpdateTaskbarProgressState(true, true, false);  // keeps the first remembered mode
  EXPECT_EQ("ERROR", variables.GetVariable("PROGRESSMODE"));
  button.UpdateTaskbarProgressState(false, false, false);
  EXPECT_EQ("MARQUEE", variables.GetVariable("PROGRESSMODE"));
  EXPECT_EQ((std::vector<std::string>{"state 7 8", "state 7 4", "state 7 1"}), taskbar.taken());
  button.UpdateTaskbarProgressState(false, false, false);  // off again: the mode saved last
  EXPECT_EQ("MARQUEE", variables.GetVariable("PROGRESSMODE"));
  EXPECT_EQ(std::vector<std::string>{"state 7 1"}, taskbar.taken());
  variables.SetVariable("PROGRESSMODE", "", "test");
  button.UpdateTaskbarProgressState(true, true, false);
  // With the last argument true the first two are ignored: this is no "off", but repeats the
  // remembered pause and error, giving a second state 4.
  button.UpdateTaskbarProgressState(false, false, true);  // re-apply the remembered error
  EXPECT_EQ("ERROR", variables.GetVariable("PROGRESSMODE"));
  EXPECT_TRUE(button.pauseOn() && button.errorOn());
  EXPECT_EQ((std::vector<std::string>{"state 7 4", "state 7 4"}), taskbar.taken());

  taskbar.failing = true;
  button.UpdateTaskbarOverlay(true, false);  // swallowed
  // The taskbar call throws, yet the saved mode, empty this time, must still go back into the
  // variable.
  button.UpdateTaskbarProgressState(false, false, false);
  EXPECT_EQ("", variables.GetVariable("PROGRESSMODE"));

  platform::machine::OsFacts vista;
  vista.majorVersion = 6;
  TaskbarButton old(variables, vista);
  old.setTaskbarList(&taskbar);
  // The taskbar works again, so an empty list means that the button made no call, not that a
  // failure was swallowed.
  taskbar.failing = false;
  old.UpdateTaskbarProgressState(true, false, false);
  EXPECT_TRUE(taskbar.taken().empty());
  EXPECT_EQ("", variables.GetVariable("PROGRESSMODE")) << "nothing happens before Windows 7";
}

// ---- Self-registration ------------------------------------------------------------

class FakeRegistrar : public SelfRegistrar {
 public:
  explicit FakeRegistrar(platform::winpath::FileSystem& files) : files_(files) {}
  bool RegisterTypeLibrary(std::string_view file, bool reg) override {
    return note("tlb", file, reg);
  }
  bool RegisterExeServer(std::string_view file, bool reg) override {
    return note("exe", file, reg);
  }
  bool RegisterDllServer(std::string_view file, bool reg) override {
    return note("dll", file, reg);
  }
  // Notes the current folder at the moment of the call, the only time the switch to the file's
  // folder can be seen. When throwing it records nothing.
  bool note(const char* kind, std::string_view file, bool reg) {
    if (throwing) throw std::runtime_error("cannot load");
    calls.push_back(std::string(kind) + (reg ? " reg " : " unreg ") + std::string(file) + " in " +
                    files_.currentDirectory());
    return true;
  }
  std::vector<std::string> calls;
  bool throwing = false;

 private:
  platform::winpath::FileSystem& files_;
};

TEST(SelfRegistration, TheKindFollowsTheExtensionInTheFilesFolder) {
  EngineMachine m;
  m.fs().createFolders("C:\\App\\Sub");
  // Differs from the folder of the files below, so both the switch and the return can be told
  // apart.
  m.fs().setCurrentDirectory("C:\\App");
  FakeRegistrar registrar(m.fs());
  // The extension is compared without regard to case. Anything other than a type library or a
  // program, even a name without an extension, is registered as a library. The files need not
  // exist, as the fake never opens them.
  EXPECT_TRUE(RegisterLibrary(registrar, m.fs(), "C:\\App\\Sub\\types.TLB", true));
  EXPECT_TRUE(RegisterLibrary(registrar, m.fs(), "C:\\App\\Sub\\server.Exe", false));
  EXPECT_TRUE(RegisterLibrary(registrar, m.fs(), "C:\\App\\Sub\\control.ocx", true));
  EXPECT_TRUE(RegisterLibrary(registrar, m.fs(), "C:\\App\\Sub\\noext", true));
  EXPECT_EQ((std::vector<std::string>{
                "tlb reg C:\\App\\Sub\\types.TLB in C:\\App\\Sub",
                "exe unreg C:\\App\\Sub\\server.Exe in C:\\App\\Sub",
                "dll reg C:\\App\\Sub\\control.ocx in C:\\App\\Sub",
                "dll reg C:\\App\\Sub\\noext in C:\\App\\Sub",
            }),
            registrar.calls);
  EXPECT_EQ("C:\\App", m.fs().currentDirectory());
  registrar.throwing = true;
  // An exception from the registrar becomes a plain false, and the current folder is put back on
  // this path too.
  EXPECT_FALSE(RegisterLibrary(registrar, m.fs(), "C:\\App\\Sub\\control.ocx", true));
  EXPECT_FALSE(RegisterLibrary(registrar, m.fs(), "C:\\Missing\\control.ocx", true));
  EXPECT_EQ("C:\\App", m.fs().currentDirectory());
}

TEST(SelfRegistration, TheHostRegistersProgramsLibrariesAndTypeLibraries) {
  EngineMachine m;
  m.fs().createFolders("C:\\App");
  HostSelfRegistrar host(m.fs());

  // The file only needs to begin like a type library, with the "MSFT" signature; plain text under
  // the same extension is refused.
  m.fs().writeFile("C:\\App\\types.tlb", "MSFT\x02\x00\x01\x00");
  m.fs().writeFile("C:\\App\\text.tlb", "not a type library");
  EXPECT_TRUE(RegisterLibrary(host, m.fs(), "C:\\App\\types.tlb", true));
  EXPECT_FALSE(RegisterLibrary(host, m.fs(), "C:\\App\\text.tlb", true));
  EXPECT_FALSE(RegisterLibrary(host, m.fs(), "C:\\App\\missing.tlb", true));

  std::filesystem::copy_file(SELF_REGISTERING_MODULE, m.fs().hostPath("C:\\App\\reg.dll"));
  EXPECT_TRUE(RegisterLibrary(host, m.fs(), "C:\\App\\reg.dll", true));
  // The module's unregister entry reports failure, which must come back as false although the
  // library loads and the call is made.
  EXPECT_FALSE(RegisterLibrary(host, m.fs(), "C:\\App\\reg.dll", false)) << "E_FAIL";
  m.fs().writeFile("C:\\App\\fake.dll", "MZ not a library");
  EXPECT_FALSE(RegisterLibrary(host, m.fs(), "C:\\App\\fake.dll", true));

  // A program registers itself, started with an argument vector in its folder.
  m.fs().writeFile("C:\\App\\server.exe",
                   "#!/bin/sh\nprintf '%s|' \"$@\" \"$PWD\" > registered.txt\n");
  // The script is started directly as a program, so its owner needs the right to execute it.
  std::filesystem::permissions(m.fs().hostPath("C:\\App\\server.exe"),
                               std::filesystem::perms::owner_all);
  EXPECT_TRUE(RegisterLibrary(host, m.fs(), "C:\\App\\server.exe", true));
  // The program runs on its own and may finish after RegisterLibrary has returned. The shell
  // creates the file before printf fills it, so the test waits for the closing "|" and not just
  // for the file.
  ASSERT_TRUE(eventually(
      [&] { return m.fs().readFile("C:\\App\\registered.txt").value_or("").ends_with("|"); }));
  std::string hostFolder = m.fs().hostPath("C:\\App");
  // One argument and then the working folder, each followed by "|". The script writes to a
  // relative name, so finding the file in C:\App also shows where it was started.
  EXPECT_EQ("/regserver|" + hostFolder + "|", *m.fs().readFile("C:\\App\\registered.txt"));
  // Neither a program nor a script with an interpreter line, so the start fails and so does the
  // registration.
  m.fs().writeFile("C:\\App\\broken.exe", "no program");
  EXPECT_FALSE(RegisterLibrary(host, m.fs(), "C:\\App\\broken.exe", true));
}

}  // namespace
}  // namespace setup
