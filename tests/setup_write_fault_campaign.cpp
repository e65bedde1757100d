// Write-fault campaign of `setup`: the test build (setup_write_faults, whose
// N-th write below the machine root fails once with access denied when
// SETUP_FAIL_WRITE=N) installs a small product on the native engine with
// rollback: a folder, three required files, a registry value, an INI key
// and two shortcuts (start menu and desktop), all at "Apply Changes".
//
// The baseline is a fresh machine root after one run of a setup that only
// looks up the two shell folders the product uses (every Windows has them;
// the machine root makes them on the first lookup). Three passes: the
// changes queued until "Apply Changes" with NATIVE_ERROR left alone (a
// silent run ignores a failed native step), the same with "ABORT" (a failed
// native step cancels the install), and each change made at once with
// NATIVE_ERROR left alone. In each a clean install counts
// its writes; then, on a fresh copy of the baseline for every N, the install
// whose N-th write fails must either
//   - end in an error (the script's result ERROR or CANCEL, or the run's own
//     error exit) with the machine root byte-identical to the baseline:
//     rolled back; or
//   - complete (a write whose failure is ignored, or one retried another
//     way), and the removal run by its uninstall entry's UninstallString
//     must bring the machine root back to the baseline;
// and nothing else: no crash, no hang, no sanitizer report. The comparison
// is the file tree (names, kinds, modes, bytes) and a text dump of the
// registry. The cases run in parallel processes, one per usable core.
//
//   setup_write_fault_campaign [--jobs J] [--first F --sample S [--seed X]]
//                              [--only N,N,...] [--errors ignored|abort|at-once] [--keep]
//
// Without options every N from 1 to the count runs in every pass.
// --first/--sample bound a pass to N = 1..F plus S others drawn with seed X
// (default 55), listed. --keep keeps the work folder (kept anyway when the
// campaign fails). Prints every N with the write that failed and how the run
// ended, the count of writes and the time; exits 1 when any case failed.

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/winpath/host_file_system.h"
#include "tests/setup_machine_snapshot.h"
#include "tests/setup_program_util.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using machine_snapshot::MachineSnapshot;

constexpr const char* kTitle = "Kv Faults";

/// The script's exit codes: the result of "Apply Changes".
constexpr int kExitComplete = 40;
constexpr int kExitError = 41;
constexpr int kExitCancel = 42;
constexpr int kExitOther = 30;
/// The exit code of the baseline run.
constexpr int kExitBaseline = 5;

/// The product: installed at "Apply Changes" (delayed), removed by the
/// same setup with REMOVE=TRUE (its cached copy, as the uninstall entry
/// says). Errors are neither asked about nor ignored by the script: the
/// silent run's default applies. Every statement carries all its
/// parameters: one left out would read the next statement's.
const char* const kProductDescription = R"(title Kv Faults
version 1.0
company Shop Tools
line 27 00000001
line 27 NEWHEADER
line 27 OFFLINE\1\kv.exe
line 27
line 27 OFFLINE\1\kv.cfg
line 27
line 27 OFFLINE\1\bin\tool.sh
line 27 bin
statement Set Variable
param NATIVE_ENGINE
param TRUE
statement Set Variable
param DELAYUNTIL_APPLYCHANGES
param TRUE
statement Get Folder Location
param PROGRAMS
param 14
param FALSE
statement Get Folder Location
param DESKTOP
param 17
param FALSE
statement If
param REMOVE
param 0
param TRUE
param FALSE
statement Apply Changes
param Progress
param RESULT
param FALSE
param TRUE
statement Else
statement Create Folder
param C:\Kv\logs
statement Install Files
param
param
param C:\Kv
param FALSE
param FALSE
param FALSE
param TRUE
param
param FALSE
param FALSE
param FALSE
param FALSE
media OFFLINE\
header 00000001
statement Write Registry
param 0
param 2
param SOFTWARE\Shop Tools\Kv
param Version
param 1.0
param TRUE
param FALSE
statement Edit INI File
param C:\Kv
param kv.ini
param 0
param Main
param Port
param 9100
statement Create Shortcut
param C:\Kv\kv.exe
param Kv
param $PROGRAMS$Kv
param The bridge
param
param C:\Kv
param C:\Kv\kv.exe
param 1
param 0
statement Create Shortcut
param C:\Kv\kv.exe
param Kv
param $DESKTOP$
param The bridge
param
param C:\Kv
param C:\Kv\kv.exe
param 1
param 0
statement Apply Changes
param Progress
param RESULT
param TRUE
param FALSE
statement End
statement If
param RESULT
param 0
param COMPLETE
param FALSE
statement Terminate with Exit Code
param 40
statement End
statement If
param RESULT
param 0
param ERROR
param FALSE
statement Terminate with Exit Code
param 41
statement End
statement If
param RESULT
param 0
param CANCEL
param FALSE
statement Terminate with Exit Code
param 42
statement End
statement Terminate with Exit Code
param 30
)";

