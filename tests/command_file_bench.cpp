// What the bridge's main job costs, measured on one instance in-process (the
// rig of bridge_e2e_support.h: real clock, FreqTimer 500, the simulator as
// its own process on loopback TCP, the trace file on as shipped):
//
//   throughput  FILES command files of SALES sale lines and a payment each,
//               dropped into the input folder at once; the time from the
//               drop to the last published answer gives command lines per
//               second (and files per second). Every answer must be OK.
//   idle        the bridge polling its empty input folder for IDLE seconds:
//               the CPU time of the loop's thread (RUSAGE_THREAD) and of the
//               whole process (RUSAGE_SELF), as % of one core.
//
// Run by hand (not a test):
//   build-release/tests/command_file_bench [FILES [SALES [IDLE_SECONDS]]]
// Defaults: 50 files, 20 sales, 60 s.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "tests/bridge_e2e_support.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

/// User + system CPU seconds of `who`.
double cpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string fileName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "B%03d", n);
  return name;
}

int answered(e2e::BridgeRig& rig) {
  int count = 0;
  for (const std::string& name : rig.filesIn("drive_c/KR/KR_OUT")) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".out") == 0) ++count;
  }
  return count;
}

int run(int files, int sales, int idleSeconds) {
  e2e::BridgeRigOptions options;
  options.verboseSimulator = false;
  e2e::BridgeRig rig(options);
  rig.start();

  // ---- Throughput ----
  const int lines = files * (sales + 1);
  const Clock::time_point dropped = Clock::now();
  for (int n = 1; n <= files; ++n) {
    rig.dropCommandFile(fileName(n) + ".txt", e2e::receiptFile(fileName(n), sales));
  }
  const int ceilingMs = 60000 + files * (sales + 1) * 1000;
  if (!rig.runUntil(
          [&] { return answered(rig) == files && rig.filesIn("drive_c/KR/KR_IN").empty(); },
          ceilingMs)) {
    std::fprintf(stderr, "only %d of %d files answered\n", answered(rig), files);
    return 1;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - dropped).count();
  int ok = 0;
  for (int n = 1; n <= files; ++n) {
    const std::string reply = rig.read("drive_c/KR/KR_OUT/" + fileName(n) + ".out");
    if (reply.find("\r\nESITO : OK.\r\n") != std::string::npos) ++ok;
  }
  std::printf("throughput: %d files x %d command lines (%d sales + payment), dropped at once\n",
              files, sales + 1, sales);
  std::printf("  drop to last answer   %.2f s\n", elapsed);
  std::printf("  command lines/s       %.1f\n", lines / elapsed);
  std::printf("  files/s               %.2f  (%.0f ms per file)\n", files / elapsed,
              elapsed * 1000.0 / files);
  // The run's own blocking pauses, which no speed of the link shortens: 200
  // ms before each batch (one per 50 files), and per file 150 ms after the
  // closing status request, 100 ms after publishing and 200 ms after the run.
  const double pauses = 0.2 * ((files + 49) / 50) + files * (0.15 + 0.1 + 0.2);
  std::printf("  of which fixed pauses %.2f s; outside them %.1f command lines/s\n", pauses,
              lines / (elapsed - pauses));
  std::printf("  answers OK            %d of %d\n", ok, files);
  if (ok != files) return 1;

  // ---- Idle polling ----
  // One more poll period first, so that the batch's tick is over.
  rig.runFor(1000);
  const double threadBefore = cpuSeconds(RUSAGE_THREAD);
  const double processBefore = cpuSeconds(RUSAGE_SELF);
  const Clock::time_point idleStart = Clock::now();
  rig.runFor(idleSeconds * 1000);
  const double wall = std::chrono::duration<double>(Clock::now() - idleStart).count();
  const double thread = cpuSeconds(RUSAGE_THREAD) - threadBefore;
  const double process = cpuSeconds(RUSAGE_SELF) - processBefore;
  std::printf("idle: empty input folder polled every 500 ms for %.1f s\n", wall);
  std::printf("  loop thread CPU       %.3f s = %.3f %% of one core\n", thread,
              100.0 * thread / wall);
  std::printf("  process CPU           %.3f s = %.3f %% of one core\n", process,
              100.0 * process / wall);
  if (!rig.bridge().state.StatoECR.Collegamento) {
    std::fprintf(stderr, "the register was no longer connected at the end\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 50;
  const int sales = argc > 2 ? std::atoi(argv[2]) : 20;
  const int idleSeconds = argc > 3 ? std::atoi(argv[3]) : 60;
  if (files < 1 || files > 1000 || sales < 1 || sales > 900 || idleSeconds < 1) {
    std::fprintf(stderr,
                 "usage: command_file_bench [FILES 1..1000 [SALES 1..900 [IDLE_SECONDS]]]\n");
    return 2;
  }
  try {
    return run(files, sales, idleSeconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "command_file_bench: %s\n", e.what());
    return 1;
  }
}
