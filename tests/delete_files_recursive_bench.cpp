// How fast the built `setup` clears a large folder tree ("Delete Files
// Recursive" of every file, *.*), beside `rm -r` on the same tree. Built
// with the rest, run by hand, never by CTest:
//
//   delete_files_recursive_bench [FILES [ROUNDS]]      (default 50000 files, 3 rounds)
//
// It makes the tree in its own temporary machine root (folders of 1,000
// files each), then, round after round, clears it with a setup whose script
// is that one statement, makes it again and removes it with `rm -r`, and
// runs a setup whose script does nothing (the start and end of a run, which
// the delete's time holds too). It prints each time, the medians, and the
// delete's time (less the empty run's) over `rm -r`'s: 1.0 means as fast.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/setup_program_util.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kFilesPerFolder = 1000;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void makeTree(const fs::path& tree, int files) {
  for (int made = 0, folder = 0; made < files; ++folder) {
    fs::path f = tree / ("dir" + std::to_string(folder));
    fs::create_directories(f);
    for (int i = 0; i < kFilesPerFolder && made < files; ++i, ++made)
      std::ofstream(f / ("file" + std::to_string(i) + ".dat")) << "x";
  }
}

/// The seconds a silent run of `program` takes; negative when it failed.
double timeSetup(const fs::path& program, const fs::path& root, const fs::path& folder) {
  auto start = Clock::now();
  setup_e2e::StartedSetup run = setup_e2e::startSetupProgram(program.string(), {"/s"}, root, folder);
  if (run.pid < 0) return -1;
  ::close(run.input);
  int status = 0;
  if (::waitpid(run.pid, &status, 0) != run.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return seconds(Clock::now() - start);
}

/// The seconds `rm -r DIR` takes; negative when it failed.
double timeRemove(const fs::path& dir) {
  std::string program = "rm", flag = "-r", path = dir.string();
  char* argv[] = {program.data(), flag.data(), path.data(), nullptr};
  auto start = Clock::now();
  pid_t pid = 0;
  int status = 0;
  if (posix_spawnp(&pid, "rm", nullptr, nullptr, argv, environ) != 0 ||
      ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  int files = argc > 1 ? std::atoi(argv[1]) : 50000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  char tmpl[] = "/tmp/delete_files_recursive_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  fs::path dir = tmpl;
  fs::path root = dir / "root";
  fs::path tree = root / "drive_c" / "Tree";
  fs::create_directories(dir / "delete");
  fs::create_directories(dir / "empty");
  setup_e2e::writeDescribedSetup(dir / "delete" / "setup",
                                 "statement Delete Files Recursive\n  param C:\\Tree\\*.*\n");
  setup_e2e::writeDescribedSetup(dir / "empty" / "setup",
                                 "statement Set Variable\n  param DONE\n  param TRUE\n");

  std::vector<double> ours, empty, rm;
  int failed = 0;
  for (int round = 0; round < rounds && !failed; ++round) {
    makeTree(tree, files);
    ours.push_back(timeSetup(dir / "delete" / "setup", root, dir / "delete"));
    bool cleared = fs::exists(tree) && fs::is_empty(tree);
    empty.push_back(timeSetup(dir / "empty" / "setup", root, dir / "empty"));
    fs::remove_all(tree);
    makeTree(tree, files);
    rm.push_back(timeRemove(tree));
    if (ours.back() < 0 || empty.back() < 0 || rm.back() < 0 || !cleared) failed = 1;
    std::printf("round %d: Delete Files Recursive %.3f s (an empty run %.3f s), rm -r %.3f s%s\n",
                round + 1, ours.back(), empty.back(), rm.back(),
                cleared ? "" : " - the tree was not cleared");
  }
  if (!failed) {
    double net = median(ours) - median(empty);
    std::printf(
        "median: Delete Files Recursive %.3f s, less an empty run %.3f s, rm -r %.3f s: "
        "ratio %.2f (%.2f with the run's start and end)\n",
        median(ours), net, median(rm), net / median(rm), median(ours) / median(rm));
  }
  fs::remove_all(dir);
  return failed ? 2 : 0;
}