/// The passes: how the native engine meets a failed write.
enum class Pass {
  Ignored,  // queued until Apply Changes; NATIVE_ERROR left alone
  Abort,    // queued; NATIVE_ERROR "ABORT": a failed action cancels and rolls back
  AtOnce,   // each change made as its statement runs; NATIVE_ERROR left alone
};
const char* passName(Pass pass) {
  return pass == Pass::Abort ? "abort" : pass == Pass::AtOnce ? "at-once" : "ignored";
}

/// The product's description for a pass.
std::string productDescription(Pass pass) {
  std::string text = kProductDescription;
  const std::string engine = "param NATIVE_ENGINE\nparam TRUE\n";
  if (pass == Pass::Abort)
    text.insert(text.find(engine) + engine.size(),
                "statement Set Variable\nparam NATIVE_ERROR\nparam ABORT\n");
  if (pass == Pass::AtOnce) {
    const std::string delayed =
        "statement Set Variable\nparam DELAYUNTIL_APPLYCHANGES\nparam TRUE\n";
    text.erase(text.find(delayed), delayed.size());
  }
  return text;
}

/// The baseline's setup: the shell folder lookups of the product, nothing else.
const char* const kBaselineDescription = R"(statement Get Folder Location
param PROGRAMS
param 14
param FALSE
statement Get Folder Location
param DESKTOP
param 17
param FALSE
statement Terminate with Exit Code
param 5
)";

struct Options {
  unsigned jobs = 0;  // 0: one per usable core
  std::uint64_t first = 0;
  std::size_t sample = 0;
  unsigned seed = 55;
  std::vector<std::uint64_t> only;
  bool keep = false;
  std::vector<Pass> passes = {Pass::Ignored, Pass::Abort, Pass::AtOnce};
};

std::optional<Options> parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto number = [&]() -> std::optional<std::uint64_t> {
      if (i + 1 >= argc) return std::nullopt;
      char* end = nullptr;
      std::uint64_t value = std::strtoull(argv[++i], &end, 10);
      if (!end || *end) return std::nullopt;
      return value;
    };
    std::optional<std::uint64_t> value;
    if (arg == "--keep") {
      o.keep = true;
      continue;
    }
    if (arg == "--errors" && i + 1 < argc) {
      std::string mode = argv[++i];
      if (mode == "ignored") {
        o.passes = {Pass::Ignored};
      } else if (mode == "abort") {
        o.passes = {Pass::Abort};
      } else if (mode == "at-once") {
        o.passes = {Pass::AtOnce};
      } else {
        return std::nullopt;
      }
      continue;
    }
    if (arg == "--only" && i + 1 < argc) {
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');)
        o.only.push_back(std::strtoull(item.c_str(), nullptr, 10));
      continue;
    }
    if (arg != "--jobs" && arg != "--first" && arg != "--sample" && arg != "--seed")
      return std::nullopt;
    if (!(value = number())) return std::nullopt;
    if (arg == "--jobs") o.jobs = static_cast<unsigned>(*value);
    if (arg == "--first") o.first = *value;
    if (arg == "--sample") o.sample = static_cast<std::size_t>(*value);
    if (arg == "--seed") o.seed = static_cast<unsigned>(*value);
  }
  return o;
}

/// The cores this process may run on (taskset included).
unsigned usableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

/// The count of writes the run reported ("setup: writes: COUNT").
std::optional<std::uint64_t> reportedWrites(const std::string& output) {
  const std::string marker = "setup: writes: ";
  std::size_t at = output.rfind(marker);
  if (at == std::string::npos) return std::nullopt;
  return std::strtoull(output.c_str() + at + marker.size(), nullptr, 10);
}

/// What the failing write was ("setup: failed write: WHAT"), or "".
std::string failedWrite(const std::string& output) {
  const std::string marker = "setup: failed write: ";
  std::size_t at = output.find(marker);
  if (at == std::string::npos) return {};
  at += marker.size();
  return output.substr(at, output.find('\n', at) - at);
}

/// A sanitizer's report in a run's output.
bool sanitizerReport(const std::string& output) {
  return output.find("Sanitizer") != std::string::npos ||
         output.find("runtime error:") != std::string::npos;
}

