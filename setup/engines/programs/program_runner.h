#pragma once
// Running programs, the four ways setup starts one: through the shell with a
// program and its parameters (`ShellExecuteAndWait`), as a new process from a
// command line (`RunProcess`), as another user (`RunWithLogon`) and as the
// desktop user (`RunAsShellUser`). Every Part that runs a program goes
// through here.
//
// A program is a host process (child_process.h): its argument vector is made
// from the command line by the Windows rules (command_line_split.h), its
// path is the Windows path mapped below the machine root (a bare name is
// looked for in the working folder, the current folder, the system folder
// and the Windows folder, also with ".exe"), and nothing passes through a
// shell. It starts in the folder it is given when that exists, else in
// setup's current folder. Every started process is reaped, waited for or
// not.
//
// A PE image (a Windows program) cannot run here. The Windows tools that
// setup runs go to the tools' stand-in (windows_tools.h), when the program
// is missing or is a PE image; any other PE image fails to start.
//
// The shell's way (`ShellExecuteAndWait`) also opens what is no program: a
// document (a file that is neither executable here nor a PE image) or an
// address ("https://...", "mailto:..."). It goes to the desktop's opener
// (xdg-open) as its one argument, never through a shell; the opener's exit
// code is the result. Without a display or an opener the result is
// kShellCannotStart, with a trace line that says why.
//
// The host identity never changes: a program is never started as another
// user or with another token; those ways end in "the process could not be
// created" (-11), traced without the password, which is never traced or
// kept.
//
// Waiting: on the loop's thread the wait serves the loop (timers, posted
// calls, fds) in slices of 1000 ms until the process ends, as the original
// handled its messages between 1000 ms waits; on any other thread it blocks
// in such slices. Without waiting, the exit code is the one of that moment:
// kStillActive while the program runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/os_facts.h"
#include "setup/engines/jobs/child_process.h"
#include "setup/interpreter/program_starter.h"
#include "setup/script/secret_text.h"

namespace platform::loop {
class EventLoop;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

class SystemLibraries;
class TokenPort;
class WindowsTools;

// Result codes other than a program's exit code.
inline constexpr std::int32_t kShellCannotStart = -1;  // also: the logon entry is missing
inline constexpr std::int32_t kShellProcessNotOpened = -7;
inline constexpr std::int32_t kShellTokenNotOpened = -8;
inline constexpr std::int32_t kShellTokenNotDuplicated = -9;
inline constexpr std::int32_t kProcessNotCreated = -11;

/// How long one slice of a wait for a program lasts.
inline constexpr int kProgramWaitSliceMs = 1000;

/// The window state a show mode gives (SW_*): modes 0-4 are shown, hidden,
/// maximised, minimised and minimised without activation; any other mode is
/// hidden for `RunProcess` and shown normally for the logon and shell-user
/// forms (`logonOrShellUser`).
int showWindowOf(int mode, bool logonOrShellUser);

/// The environment block of an environment text ("NAME=value" lines
/// separated by CR LF): each line ended by a NUL and the block by a second
/// one; leading empty lines are skipped and a later empty line ends the
/// block there (two NULs). Nothing for an empty text: the program inherits
/// setup's environment.
std::optional<std::string> EnvironmentBlock(std::string_view text);
/// The entries of a block, up to its end.
std::vector<std::string> environmentEntries(std::string_view block);

/// The runner as the program jobs use it (`TRunApp`, `TRunAs`): each call
/// as ProgramRunner's of the same name says, `observer` told of the started
/// process. Any thread; tests give fakes.
class ProgramRuns {
 public:
  virtual ~ProgramRuns() = default;
  virtual std::int32_t ShellExecuteAndWait(std::string_view file, std::string_view parameters,
                                           std::string_view folder, bool show, bool wait,
                                           std::shared_ptr<ChildObserver> observer) = 0;
  virtual std::int32_t RunProcess(std::string_view domain, std::string_view user,
                                  const SecretText& password, std::string_view commandLine,
                                  std::string_view folder, std::string_view environment, bool wait,
                                  int showMode, std::shared_ptr<ChildObserver> observer) = 0;
  virtual std::int32_t RunAsShellUser(std::string_view commandLine, std::string_view folder,
                                      std::string_view environment, bool wait, int showMode,
                                      std::shared_ptr<ChildObserver> observer) = 0;
};

struct ProgramRunnerParts {
  platform::winpath::FileSystem& files;
  platform::machine::OsFacts facts;
  TokenPort& token;
  const SystemLibraries& libraries;
  WindowsTools& tools;
  platform::loop::EventLoop& loop;
  std::function<void(std::string_view line)> trace;
  /// The desktop's opener (FindDesktopOpener); "" for none.
  std::string desktopOpener = {};
};

/// The host path of the desktop's opener, "xdg-open" found on the PATH, when
/// the environment names a display (DISPLAY or WAYLAND_DISPLAY); "" when it
/// names none or there is no opener. `environment` reads a variable (null
/// for an unset one), as getenv does.
std::string FindDesktopOpener(const std::function<const char*(const char*)>& environment);

class ProgramRunner : public ProgramStarter, public ProgramRuns {
 public:
  /// The references of `parts` must outlive the runner.
  explicit ProgramRunner(ProgramRunnerParts parts);

