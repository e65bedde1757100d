/*
 * Starts programs for setup and turns what happens into an exit code or a failure code.
 * ShellExecuteAndWait first sorts its target: addresses and documents go to the desktop's opener,
 * the rest to runProgram, where RunProcess and the plain way of RunAsShellUser also end.
 * runProgram finds the file, leaves known tools to WindowsTools, turns Windows images down and
 * starts anything else as a child process. A wait on the loop's thread keeps the loop serving; on
 * another thread it simply blocks in slices.
 */
#include "setup/engines/programs/program_runner.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>

#include "platform/loop/event_loop.h"
#include "platform/text/codepage.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/iis/windows_tools.h"
#include "setup/engines/jobs/process_tokens.h"
#include "setup/engines/media/web_download.h"
#include "setup/engines/system/system_libraries.h"
#include "setup/system/command_line_split.h"
#include "setup/system/file_helpers.h"
#include "setup/system/shell_folders.h"

namespace setup {
namespace {

// SW_* window states.
constexpr int kSwHide = 0;
constexpr int kSwShowNormal = 1;
// Indexed by the statement's mode: mode 0 gives 5, mode 1 hides, mode 2 gives 3.
constexpr std::array<int, 5> kShowModes = {5, kSwHide, 3, 2, 7};

// A drive colon counts too, so C:tool.exe is taken as a path and not searched for in the usual
// folders.
bool hasFolder(std::string_view path) {
  return path.find_first_of("\\/:") != std::string_view::npos;
}

/// An address with a scheme of its own ("https://...", "mailto:..."): a
/// letter, then letters, digits, "+", "-" or ".", then ":" (a drive letter
/// alone is a path).
bool isAddress(std::string_view text) {
  std::size_t colon = text.find(':');
  // The colon of C:\x.txt is at 1, so it is a path; that of mailto:a is at 6, so it goes on to the
  // check of its letters.
  if (colon == std::string_view::npos || colon < 2) return false;
  // The cast matters: isalpha and isalnum are undefined for negative values, which bytes above 127
  // are where char is signed.
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

/// Ends the loop's outside work when the process ends or the wait is left.
class OutsideWorkUntilEnd {
 public:
  OutsideWorkUntilEnd(platform::loop::EventLoop& loop, ChildProcess& child) : loop_(loop) {
    // Begun before the end call is registered, so that a child ending at once finds work to end.
    loop_.beginOutsideWork();
    // The callback shares ownership of the flag instead of reaching into this object.
    auto ended = ended_;
    registration_ = child.notifyOnEnd([&loop, ended] {
      ended->store(true);
      loop.endOutsideWork();
    });
  }
  ~OutsideWorkUntilEnd() {
    registration_.reset();  // after this, the end call has run or never will
    // Each begin needs exactly one end. If the callback has run it gave the end already; otherwise
    // the wait was left early and the end is given here.
    if (!ended_->load()) loop_.endOutsideWork();
  }

 private:
  platform::loop::EventLoop& loop_;
  std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<ChildProcess::Registration> registration_;
};

}  // namespace

// A mode outside 0 to 4 is no error: it gives the normal window (1) for a logon or shell user and
// a hidden one (0) otherwise.
int showWindowOf(int mode, bool logonOrShellUser) {
  if (mode >= 0 && mode < static_cast<int>(kShowModes.size()))
    return kShowModes[static_cast<std::size_t>(mode)];
  return logonOrShellUser ? kSwShowNormal : kSwHide;
}

// Turns lines into entries that each end in NUL, with one more NUL to close the block. Blank lines
// at the start are dropped: a blank line, A=1 and B=2 give A=1, NUL, B=2, NUL, NUL. Empty text
// gives no block at all, so that runProgram sets no environment for the child.
std::optional<std::string> EnvironmentBlock(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string block;
  bool leading = true;
  while (true) {
    std::size_t end = text.find("\r\n");
    // On the last line `end` is npos and substr takes all that is left, so the text need not end
    // in a line break.
    std::string_view line = text.substr(0, end);
    if (!(leading && line.empty())) {
      leading = false;
      block += line;
      block += '\0';
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 2);
  }
  block += '\0';
  return block;
}

std::vector<std::string> environmentEntries(std::string_view block) {
  std::vector<std::string> entries;
  while (!block.empty()) {
    std::size_t end = block.find('\0');
    // An empty entry closes the block, so a blank line in the middle of the original text ends the
    // list there. A rest without its NUL is dropped.
    if (end == 0 || end == std::string_view::npos) break;
    entries.emplace_back(block.substr(0, end));
    block.remove_prefix(end + 1);
  }
  return entries;
}

ProgramRunner::ProgramRunner(ProgramRunnerParts parts) : parts_(std::move(parts)) {}

void ProgramRunner::trace(std::string_view line) const {
  // The sink may be empty, and calling an empty std::function throws.
  if (parts_.trace) parts_.trace(line);
}

std::int32_t ProgramRunner::ShellExecuteAndWait(std::string_view file, std::string_view parameters,
                                                std::string_view folder, bool, bool wait,
                                                std::shared_ptr<ChildObserver> observer) {
  // The shell tries the verb "open" and then no verb; both start a program
  // the same way here, so one attempt stands for both.
  std::vector<std::string> arguments = splitArguments(parameters);
  // Only the parameters are split; the file goes in whole, so blanks in its path do no harm.
  arguments.insert(arguments.begin(), std::string(file));
  return shellRun(arguments, folder, wait, std::move(observer));
}

std::int32_t ProgramRunner::ShellExecuteAndWait(const std::vector<std::string>& arguments,
                                                std::string_view folder, bool, bool wait) {
  return shellRun(arguments, folder, wait, nullptr);
}

std::int32_t ProgramRunner::shellRun(const std::vector<std::string>& arguments,
                                     std::string_view folder, bool wait,
                                     std::shared_ptr<ChildObserver> observer) {
  // The order of the tests matters. An address has a colon and would pass for a path in locate(),
  // so it is tested first. Tool names skip the document test because runProgram can serve them
  // without a file. An empty or unfound file falls through to runProgram, which returns
  // kShellCannotStart for it.
  if (!arguments.empty() && !arguments.front().empty()) {
    const std::string& file = arguments.front();
    if (isAddress(file))
      return openWithDesktop(platform::text::toUtf8(file), maskUrlCredentials(file), folder, wait,
                             std::move(observer));
    if (!WindowsTools::isTool(file)) {
      std::optional<std::string> path = locate(file, folder);
      if (path && isDocument(*path)) {
        std::string host;
        try {
          host = parts_.files.hostPath(*path);
        } catch (const platform::winpath::FileError&) {
          return kShellCannotStart;
        }
        return openWithDesktop(host, *path, folder, wait, std::move(observer));
      }
    }
  }
  return runProgram(arguments, folder, std::nullopt, wait, kShellCannotStart, std::move(observer));
}

// `target` is what the opener receives; `shown` goes only into the trace lines. For an address
// that is the masked form, which keeps a password in it out of the log.
std::int32_t ProgramRunner::openWithDesktop(const std::string& target, const std::string& shown,
                                            std::string_view folder, bool wait,
                                            std::shared_ptr<ChildObserver> observer) {
  if (parts_.desktopOpener.empty()) {
    trace("<RunProgram>" + shown +
          " is no program: it opens with the desktop's opener, and there is none here (no "
          "display, or no xdg-open)</RunProgram>");
    return kShellCannotStart;
  }
  ChildProcess::Start start;
  start.arguments = {parts_.desktopOpener, target};
  try {
    start.folder = startFolder(folder);
  } catch (const platform::winpath::FileError&) {
    return kShellCannotStart;
  }
  start.observer = std::move(observer);
  std::shared_ptr<ChildProcess> child = ChildProcess::start(start);
  if (!child) {
    trace("<RunProgram>" + shown + ": the desktop's opener " + parts_.desktopOpener +
          " cannot be started</RunProgram>");
    return kShellCannotStart;
  }
  // The code is the opener's own, not that of the program it passes the target to.
  return wait ? waitFor(*child) : child->exitCode();
}

// A document is a file that is neither a Windows image nor executable for this user. Images answer
// false so that runProgram can trace why they do not run; a path with no host form also answers
// false, and runProgram then fails on it.
bool ProgramRunner::isDocument(std::string_view path) {
  if (isPeImage(path)) return false;
  try {
    std::string host = parts_.files.hostPath(path);
    return ::access(host.c_str(), X_OK) != 0;
  } catch (const platform::winpath::FileError&) {
    return false;
  }
}

// The lookup is passed in, so the search does not depend on the process's own environment; an
// unset variable and an empty one count the same. An empty result is what openWithDesktop takes as
// no opener.
std::string FindDesktopOpener(const std::function<const char*(const char*)>& environment) {
  auto value = [&](const char* name) {
    const char* text = environment ? environment(name) : nullptr;
    return std::string(text ? text : "");
  };
  if (value("DISPLAY").empty() && value("WAYLAND_DISPLAY").empty()) return {};
  std::string path = value("PATH");
  // Each round starts behind the last colon, and the final one sets `start` to size + 1, which
  // ends the loop. For /usr/bin:/bin it takes the values 0, 9 and 14.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string folder = path.substr(start, end - start);
    // Empty and relative entries would mean the current directory, so they are skipped.
    if (!folder.empty() && folder.front() == '/') {
      // The slash is added only where it is missing: /bin and /bin/ both give /bin/xdg-open.
      std::string candidate = folder + (folder.back() == '/' ? "" : "/") + "xdg-open";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

std::int32_t ProgramRunner::RunProcess(std::string_view domain, std::string_view user,
                                       const SecretText& password, std::string_view commandLine,
                                       std::string_view folder, std::string_view environment,
                                       bool wait, int, std::shared_ptr<ChildObserver> observer) {
  // A user name counts only on the NT platform; elsewhere the program starts as a plain process.
  // The observer is not handed on, as RunWithLogon starts no child it could be told of.
  if (!user.empty() && parts_.facts.platformNt)
    return RunWithLogon(domain, user, password, commandLine, folder, environment, wait, 0);
  // The failure code is the caller's choice: the same failed start gives kProcessNotCreated here
  // and kShellCannotStart through shellRun.
  return runProgram(splitCommandLine(commandLine), folder, EnvironmentBlock(environment), wait,
                    kProcessNotCreated, std::move(observer));
}

std::int32_t ProgramRunner::RunWithLogon(std::string_view domain, std::string_view user,
                                         const SecretText&, std::string_view, std::string_view,
                                         std::string_view, bool, int) {
  // No program starts on either way out; the codes tell a system without the logon entry from one
  // where the logon start fails. The password parameter has no name and is not read.
  if (!parts_.libraries.hasEntry(kAdvApiLibrary, kCreateProcessWithLogon)) return kShellCannotStart;
  trace("<RunProgram user=\"" + std::string(domain) + (domain.empty() ? "" : "\\") +
        std::string(user) + "\">A program cannot run as another user here</RunProgram>");
  return kProcessNotCreated;
}

// Before Windows Vista, or unless setup runs elevated (high integrity) while
// the desktop shell runs as the plain user (medium) and the debug privilege
// can be had, the program starts as a plain new process. Otherwise the
// shell's token is borrowed, stripped of the powerful privileges, and the
// program would start with it; here the host identity never changes, so
// that last step fails.
std::int32_t ProgramRunner::RunAsShellUser(std::string_view commandLine, std::string_view folder,
                                           std::string_view environment, bool wait, int showMode,
                                           std::shared_ptr<ChildObserver> observer) {
  // With an empty user name RunProcess takes its plain way.
  auto plain = [&] {
    return RunProcess("", "", SecretText(), commandLine, folder, environment, wait, showMode,
                      observer);
  };
  const platform::machine::OsFacts& facts = parts_.facts;
  if (facts.majorVersion <= 5) return plain();
  TokenPort& port = parts_.token;
  std::optional<std::uint32_t> shell = port.shellProcessId();
  std::optional<std::uint32_t> shellLevel =
      shell ? GetProcessIntegrityLevel(port, facts, *shell) : std::nullopt;
  std::optional<std::uint32_t> ownLevel = GetProcessIntegrityLevel(port, facts, port.ownProcessId());
  // An empty optional equals no level, so a level that could not be read also leads to the plain
  // start. The debug privilege comes last because asking for it changes this process's token; it
  // is left alone unless the other conditions hold.
  if (!shell || ownLevel != kHighIntegrity || shellLevel != kMediumIntegrity ||
      !EnableDebugPrivilege(port))
    return plain();

  // From here on the handles are closed by hand: each return must first close what was opened, the
  // latest first.
  std::optional<TokenHandle> process = port.openProcess(*shell);
  if (!process) return kShellProcessNotOpened;
  std::optional<TokenHandle> token = port.openProcessToken(*process);
  if (!token) {
    port.closeHandle(*process);
    return kShellTokenNotOpened;
  }
  // A system without the entry and a duplication that fails give the same code,
  // kShellTokenNotDuplicated.
  std::optional<TokenHandle> duplicate = parts_.libraries.hasEntry(kAdvApiLibrary, kDuplicateTokenEx)
                                             ? port.duplicateToken(*token)
                                             : std::nullopt;
  std::int32_t result = kShellTokenNotDuplicated;
  if (duplicate) {
    // The privileges are taken from the duplicate, so the shell's own token stays as it was.
    RemoveTokenPrivileges(port, *duplicate);
    trace("<RunProgram>A program cannot run with the desktop user's token here</RunProgram>");
    result = kProcessNotCreated;
    port.closeHandle(*duplicate);
  }
  port.closeHandle(*token);
  port.closeHandle(*process);
  return result;
}

// The common end of the ways to start a program. Each failure to find, map or start it returns
// `failure`; a tool returns its own code and a child the code its process object gives.
std::int32_t ProgramRunner::runProgram(const std::vector<std::string>& arguments,
                                       std::string_view folder,
                                       const std::optional<std::string>& environment, bool wait,
                                       std::int32_t failure,
                                       std::shared_ptr<ChildObserver> observer) {
  if (arguments.empty() || arguments.front().empty()) return failure;
  const std::string& program = arguments.front();
  std::optional<std::string> path = locate(program, folder);
  bool image = path && isPeImage(*path);
  // A tool is served by WindowsTools when there is no file of that name or only a Windows image,
  // which could not run. A host program found under the tool's name is started instead.
  if (WindowsTools::isTool(program) && (!path || image)) {
    // Only the arguments after the name go along; folder, environment, wait and observer play no
    // part for a tool.
    return parts_.tools.run(program,
                            std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  }
  // Tested after the tools, which need no file.
  if (!path) return failure;
  if (image) {
    trace("<RunProgram>" + *path + " is a Windows program, which cannot run here</RunProgram>");
    return failure;
  }
  ChildProcess::Start start;
  try {
    start.arguments.push_back(parts_.files.hostPath(*path));
    start.folder = startFolder(folder);
  } catch (const platform::winpath::FileError&) {
    return failure;
  }
  // The first argument is already a host path; the others are converted to UTF-8 for the host.
  for (std::size_t i = 1; i < arguments.size(); ++i)
    start.arguments.push_back(platform::text::toUtf8(arguments[i]));
  if (environment) {
    // Makes an empty list first, so that a block without entries still counts as an environment
    // given.
    start.environment.emplace();
    for (const std::string& entry : environmentEntries(*environment))
      start.environment->push_back(platform::text::toUtf8(entry));
  }
  start.observer = std::move(observer);
  std::shared_ptr<ChildProcess> child = ChildProcess::start(start);
  if (!child) return failure;
  return wait ? waitFor(*child) : child->exitCode();
}

// A program with a folder is tried only as it stands. A bare name is looked for in the given
// folder, the current directory, system32 and the Windows folder, and the first hit wins: "tool"
// with folder C:\app tries C:\app\tool, then C:\app\tool.exe, before the next folder.
std::optional<std::string> ProgramRunner::locate(std::string_view program,
                                                 std::string_view folder) {
  std::vector<std::string> candidates;
  if (hasFolder(program)) {
    candidates.emplace_back(program);
  } else {
    std::vector<std::string> folders;
    if (!folder.empty()) folders.push_back(std::string(folder));
    folders.push_back(parts_.files.currentDirectory());
    folders.push_back(std::string(kWindowsFolder) + "\\system32");
    folders.push_back(std::string(kWindowsFolder));
    for (const std::string& f : folders) candidates.push_back(AddBackslash(f) + std::string(program));
  }
  for (const std::string& candidate : candidates) {
    if (parts_.files.isFile(candidate)) return candidate;
    // Only a name without an extension is tried with .exe, so setup can find setup.exe but
    // setup.bin stays as it is.
    if (ExtractExtNoDot(candidate).empty() && parts_.files.isFile(candidate + ".exe"))
      return candidate + ".exe";
  }
  return std::nullopt;
}

bool ProgramRunner::isPeImage(std::string_view path) {
  try {
    std::unique_ptr<platform::winpath::OpenFile> file =
        parts_.files.openFile(path, platform::winpath::OpenMode::Read);
    // Windows executables begin with the two letters MZ. A shorter file cannot match, and one that
    // cannot be opened or read counts as no image.
    return file->read(2) == "MZ";
  } catch (const platform::winpath::FileError&) {
    return false;
  }
}

std::string ProgramRunner::startFolder(std::string_view folder) {
  std::string start(folder);
  // An empty or missing folder is no error: the child starts in the current directory. hostPath
  // may still throw FileError, which the callers turn into their failure code.
  if (start.empty() || !parts_.files.isDirectory(start)) start = parts_.files.currentDirectory();
  return parts_.files.hostPath(start);
}

std::int32_t ProgramRunner::waitFor(ChildProcess& child) {
  platform::loop::EventLoop& loop = parts_.loop;
  // Only the loop's own thread may turn the loop; a job's thread blocks here until the child has
  // ended, and the loop body is empty because the timed wait does the pausing.
  if (!loop.onLoopThread()) {
    while (!child.waitFor(std::chrono::milliseconds(kProgramWaitSliceMs))) {
    }
    return child.exitCode();
  }
  // Inside: everything the loop serves (the page's timers, posted calls).
  OutsideWorkUntilEnd outside(loop, child);
  // Has no handler; its ticks just turn the loop, so that the condition below is tested at least
  // about once a slice.
  platform::loop::Timer slice(loop, {}, kProgramWaitSliceMs, true);
  // The handlers that run meanwhile may start other work on this thread, so `child` must stay
  // alive until this returns; the callers hold it in a shared_ptr.
  loop.waitUntil([&] { return child.exited(); });
  return child.exitCode();
}

}  // namespace setup
