#pragma once
// What the native engine's benchmarks share: a setup whose script installs
// many small files with one "Install Files" on the native engine (and
// removes them when started with REMOVE=TRUE), a setup whose script does
// nothing, and the timing of a silent run or a tool's. Run by hand, never by
// CTest.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/setup_program_util.h"

extern char** environ;

namespace native_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

/// Makes `files` files of about 16 bytes below `data`, in folders of
/// `perFolder`, and gives the script's header lines of the one block that
/// installs them all, each into its own subfolder.
inline std::string makeFiles(const fs::path& data, int files, int perFolder) {
  std::string lines = "line 27 00000001\nline 27 NEWHEADER\n";
  for (int made = 0, folder = 0; made < files; ++folder) {
    std::string name = "dir" + std::to_string(folder);
    fs::create_directories(data / name);
    for (int i = 0; i < perFolder && made < files; ++i, ++made) {
      std::string file = "file" + std::to_string(i) + ".dat";
      std::ofstream(data / name / file) << "small file " << made << "\n";
      lines += "line 27 OFFLINE\\1\\" + name + "\\" + file + "\nline 27 " + name + "\n";
    }
  }
  return lines;
}

/// The setups of one benchmark below a folder of their own.
struct BenchSetups {
  fs::path install;  // installs the files into C:\Bench; REMOVE=TRUE: nothing
  fs::path data;     // the files it installs
  fs::path empty;    // does nothing
  /// Where the install leaves its cached setup, relative to the machine root.
  fs::path cached = fs::path("drive_c") / "ProgramData" / setup_e2e::kRevisionCode / "setup";
};

/// Writes the setups below `dir` (the files in folders of `perFolder`).
inline BenchSetups writeSetups(const fs::path& dir, int files, int perFolder) {
  BenchSetups setups;
  setups.install = dir / "media" / "setup";
  setups.data = dir / "media" / "data" / "OFFLINE" / "1";
  setups.empty = dir / "empty" / "setup";
  std::string headers = makeFiles(setups.data, files, perFolder);
  setup_e2e::writeDescribedSetup(
      setups.install,
      "title Bench\nversion 1.0\n" + headers +
          "statement Set Variable\nparam NATIVE_ENGINE\nparam TRUE\n"
          "statement If\nparam REMOVE\nparam 0\nparam TRUE\nparam FALSE\n"
          "statement Apply Changes\nparam Progress\nparam RESULT\nparam FALSE\nparam TRUE\n"
          "statement Else\n"
          // All twelve parameters: required files, none shared or permanent.
          "statement Install Files\nparam\nparam\nparam C:\\Bench\nparam FALSE\nparam FALSE\n"
          "param FALSE\nparam TRUE\nparam\nparam FALSE\nparam FALSE\nparam FALSE\nparam FALSE\n"
          "media OFFLINE\\\nheader 00000001\n"
          "statement Apply Changes\nparam Progress\nparam RESULT\nparam TRUE\nparam FALSE\n"
          "statement End\n"
          "statement If\nparam RESULT\nparam 0\nparam COMPLETE\nparam FALSE\n"
          "statement Terminate with Exit Code\nparam 40\n"
          "statement End\n",
      "bench.kiv");
  fs::create_directories(setups.empty.parent_path());
  setup_e2e::writeDescribedSetup(setups.empty, "statement Set Variable\nparam DONE\nparam TRUE\n");
  return setups;
}

/// A fresh machine root at `root`.
inline void makeRoot(const fs::path& root) {
  fs::create_directories(root);
  std::ofstream(root / "osfacts.ini") << "UserName=Tester\r\n";
}

/// The seconds a silent run of `program` takes; negative when it failed or
/// ended with another exit code than `expected`.
inline double timeSetup(const fs::path& program, std::vector<std::string> args,
                        const fs::path& root, const fs::path& folder, int expected) {
  fs::create_directories(folder);
  args.insert(args.begin(), "/s");
  auto start = Clock::now();
  setup_e2e::StartedSetup run =
      setup_e2e::startSetupProgram(program.string(), std::move(args), root, folder);
  if (run.pid < 0) return -1;
  ::close(run.input);
  int status = 0;
  if (::waitpid(run.pid, &status, 0) != run.pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != expected)
    return -1;
  return seconds(Clock::now() - start);
}

/// The seconds a tool's run takes; negative when it failed.
inline double timeTool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid = 0;
  int status = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
      ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return seconds(Clock::now() - start);
}

inline std::size_t filesBelow(const fs::path& folder) {
  if (!fs::exists(folder)) return 0;
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) ++count;
  return count;
}

}  // namespace native_bench