  /// `ShellExecuteAndWait` with the program and its arguments as a vector
  /// (what the statements hand over).
  std::int32_t ShellExecuteAndWait(const std::vector<std::string>& arguments,
                                   std::string_view folder, bool shown, bool wait) override;

  /// `ShellExecuteAndWait`: the program with its parameters, in `folder`;
  /// the exit code, kShellCannotStart.
  std::int32_t ShellExecuteAndWait(std::string_view file, std::string_view parameters,
                                   std::string_view folder, bool show, bool wait,
                                   std::shared_ptr<ChildObserver> observer = nullptr) override;
  /// `RunProcess`: a user name on the NT platform goes to RunWithLogon.
  std::int32_t RunProcess(std::string_view domain, std::string_view user,
                          const SecretText& password, std::string_view commandLine,
                          std::string_view folder, std::string_view environment, bool wait,
                          int showMode, std::shared_ptr<ChildObserver> observer = nullptr) override;
  /// `RunWithLogon`: kShellCannotStart without the logon entry, else
  /// kProcessNotCreated.
  std::int32_t RunWithLogon(std::string_view domain, std::string_view user,
                            const SecretText& password, std::string_view commandLine,
                            std::string_view folder, std::string_view environment, bool wait,
                            int showMode);
  /// `RunAsShellUser`: the token's decision paths; see the .cpp.
  std::int32_t RunAsShellUser(std::string_view commandLine, std::string_view folder,
                              std::string_view environment, bool wait, int showMode,
                              std::shared_ptr<ChildObserver> observer = nullptr) override;

 private:
  /// Starts `arguments` (argument 0 the program as named); `failure` when
  /// it cannot start.
  std::int32_t runProgram(const std::vector<std::string>& arguments, std::string_view folder,
                          const std::optional<std::string>& environment, bool wait,
                          std::int32_t failure, std::shared_ptr<ChildObserver> observer);
  /// The shell's way: a document or an address to the desktop's opener,
  /// anything else run as a program.
  std::int32_t shellRun(const std::vector<std::string>& arguments, std::string_view folder,
                        bool wait, std::shared_ptr<ChildObserver> observer);
  /// Hands `target` (a host path or an address, host bytes) to the desktop's
  /// opener; `shown` names it in the trace.
  std::int32_t openWithDesktop(const std::string& target, const std::string& shown,
                               std::string_view folder, bool wait,
                               std::shared_ptr<ChildObserver> observer);
  /// A file that is no program here: neither executable nor a PE image.
  bool isDocument(std::string_view path);
  /// The program's file, found as the top of this file says.
  std::optional<std::string> locate(std::string_view program, std::string_view folder);
  bool isPeImage(std::string_view path);
  /// The host folder a program starts in.
  std::string startFolder(std::string_view folder);
  std::int32_t waitFor(ChildProcess& child);
  void trace(std::string_view line) const;

  ProgramRunnerParts parts_;
};

}  // namespace setup