/// The lines of `output` that the program itself wrote ("setup: ..."),
/// at most `max` of the last ones, indented.
std::string programLines(const std::string& output, std::size_t max = 6) {
  std::vector<std::string> lines;
  std::stringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("setup: ", 0) == 0 || line.find("Sanitizer") != std::string::npos)
      lines.push_back(line);
  std::string out;
  for (std::size_t i = lines.size() > max ? lines.size() - max : 0; i < lines.size(); ++i)
    out += "      " + lines[i] + "\n";
  return out;
}

std::string indented(const std::string& text) {
  std::string out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out += "      " + line + "\n";
  return out;
}

/// How a run ended, in words.
std::string endingOf(int status) {
  switch (status) {
    case kExitComplete:
      return "COMPLETE";
    case kExitError:
      return "ERROR";
    case kExitCancel:
      return "CANCEL";
    case kExitOther:
      return "no result";
    case -1:
      return "killed or hung";
    default:
      return "exit " + std::to_string(status);
  }
}

/// An error ending of the run: the script's ERROR or CANCEL, or the
/// program's own error exits (a failed statement, a failed start-up).
bool errorEnding(int status) {
  return status == kExitError || status == kExitCancel || status == 11 || status == 12 ||
         status == 14 || status == 15 || status == 16 || status == 17;
}

/// The uninstall entry's command line of the product in the machine root
/// `root`, from either registry root and either view.
std::optional<std::string> uninstallString(const fs::path& root) {
  auto registry =
      reg::openRegistryFile(reg::registryFilePath(root.string()), reg::Bitness{true, true});
  const std::string key =
      std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kTitle;
  for (reg::HKEY top : {reg::HKEY_LOCAL_MACHINE, reg::HKEY_CURRENT_USER}) {
    for (reg::REGSAM view : {reg::KEY_WOW64_64KEY, reg::KEY_WOW64_32KEY}) {
      reg::HKEY opened = 0;
      if (registry->RegOpenKeyExA(top, key, 0, reg::KEY_READ | view, &opened) != reg::ERROR_SUCCESS)
        continue;
      std::vector<reg::BYTE> data(4096);
      reg::DWORD size = static_cast<reg::DWORD>(data.size());
      reg::DWORD type = 0;
      reg::LONG rc =
          registry->RegQueryValueExA(opened, "UninstallString", &type, data.data(), &size);
      registry->RegCloseKey(opened);
      if (rc != reg::ERROR_SUCCESS) continue;
      std::string text(data.begin(), data.begin() + size);
      while (!text.empty() && text.back() == '\0') text.pop_back();
      return text;
    }
  }
  return std::nullopt;
}

/// A command line split into its program (quotes taken off) and its
/// arguments (split at blanks).
std::pair<std::string, std::vector<std::string>> splitCommand(const std::string& command) {
  std::string program;
  std::size_t rest = 0;
  if (!command.empty() && command[0] == '"') {
    std::size_t close = command.find('"', 1);
    program = command.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    rest = close == std::string::npos ? command.size() : close + 1;
  } else {
    rest = std::min(command.find(' '), command.size());
    program = command.substr(0, rest);
  }
  std::vector<std::string> args;
  std::stringstream in(command.substr(rest));
  for (std::string arg; in >> arg;) args.push_back(arg);
  return {program, args};
}

void copyTree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

/// What one case showed.
struct CaseResult {
  std::uint64_t n = 0;
  bool completed = false;  // the install completed, its removal ran
  bool failed = false;
  std::string ending;
  std::string write;   // what the failing write was
  std::string detail;  // for a failed case
};

class Campaign {
 public:
  Campaign(Options options, fs::path work) : options_(std::move(options)), work_(std::move(work)) {}

  int run() {
    prepare();
    int code = 0;
    for (Pass pass : options_.passes) {
      auto start = std::chrono::steady_clock::now();
      pass_ = pass;
      setup_e2e::writeDescribedSetup(media(), productDescription(pass), "faults.kiv");
      std::optional<std::uint64_t> count = cleanInstall();
      if (!count) return 1;
      std::vector<std::uint64_t> cases = chooseCases(*count);
      std::vector<CaseResult> results = runCases(cases);
      results.insert(results.begin(), clean_);
      double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      code |= report(*count, cases, results, seconds);
    }
    if (code != 0 || options_.keep) std::cout << "  kept: " << work_.string() << "\n";
    return code;
  }

 private:
  /// The pass's own folder.
  fs::path pass() const { return work_ / passName(pass_); }
  fs::path media() const { return pass() / "media" / "setup"; }
  fs::path baselineRoot() const { return work_ / "baseline"; }

