// How fast the built `setup` installs and removes many small files on the
// native engine, beside `cp -a` and `rm -r` of the same tree. Built with the
// rest, run by hand, never by CTest:
//
//   native_install_bench [FILES [ROUNDS [PER_FOLDER]]]
//                      (default 10000 files, 3 rounds, 1000 files a folder)
//
// It makes the files (folders of PER_FOLDER files of about 16 bytes) in the data
// folder of a setup whose script installs them all with one "Install Files"
// on the native engine and registers the product ("Apply Changes"). Each
// round, in a fresh machine root: a silent install, the removal by the
// cached setup (REMOVE=TRUE, the uninstall entry's command: the undo log
// replayed), a run of a setup whose script does nothing (the start and end
// that both runs hold), then `cp -a` of the data folder into the root and
// `rm -r` of the copy. It prints each time, the medians, and the ratios
// (setup's time, less the empty run's, over the tool's): 1.0 means as fast.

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

double benchSeconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double benchMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

/// Makes the files below `data` and gives the script's header lines of
/// the one block that installs them all, each into its own subfolder.
std::string makeFiles(const fs::path& data, int files, int perFolder) {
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

/// The seconds a silent run of `program` takes; negative when it failed or
/// ended with another exit code than `expected`.
double timeSetup(const fs::path& program, std::vector<std::string> args, const fs::path& root,
                 const fs::path& folder, int expected) {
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
  return benchSeconds(Clock::now() - start);
}

/// The seconds a tool's run takes; negative when it failed.
double timeTool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid = 0;
  int status = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
      ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return benchSeconds(Clock::now() - start);
}

std::size_t filesBelow(const fs::path& folder) {
  if (!fs::exists(folder)) return 0;
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  int perFolder = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1000;
  char tmpl[] = "/tmp/native_install_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  fs::path dir = tmpl;
  fs::path data = dir / "media" / "data" / "OFFLINE" / "1";
  std::string headers = makeFiles(data, files, perFolder);
  setup_e2e::writeDescribedSetup(
      dir / "media" / "setup",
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
  fs::create_directories(dir / "empty");
  setup_e2e::writeDescribedSetup(dir / "empty" / "setup",
                                 "statement Set Variable\nparam DONE\nparam TRUE\n");
  const fs::path cached = fs::path("drive_c") / "ProgramData" / setup_e2e::kRevisionCode / "setup";

  std::vector<double> install, removal, empty, copy, remove;
  int failed = 0;
  for (int round = 0; round < rounds && !failed; ++round) {
    fs::path root = dir / ("root" + std::to_string(round));
    fs::create_directories(root);
    std::ofstream(root / "osfacts.ini") << "UserName=Tester\r\n";
    install.push_back(timeSetup(dir / "media" / "setup", {}, root, dir / "install", 40));
    std::size_t installed = filesBelow(root / "drive_c" / "Bench");
    removal.push_back(
        timeSetup(root / cached, {"REMOVE=TRUE", "MODIFY=FALSE"}, root, dir / "removal", 40));
    bool removed = !fs::exists(root / "drive_c" / "Bench");
    empty.push_back(timeSetup(dir / "empty" / "setup", {}, root, dir / "empty", 0));
    copy.push_back(timeTool({"cp", "-a", data.string(), (root / "drive_c" / "Copy").string()}));
    remove.push_back(timeTool({"rm", "-r", (root / "drive_c" / "Copy").string()}));
    fs::remove_all(root);
    for (double t : {install.back(), removal.back(), empty.back(), copy.back(), remove.back()})
      if (t < 0) failed = 1;
    if (installed != static_cast<std::size_t>(files) || !removed) failed = 1;
    std::printf(
        "round %d: install %.3f s (%zu files), removal %.3f s%s, an empty run %.3f s; "
        "cp -a %.3f s, rm -r %.3f s\n",
        round + 1, install.back(), installed, removal.back(), removed ? "" : " (files left)",
        empty.back(), copy.back(), remove.back());
  }
  if (!failed) {
    double base = benchMedian(empty);
    double in = benchMedian(install), out = benchMedian(removal);
    double cp = benchMedian(copy), rm = benchMedian(remove);
    std::printf(
        "median: install %.3f s (less an empty run %.3f s), cp -a %.3f s: ratio %.1f (%.1f whole)\n"
        "        removal %.3f s (less an empty run %.3f s), rm -r %.3f s: ratio %.1f (%.1f "
        "whole)\n",
        in, in - base, cp, (in - base) / cp, in / cp, out, out - base, rm, (out - base) / rm,
        out / rm);
  }
  fs::remove_all(dir);
  return failed ? 2 : 0;
}
