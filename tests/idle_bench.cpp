// What the built `kevarun` costs while it waits, measured from outside as a
// shop's machine sees it: one instance headless (no DISPLAY, --headless),
// connected to the simulator process on loopback, polling its empty input
// folder with the example settings (FreqTimer 500, the trace on).
//
//   CPU       the time the process spent on a CPU (all its threads, from
//             /proc/PID/task/*/schedstat, in nanoseconds) in each minute,
//             as % of one core, and beside it the user and system time that
//             ps and top show (clock ticks of 10 ms); the first minute
//             starts once the register is connected and the start-up is
//             over.
//   memory    its resident set (VmRSS), split into file-backed and
//             anonymous, and every file it has mapped besides itself (the
//             shared libraries).
//
// Run by hand (not a test), on an optimised build, pinned:
//   taskset -c 2,3 build-release/tests/idle_bench [MINUTES [KEVARUN]]
// Defaults: 5 minutes, the kevarun of this build. Another build's kevarun
// may be given, to compare two builds on the same machine (the simulator
// stays this build's).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "tests/host_files.h"
#include "tests/kevarun_process.h"
#include "tests/sim_process.h"

namespace {

namespace fs = std::filesystem;

/// Nanoseconds the threads of `pid` have spent on a CPU.
std::uint64_t cpuNanoseconds(pid_t pid) {
  std::uint64_t total = 0;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const fs::directory_entry& task : fs::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "schedstat");
    std::uint64_t onCpu = 0;
    if (in >> onCpu) total += onCpu;
  }
  return total;
}

/// Seconds of user and system time of `pid` as the kernel's clock ticks
/// count them (/proc/PID/stat: what ps and top show), to 10 ms.
double tickSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name, which may hold blanks, in brackets.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

/// The value of `key` ("VmRSS") in /proc/PID/status, in kB.
long statusKilobytes(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

/// The files mapped by `pid`, but its own program file.
std::set<std::string> mappedFiles(pid_t pid) {
  std::error_code ec;
  const std::string self = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  std::set<std::string> files;
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (path != self) files.insert(path);
  }
  return files;
}

int run(int minutes, const std::string& kevarun) {
  std::string work = (fs::temp_directory_path() / "idle_bench_XXXXXX").string();
  if (::mkdtemp(work.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const fs::path program = fs::path(work) / "machine/drive_c/KR";
  e2e::installProgramFolder(program);

  platform::loop::RealClock clock;
  platform::loop::EventLoop loop(clock);
  int code = 0;
  {
    e2e::SimProcess sim(loop, {"--tcp", "0"});
    e2e::writeHostFile(program / "ConfigKR.ini",
                       e2e::exampleSettings({{"LanPort", std::to_string(sim.tcpPort())}}));
    ::unsetenv("DISPLAY");
    e2e::KevarunProcess bridge(
        e2e::KevarunLaunch{.executable = kevarun,
                           .machineRoot = (fs::path(work) / "machine").string(),
                           .programFolder = "C:\\KR",
                           .argument = "1",
                           .options = {"--headless"},
                           .log = fs::path(work) / "kevarun.log"});
    const auto connected = [&] {
      return e2e::readHostFile(program / "Trace.txt").find("Connessione con ECR stabilita") !=
             std::string::npos;
    };
    if (!e2e::waitFor(loop, 60000, connected, 100)) {
      std::fprintf(stderr, "the bridge did not connect:\n%s\n",
                   e2e::readHostFile(fs::path(work) / "kevarun.log").c_str());
      code = 1;
    } else {
      // The start-up's last steps (the first polls, the status refresh).
      std::this_thread::sleep_for(std::chrono::seconds(5));
      std::printf("idle: kevarun --headless, connected, empty input folder polled every 500 ms\n");
      double worst = 0;
      for (int m = 1; m <= minutes; ++m) {
        const std::uint64_t before = cpuNanoseconds(bridge.pid());
        const double ticksBefore = tickSeconds(bridge.pid());
        const auto start = std::chrono::steady_clock::now();
        // The simulator's output is read by this loop; nothing else runs.
        e2e::waitFor(loop, 60000, [] { return false; });
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = static_cast<double>(cpuNanoseconds(bridge.pid()) - before) / 1e9;
        const double ticks = tickSeconds(bridge.pid()) - ticksBefore;
        const double share = 100.0 * cpu / wall;
        worst = std::max(worst, share);
        std::printf(
            "  minute %d              %.4f s = %.4f %% of one core (ticks: %.2f s = %.3f %%)\n", m,
            cpu, share, ticks, 100.0 * ticks / wall);
        std::fflush(stdout);
      }
      std::printf("  worst minute          %.4f %% of one core\n", worst);
      const pid_t pid = bridge.pid();
      std::printf("memory: VmRSS %ld kB (file %ld kB, anonymous %ld kB)\n",
                  statusKilobytes(pid, "VmRSS"), statusKilobytes(pid, "RssFile"),
                  statusKilobytes(pid, "RssAnon"));
      std::printf("mapped files besides the program:\n");
      for (const std::string& file : mappedFiles(pid)) std::printf("  %s\n", file.c_str());
    }
    bridge.signal(SIGTERM);
    e2e::waitFor(
        loop, 15000, [&] { return bridge.exitCode().has_value(); }, 50);
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string kevarun = argc > 2 ? argv[2] : e2e::kevarunPath();
  if (minutes < 1 || argc > 3) {
    std::fprintf(stderr, "usage: idle_bench [MINUTES [KEVARUN]]\n");
    return 2;
  }
  try {
    return run(minutes, kevarun);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "idle_bench: %s\n", e.what());
    return 1;
  }
}
