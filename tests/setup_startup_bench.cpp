// How fast a silent run of the sample script (examples/setup, README
// "Running a setup") starts and ends, how much memory it takes and how many
// libraries it maps. Built with the rest, run by hand, never by CTest:
//
//   setup_startup_bench [ROUNDS [SETUP]]      (default 20 rounds, the built setup)
//
// It builds the sample setup as the README does (the program with the
// script, kiv.lib and the setup archive beside it) in a temporary folder
// (from the program SETUP when given: an earlier build, to compare, with
// the kiv.lib beside it when there is one),
// runs it silently (/s MODE=2, a trace log) once in a fresh machine root
// and ROUNDS times in that root again, and prints each run's wall time and
// CPU time (user and system) and their medians. One more run, stopped at its end, gives the peak
// resident memory (VmHWM) and counts and names the libraries mapped then (the program's own and
// those loaded later, the loader and the code page converters included).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/setup_program_util.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// The sample ends asking for a restart: 3010, of which the kernel keeps
/// the low byte.
constexpr int kSampleStatus = 3010 & 0xFF;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

/// The command line and environment of a silent run of `program` in
/// `root`.
struct Command {
  std::vector<std::string> args, variables;
  std::vector<char*> argv, envp;

  Command(const fs::path& program, const fs::path& root)
      : args{program.string(), "/s", "MODE=2", "/l=C:\\setup.log"},
        variables{"KEVARUN_MACHINE_ROOT=" + root.string(), "PATH=/usr/bin:/bin"} {
    // A silent run maps no window library, display or not.
    setup_e2e::passDisplay(variables);
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
  }
};

/// The times of one run, in milliseconds.
struct Times {
  double wall = -1;  // negative: the run failed
  double cpu = 0;    // user and system
};

/// The times of one silent run of `program` in `root`.
Times timeSample(const fs::path& program, const fs::path& root) {
  Command command(program, root);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  auto start = Clock::now();
  int rc = posix_spawn(&pid, command.argv[0], &actions, nullptr, command.argv.data(),
                       command.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (rc != 0 || ::wait4(pid, &status, 0, &usage) != pid) return {};
  auto end = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != kSampleStatus) return {};
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return {std::chrono::duration<double, std::milli>(end - start).count(),
          ms(usage.ru_utime) + ms(usage.ru_stime)};
}

/// What a run holds at its end: its peak resident memory and the files of
/// the code it maps (the libraries, the loader and the code page
/// converters), besides the program itself.
struct AtExit {
  long peakKilobytes = -1;  // negative: the run failed
  std::set<std::string> libraries;
};

/// Reads the peak (VmHWM) and the mapped code of `pid`, stopped at its exit.
void readAtExit(pid_t pid, const fs::path& program, AtExit& out) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) out.peakKilobytes = std::atol(line.c_str() + 6);
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode >> path;
    if (perms.find('x') == std::string::npos || path.empty() || path[0] != '/') continue;
    if (fs::path(path) == program) continue;
    out.libraries.insert(fs::path(path).filename().string());
  }
}

/// One silent run, stopped at its end (ptrace's exit event) to read what
/// it holds: the kernel's count of a child's peak would also hold the
/// memory of the process that started it.
AtExit viewAtExit(const fs::path& program, const fs::path& root) {
  Command command(program, root);
  AtExit view;
  pid_t pid = ::fork();
  if (pid < 0) return view;
  if (pid == 0) {
    int quiet = ::open("/dev/null", O_RDWR);
    ::dup2(quiet, 0);
    ::dup2(quiet, 1);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::execve(command.argv[0], command.argv.data(), command.envp.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return view;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
  AtExit seen;
  int signal = 0;
  for (;;) {
    ::ptrace(PTRACE_CONT, pid, nullptr, signal);
    if (::waitpid(pid, &status, 0) != pid) return view;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    signal = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
      readAtExit(pid, program, seen);
    else if (WSTOPSIG(status) != SIGTRAP && WSTOPSIG(status) != SIGSTOP)
      signal = WSTOPSIG(status);  // the run's own signal goes on to it
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSampleStatus) view = seen;
  return view;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  char tmpl[] = "/tmp/setup_startup_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  const fs::path program = dir / "sample" / "setup";
  fs::create_directories(program.parent_path());
  const std::string script = readText(SAMPLE_SCRIPT);
  const std::string built = argc > 2 ? argv[2] : SETUP_PATH;
  scriptbuild::writeSetupProgram(
      built, setup::writeScriptPayload(scriptbuild::parseDescription(script, "sample.kiv")),
      program.string());
  // An earlier build's program goes with its own archive library, which
  // maps what it maps, when one lies beside it.
  const fs::path builtLibrary = fs::path(built).parent_path() / "kiv.lib";
  if (argc > 2 && fs::exists(builtLibrary))
    fs::copy_file(builtLibrary, program.parent_path() / "kiv.lib",
                  fs::copy_options::overwrite_existing);
  else
    setup_e2e::putLibraryBeside(program);
  setup_e2e::putArchiveBeside(program, {kiv::testing::file("sample.setup-script", script)});

  const fs::path root = dir / "root";
  int failed = 0;
  const Times first = timeSample(program, root);
  if (first.wall < 0) failed = 1;
  std::printf("first run (a fresh machine root): %.1f ms (CPU %.1f ms)\n", first.wall, first.cpu);
  std::vector<double> times, cpu;
  for (int round = 0; round < rounds && !failed; ++round) {
    Times run = timeSample(program, root);
    if (run.wall < 0) failed = 1;
    times.push_back(run.wall);
    cpu.push_back(run.cpu);
    std::printf("run %d: %.1f ms (CPU %.1f ms)\n", round + 1, run.wall, run.cpu);
  }
  AtExit view;
  if (!failed) view = viewAtExit(program, root);
  if (failed || view.peakKilobytes < 0) {
    std::printf("a run failed (not the sample's status %d)\n", kSampleStatus);
    failed = 1;
  } else {
    std::printf("median of %d runs: %.1f ms (fastest %.1f ms), CPU %.1f ms\n", rounds,
                median(times), *std::min_element(times.begin(), times.end()), median(cpu));
    std::printf("peak resident memory: %ld kB\n", view.peakKilobytes);
    std::printf("libraries mapped: %zu\n", view.libraries.size());
    for (const std::string& name : view.libraries) std::printf("  %s\n", name.c_str());
  }
  fs::remove_all(dir);
  return failed ? 2 : 0;
}
