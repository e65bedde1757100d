// How fast setup lists a large folder tree ("Find All Files": FindAllFiles
// over the file system, every file and folder, recursive), beside `find` on
// the same tree in the same run. Built with the rest, run by hand, never by
// CTest:
//
//   find_all_files_bench [ENTRIES [ROUNDS [DEPTH]]]
//                      (default 100000 entries, 5 rounds, no deep chain)
//
// It makes the tree in its own temporary machine root (folders of 1,000
// entries each, two levels deep; with DEPTH, a chain of DEPTH folders one
// inside the other, each holding one file, and ENTRIES is not used), then,
// round after round and in turn, lists it with FindAllFiles, with `find DIR`
// and with `find DIR -printf ...` (which, like a Windows file search, reads
// each entry's size, time and mode; plain `find` reads the names only), their
// output to /dev/null. It prints each time, the median of each, and our time
// over each find's: 1.0 means as fast as that find, above 1 slower.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/machine_root.h"
#include "platform/winpath/host_file_system.h"
#include "setup/engines/jobs/find_all_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kEntriesPerFolder = 1000;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

/// ENTRIES files and folders below `tree`: top folders of subfolders of files.
void makeTree(const fs::path& tree, int entries) {
  int made = 0;
  for (int top = 0; made < entries; ++top) {
    fs::path t = tree / ("dir" + std::to_string(top));
    fs::create_directories(t);
    ++made;
    for (int sub = 0; sub < kEntriesPerFolder && made < entries; ++sub) {
      fs::path s = t / ("sub" + std::to_string(sub));
      fs::create_directory(s);
      ++made;
      for (int f = 0; f < kEntriesPerFolder - 1 && made < entries; ++f, ++made)
        std::ofstream(s / ("file" + std::to_string(f) + ".txt")) << "x";
    }
  }
}

/// A chain of `depth` folders below `tree`, each holding one file: made
/// level by level from the open folder above, as its paths outgrow what one
/// system call takes. Gives the entries made.
int makeChain(const fs::path& tree, int depth) {
  fs::create_directories(tree);
  int at = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY);
  int made = 0;
  for (int level = 0; level < depth && at >= 0; ++level) {
    int file = ::openat(at, "f.txt", O_WRONLY | O_CREAT, 0644);
    if (file >= 0) ::close(file);
    if (::mkdirat(at, "d", 0755) != 0) break;
    int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY);
    ::close(at);
    at = next;
    made += 2;
  }
  if (at >= 0) ::close(at);
  return made;
}

/// `find DIR [-printf FORMAT]` with its output thrown away; false when it
/// did not run.
bool runFind(const std::string& dir, bool withData) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = "find", printf = "-printf", format = "%s %T@ %m %p\\n";
  std::vector<char*> argv = {program.data(), const_cast<char*>(dir.c_str())};
  if (withData) argv.insert(argv.end(), {printf.data(), format.data()});
  argv.push_back(nullptr);
  pid_t pid = 0;
  int failed = posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return failed == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

/// `rm -rf DIR`: a deep chain is beyond what std::filesystem can remove.
void runRemove(const std::string& dir) {
  std::string program = "rm", flags = "-rf";
  std::vector<char*> argv = {program.data(), flags.data(), const_cast<char*>(dir.c_str()), nullptr};
  pid_t pid = 0;
  int status = 0;
  if (posix_spawnp(&pid, "rm", nullptr, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  int depth = argc > 3 ? std::atoi(argv[3]) : 0;
  char tmpl[] = "/tmp/find_all_files_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string root = tmpl;
  platform::machine::ScopedMachineRoot scope(root);
  fs::path tree = fs::path(root) / "drive_c" / "Tree";
  if (depth > 0) {
    std::printf("making a chain of %d folders...\n", depth);
    entries = makeChain(tree, depth);
  } else {
    std::printf("making %d entries...\n", entries);
    makeTree(tree, entries);
  }

  platform::winpath::HostFileSystem files(root);
  setup::FileSystemLister lister(files);
  std::vector<double> ours, names, data;
  std::size_t found = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    found = setup::FindAllFiles(lister, "C:\\Tree\\*.*", true, true, nullptr).paths.size();
    ours.push_back(seconds(Clock::now() - start));
    for (bool withData : {false, true}) {
      start = Clock::now();
      if (!runFind(tree.string(), withData)) {
        std::printf("find did not run\n");
        return 1;
      }
      (withData ? data : names).push_back(seconds(Clock::now() - start));
    }
    std::printf("round %d: FindAllFiles %.3f s (%zu entries), find %.3f s, find -printf %.3f s\n",
                round + 1, ours.back(), found, names.back(), data.back());
  }
  std::printf(
      "median: FindAllFiles %.3f s, find %.3f s (ratio %.2f), find -printf %.3f s (ratio %.2f)\n",
      median(ours), median(names), median(ours) / median(names), median(data),
      median(ours) / median(data));
  runRemove(root);
  return found == static_cast<std::size_t>(entries) ? 0 : 2;
}
