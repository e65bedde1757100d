#pragma once
// Helpers of the end-to-end tests that start built `setup` programs: a setup
// folder as it ships (the program with its script, kiv.lib beside it, the
// setup archive <name>.res) and the trace log read back.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "setup/kivlib/test_archives.h"
#include "tools/scriptbuild/script_builder.h"
#include "tools/scriptbuild/script_description.h"

namespace setup_e2e {

/// The product and revision codes the test setups are built with.
inline constexpr const char* kProductCode = "{5D1C3E0A-7B2F-4C6D-9E8A-1F2B3C4D5E6F}";
inline constexpr const char* kRevisionCode = "{A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9}";

/// A script description with the test codes added after its statements,
/// unless it gives its own (the builder refuses a description without).
inline std::string withCodes(std::string description) {
  if (description.find("product-code ") == std::string::npos)
    description += std::string("\nproduct-code ") + kProductCode + "\n";
  if (description.find("revision-code ") == std::string::npos)
    description += std::string("\nrevision-code ") + kRevisionCode + "\n";
  return description;
}

/// Copies the built archive library beside `program`.
inline void putLibraryBeside(const std::filesystem::path& program) {
  std::filesystem::copy_file(KIV_LIB_PATH, program.parent_path() / "kiv.lib",
                             std::filesystem::copy_options::overwrite_existing);
}

/// Writes the setup archive of `program` (<name>.res beside it).
inline void putArchiveBeside(const std::filesystem::path& program,
                             const std::vector<kiv::testing::ArchiveItem>& items = {}) {
  std::filesystem::path archive = program;
  archive.replace_extension(".res");
  kiv::testing::write7z(archive.string(), items);
}

/// Writes at `program` the built setup (SETUP_PATH) with the script that
/// `description` describes (the test codes added), the archive library and
/// an empty setup archive beside it.
inline void writeDescribedSetup(const std::filesystem::path& program,
                                const std::string& description,
                                std::string_view sourceName = "e2e.kiv") {
  scriptbuild::writeSetupProgram(
      SETUP_PATH,
      setup::writeScriptPayload(scriptbuild::parseDescription(withCodes(description), sourceName)),
      program.string());
  putLibraryBeside(program);
  putArchiveBeside(program);
}

/// A trace log written as UTF-16 code units (the NT form), as UTF-8 text
/// with one "\n" per line.
inline std::string readTraceLog(const std::filesystem::path& log) {
  std::string bytes = kiv::testing::readHostFile(log.string());
  std::string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    unsigned unit = static_cast<unsigned char>(bytes[i]) |
                    (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    if (unit == '\r') continue;
    if (unit < 0x80) {
      text += static_cast<char>(unit);
    } else if (unit < 0x800) {
      text += static_cast<char>(0xC0 | (unit >> 6));
      text += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | (unit >> 12));
      text += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return text;
}

/// The outcome of a run of a built setup.
struct SetupRun {
  int status = -1;     // the process status; -1: killed or did not end within the ceiling
  int signal = 0;      // the signal that ended it (SIGKILL too for one past the ceiling)
  bool hung = false;   // still running at the ceiling
  double seconds = 0;  // real time from its start to its end
  std::string output;
  bool traced(const std::string& line) const {
    return output.find(line + "\n") != std::string::npos;
  }
};

/// The trace log of the runs whose output goes to `folder`.
inline std::filesystem::path traceLogOf(const std::filesystem::path& folder) {
  return folder / "trace.log";
}

/// A started `setup`: its process and the pipe of its standard input.
/// Waits for the process `pid` to end: its wait status, or nothing when it
/// was still running after `ceiling` of real time and was killed.
inline std::optional<int> waitWithCeiling(pid_t pid, std::chrono::milliseconds ceiling) {
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + ceiling;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

struct StartedSetup {
  pid_t pid = -1;
  int input = -1;
  int spawnError = 0;  // why it could not be started (an errno value)
  std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
};

/// The environment's display for the programs the tests start: "/terminal"
/// keeps them on the terminal while one is there (under xvfb-run).
inline void passDisplay(std::vector<std::string>& variables) {
  for (const char* name : {"DISPLAY", "XAUTHORITY"})
    if (const char* value = std::getenv(name)) variables.push_back(std::string(name) + "=" + value);
}

/// Starts `program` in the machine root `root`, standard input a pipe the
/// caller holds, standard output and error to the file out.txt of
/// `folder`, tracing into traceLogOf(folder). `environment` adds NAME=VALUE
/// entries to the program's environment. A run that is not silent answers
/// on the terminal ("/terminal") even where a display is, unless
/// `onTerminal` is false (then it draws its windows on the display of
/// DISPLAY).
inline StartedSetup startSetupProgram(const std::string& program, std::vector<std::string> args,
                                      const std::filesystem::path& root,
                                      const std::filesystem::path& folder,
                                      const std::vector<std::string>& environment = {},
                                      bool onTerminal = true) {
  std::filesystem::path log = folder / "out.txt";
  std::filesystem::remove(traceLogOf(folder));
  // A silent run draws nothing anyway: its command line stays as given.
  const bool silent = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
    return arg == "/s" || arg == "-s" || arg == "/S" || arg == "/qn" || arg == "-qn";
  });
  if (onTerminal && !silent) args.insert(args.begin(), "/terminal");
  args.push_back("/l=" + traceLogOf(folder).string());
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = {"KEVARUN_MACHINE_ROOT=" + root.string(),
                                        "PATH=/usr/bin:/bin"};
  passDisplay(variables);
  // The sanitizer builds' settings (the libraries' leaks suppressed) and the
  // test build's failing write reach the program as they reach the test.
  for (const char* name :
       {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "SETUP_FAIL_WRITE"})
    if (const char* value = std::getenv(name)) variables.push_back(std::string(name) + "=" + value);
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  StartedSetup started;
  // A program copied just before (a cached setup in a machine root) is
  // "busy" while a process another thread started meanwhile has not yet
  // reached its exec: it holds a copy of the descriptor that wrote it, close
  // on exec or not. That lasts a moment.
  int rc = ETXTBSY;
  for (int attempt = 0; rc == ETXTBSY && attempt < 100; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rc = posix_spawn(&started.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  started.input = input[1];
  if (rc != 0) {
    started.pid = -1;
    started.spawnError = rc;
  }
  return started;
}

/// Ends the input (the end of the terminal: a box gets its default) and
/// waits for the run, killed after 20 s of real time. The output is
/// followed by the trace log.
inline SetupRun finishSetupProgram(StartedSetup started, const std::filesystem::path& folder) {
  ::close(started.input);
  SetupRun result;
  if (started.pid < 0) {
    result.output = "setup_e2e: the program could not be started: " +
                    std::string(std::strerror(started.spawnError)) + "\n";
    return result;
  }
  std::optional<int> status = waitWithCeiling(started.pid, std::chrono::seconds(20));
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started.startedAt).count();
  if (!status) {
    result.hung = true;
    result.signal = SIGKILL;
    return result;
  }
  if (WIFEXITED(*status)) result.status = WEXITSTATUS(*status);
  if (WIFSIGNALED(*status)) result.signal = WTERMSIG(*status);
  result.output =
      scriptbuild::readHostFile((folder / "out.txt").string()) + readTraceLog(traceLogOf(folder));
  return result;
}

/// Runs `program` to its end with an empty standard input.
inline SetupRun runSetupProgram(const std::string& program, std::vector<std::string> args,
                                const std::filesystem::path& root,
                                const std::filesystem::path& folder,
                                const std::vector<std::string>& environment = {}) {
  return finishSetupProgram(startSetupProgram(program, std::move(args), root, folder, environment),
                            folder);
}

/// A run answered on its standard input: its status, what it wrote and its
/// trace log apart.
struct AnsweredRun {
  int status = -1;  // -1: killed or did not end in time
  std::string output;
  std::string trace;
};

/// Runs `program` without arguments, `input` on its standard input, to its
/// end.
inline AnsweredRun runWithInput(const std::string& program, const std::string& input,
                                const std::filesystem::path& root,
                                const std::filesystem::path& folder) {
  StartedSetup started = startSetupProgram(program, {}, root, folder);
  const bool written = started.pid >= 0 && ::write(started.input, input.data(), input.size()) ==
                                               static_cast<ssize_t>(input.size());
  AnsweredRun result;
  result.status = finishSetupProgram(started, folder).status;
  result.output = scriptbuild::readHostFile((folder / "out.txt").string());
  if (!written) result.output.insert(0, "(the standard input was not written)\n");
  result.trace = readTraceLog(traceLogOf(folder));
  return result;
}

}  // namespace setup_e2e