  /// The product's setup folder and the baseline machine root.
  void prepare() {
    for (Pass each : {Pass::Ignored, Pass::Abort, Pass::AtOnce}) {
      pass_ = each;
      fs::path data = media().parent_path() / "data" / "OFFLINE" / "1";
      fs::create_directories(data / "bin");
      std::ofstream(data / "kv.exe") << "the bridge program\n";
      std::ofstream(data / "kv.cfg") << "[Main]\r\nPort=9000\r\n";
      std::ofstream(data / "bin" / "tool.sh") << "#!/bin/sh\necho kv\n";
      fs::permissions(data / "bin" / "tool.sh", fs::perms::owner_exec | fs::perms::group_exec,
                      fs::perm_options::add);
    }

    fs::path empty = work_ / "empty" / "setup";
    fs::create_directories(empty.parent_path());
    setup_e2e::writeDescribedSetup(empty, kBaselineDescription, "baseline.kiv");
    fs::create_directories(baselineRoot());
    std::ofstream(baselineRoot() / "osfacts.ini") << "UserName=Tester\r\n";
    setup_e2e::SetupRun seeded =
        setup_e2e::runSetupProgram(empty.string(), {"/s"}, baselineRoot(), empty.parent_path());
    if (seeded.status != kExitBaseline)
      throw std::runtime_error("the baseline run ended with " + endingOf(seeded.status) + "\n" +
                               seeded.output);
    baseline_ = machine_snapshot::takeMachineSnapshot(baselineRoot());
  }

  /// The fault-free install and its count of writes; its removal is judged
  /// as every case's (N = 0 in the report).
  std::optional<std::uint64_t> cleanInstall() {
    clean_ = runCase(0);
    std::optional<std::uint64_t> count = reportedWrites(cleanOutput_);
    if (clean_.completed && count) return count;
    std::cout << "setup write-fault campaign: the clean install failed (" << clean_.ending << ")\n"
              << clean_.detail << programLines(cleanOutput_);
    return std::nullopt;
  }

  std::vector<std::uint64_t> chooseCases(std::uint64_t count) const {
    std::set<std::uint64_t> chosen;
    if (!options_.only.empty()) {
      chosen.insert(options_.only.begin(), options_.only.end());
    } else if (options_.first == 0 || options_.first >= count) {
      for (std::uint64_t n = 1; n <= count; ++n) chosen.insert(n);
    } else {
      for (std::uint64_t n = 1; n <= options_.first; ++n) chosen.insert(n);
      std::mt19937 random(options_.seed);
      std::uniform_int_distribution<std::uint64_t> pick(options_.first + 1, count);
      std::size_t wanted = std::min<std::uint64_t>(options_.sample, count - options_.first);
      while (chosen.size() < options_.first + wanted) chosen.insert(pick(random));
    }
    return {chosen.begin(), chosen.end()};
  }

  std::vector<CaseResult> runCases(const std::vector<std::uint64_t>& cases) {
    std::vector<CaseResult> results(cases.size());
    std::atomic<std::size_t> next{0};
    unsigned jobs = options_.jobs ? options_.jobs : usableCores();
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j)
      workers.emplace_back([&] {
        for (std::size_t i; (i = next++) < cases.size();) results[i] = runCase(cases[i]);
      });
    for (std::thread& worker : workers) worker.join();
    return results;
  }

  /// One install on a fresh copy of the baseline, its N-th write failing
  /// (0: none), judged as the campaign says.
  CaseResult runCase(std::uint64_t n) {
    CaseResult result;
    result.n = n;
    fs::path folder = pass() / "cases" / std::to_string(n);
    fs::path root = folder / "root";
    try {
      copyTree(baselineRoot(), root);
      std::vector<std::string> environment;
      if (n > 0) environment.push_back("SETUP_FAIL_WRITE=" + std::to_string(n));
      setup_e2e::SetupRun install =
          setup_e2e::runSetupProgram(media().string(), {"/s"}, root, folder, environment);
      if (n == 0) cleanOutput_ = install.output;
      result.ending = endingOf(install.status);
      judge(result, install, root, folder, n);
    } catch (const std::exception& e) {
      result.failed = true;
      result.detail += "      the case could not run: " + std::string(e.what()) + "\n";
    }
    if (!result.failed && !options_.keep) fs::remove_all(folder);
    return result;
  }

  void judge(CaseResult& result, const setup_e2e::SetupRun& install, const fs::path& root,
             const fs::path& folder, std::uint64_t n) {
    auto fail = [&](const std::string& why, const std::string& output) {
      result.failed = true;
      result.detail += "      " + why + "\n" + programLines(output);
    };
    result.write = failedWrite(install.output);
    if (sanitizerReport(install.output)) return fail("a sanitizer reported", install.output);
    std::optional<std::uint64_t> writes = reportedWrites(install.output);
    if (n > 0 && (!writes || *writes < n))
      return fail("the failing write was never reached", install.output);
    if (install.status == kExitComplete) {
      result.completed = true;
      std::optional<std::string> command = uninstallString(root);
      if (!command) return fail("completed, but no uninstall entry", install.output);
      auto [program, args] = splitCommand(*command);
      platform::winpath::HostFileSystem files(root.string());
      args.insert(args.begin(), "/s");
      fs::create_directories(folder / "removal");
      setup_e2e::SetupRun removal =
          setup_e2e::runSetupProgram(files.hostPath(program), args, root, folder / "removal");
      result.ending += ", removal " + endingOf(removal.status);
      if (sanitizerReport(removal.output)) return fail("a sanitizer reported", removal.output);
      if (removal.status != kExitComplete)
        return fail("the removal ended with " + endingOf(removal.status), removal.output);
    } else if (!errorEnding(install.status)) {
      return fail("the install ended with " + endingOf(install.status), install.output);
    }
    std::string diff =
        machine_snapshot::snapshotDiff(baseline_, machine_snapshot::takeMachineSnapshot(root), 12);
    if (!diff.empty())
      fail(std::string(result.completed ? "after the removal" : "after the rollback") +
               ", the machine differs from the baseline:\n" + indented(diff),
           install.output);
  }

  int report(std::uint64_t count, const std::vector<std::uint64_t>& cases,
             const std::vector<CaseResult>& results, double seconds) {
    std::map<std::string, std::vector<std::uint64_t>> byEnding;
    std::size_t failed = 0;
    for (const CaseResult& r : results) {
      byEnding[(r.failed ? "FAILED: " : "") + r.ending].push_back(r.n);
      if (r.failed) ++failed;
    }
    auto list = [](const std::vector<std::uint64_t>& ns) {
      std::string out;
      for (std::uint64_t n : ns) {
        if (!out.empty()) out += ',';
        out += std::to_string(n);
      }
      return out;
    };
    std::cout << "setup write-fault campaign, "
              << (pass_ == Pass::Abort    ? "queued, NATIVE_ERROR \"ABORT\""
                  : pass_ == Pass::AtOnce ? "at once, NATIVE_ERROR left alone (silent: ignored)"
                                          : "queued, NATIVE_ERROR left alone (silent: ignored)")
              << ": a clean install makes " << count << " writes; " << cases.size() << " cases";
    if (cases.size() < count) std::cout << " (N = " << list(cases) << ")";
    std::cout << "\n";
    for (const CaseResult& r : results) {
      if (r.n == 0) continue;
      std::cout << "  N=" << r.n << " " << (r.write.empty() ? "?" : r.write) << ": " << r.ending
                << (r.failed ? "  FAILED" : "") << "\n";
    }
    for (const auto& [ending, ns] : byEnding)
      std::cout << "  " << ending << ": " << ns.size() << " (N = " << list(ns) << ")\n";
    for (const CaseResult& r : results)
      if (r.failed) std::cout << "  N=" << r.n << " (" << r.ending << "):\n" << r.detail;
    std::cout << "  " << failed << " failed; " << std::fixed;
    std::cout.precision(1);
    std::cout << seconds << " s on " << (options_.jobs ? options_.jobs : usableCores())
              << " parallel runs\n";
    return failed > 0 ? 1 : 0;
  }

  Options options_;
  fs::path work_;
  MachineSnapshot baseline_;
  Pass pass_ = Pass::Ignored;  // the pass under way
  CaseResult clean_;
  std::string cleanOutput_;
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options = parseOptions(argc, argv);
  if (!options) {
    std::cerr << "usage: setup_write_fault_campaign [--jobs J] [--first F --sample S [--seed X]]"
                 " [--only N,N,...] [--errors ignored|abort] [--keep]\n";
    return 2;
  }
  fs::path work = fs::temp_directory_path() / ("setup_write_faults_" + std::to_string(::getpid()));
  fs::remove_all(work);
  int code = 1;
  try {
    code = Campaign(*options, work).run();
  } catch (const std::exception& e) {
    std::cout << "setup write-fault campaign: " << e.what() << "\n";
  }
  if (code == 0 && !options->keep) fs::remove_all(work);
  return code;
}
