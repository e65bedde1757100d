// Write-fault and kill campaigns of `setup`: the test build
// (setup_write_faults) counts every write below the machine root; with
// SETUP_FAIL_WRITE=N its N-th write fails with access denied, once
// (SETUP_FAIL_MODE=once), or every write from the N-th on (from: a disk
// that stays full), or the process is killed by SIGKILL there (kill). The
// product installs on the native engine with rollback: a folder, required
// files, a registry value, a multi-string given APPEND, an INI key, an
// environment value, a copy of a file, files deleted, a file type, a
// service and two shortcuts.
//
// The baseline is a fresh machine root after one run of a setup that only
// looks up the two shell folders the product uses. The passes:
//   ignored    queued until "Apply Changes", NATIVE_ERROR left alone (a
//              silent run ignores a failed native step)
//   abort      queued, NATIVE_ERROR "ABORT" (a failed step cancels)
//   at-once    each change made as its statement runs
//   existing   queued, "ABORT", over a baseline where the product's file,
//              value, multi-string, INI key, environment value and deleted
//              files stand already (what it replaces comes back)
//   persistent queued, "ABORT", every write from the N-th on failing
//   repair     the setup run again over the installed product, its N-th
//              write failing: an error leaves the product as it was
//   upgrade    queued, "ABORT", over the older revision of the product
//              (another revision code and version): an error leaves the
//              older version working and registered; a done upgrade takes
//              its log over, its cache folder goes, and the removal reaches
//              the machine before the older version
//   uninstall  the installed product removed by its uninstall entry's
//              command, its N-th write failing: the removal completes, or
//              it ends in an error and the next uninstall completes (both
//              at the machine before the product)
//   kill-install, kill-uninstall (the kill campaign): the install, or the
//              uninstall by the uninstall entry's command, killed at its N-th
//              write; the next run (the install again, the uninstall again)
//              finishes what the killed one left and completes.
// In each pass a clean run counts its writes; then, on a fresh copy of the
// pass's baseline for every N, the run whose N-th write fails must either
//   - end in an error (the script's result ERROR or CANCEL, or the run's own
//     error exit) with the machine root byte-identical to its baseline; or
//   - complete, and the removal run by its uninstall entry's
//     UninstallString must bring the machine root back to the baseline
//     before the product (for a repair: the one before the install);
// and nothing else: no crash, no hang, no sanitizer report. The comparison
// is the file tree (names, kinds, modes, bytes) and a text dump of the
// registry. The cases run in parallel processes, one per usable core.
//
//   setup_write_fault_campaign [--kills] [--full | --first F --sample S [--seed X]]
//                              [--only N,N,...] [--pass NAME] [--jobs J] [--keep]
//
// Without options a seeded sample runs in every write-fault pass (the CI
// form: N = 1, 2 plus 4 others drawn with seed 62); --kills runs the kill
// passes instead; --full runs every N. Prints every N with the write it
// hit and how the run ended, a table per pass (endings, counts), and the
// time; exits 1 when any case failed.

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
#include "setup/system/restart_moves.h"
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
/// setup's own exit when a rollback could not take everything back.
constexpr int kExitRollbackFailed = 19;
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
line 27 00000002
line 27 NEWHEADER
line 27 OFFLINE\2\kvsvc.exe
line 27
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
statement Write Registry
param 0
param 2
param SOFTWARE\Shop Tools\Kv
param Paths
param C:\Kv
param FALSE
param APPEND
statement Edit INI File
param C:\Kv
param kv.ini
param 0
param Main
param Port
param 9100
statement Set Environment
param KV_HOME
param C:\Kv
param 0
param 2
param TRUE
param FALSE
statement Copy/Move Local Files
param C:\Kv
param kv.cfg
param C:\Kv\backup
param
param TRUE
param |FALSE
statement Delete Files
param C:\Kv\old
param *.log
param TRUE
param FALSE
statement Create File Type
param KvFile
param C:\Kv\kv.exe
param Kv command file
param C:\Kv\kv.exe
param 0
param .kvf
param open
statement Install Service
param
param C:\Kv\svc
param
param KvSvc
param Kv Service
param Runs the bridge
param 0
param FALSE
param
param
param 1
param 1
param
param
param
media OFFLINE\
header 00000002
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

/// The passes: how the native engine meets a failed write, and over what.
enum class Pass {
  Ignored,
  Abort,
  AtOnce,
  Existing,
  Persistent,
  Repair,
  Upgrade,
  Uninstall,
  KillInstall,
  KillUninstall
};
constexpr Pass kWritePasses[] = {Pass::Ignored,    Pass::Abort,  Pass::AtOnce,  Pass::Existing,
                                 Pass::Persistent, Pass::Repair, Pass::Upgrade, Pass::Uninstall};
constexpr Pass kKillPasses[] = {Pass::KillInstall, Pass::KillUninstall};
constexpr Pass kAllPasses[] = {
    Pass::Ignored, Pass::Abort,   Pass::AtOnce,    Pass::Existing,    Pass::Persistent,
    Pass::Repair,  Pass::Upgrade, Pass::Uninstall, Pass::KillInstall, Pass::KillUninstall};

const char* passName(Pass pass) {
  switch (pass) {
    case Pass::Abort:
      return "abort";
    case Pass::AtOnce:
      return "at-once";
    case Pass::Existing:
      return "existing";
    case Pass::Persistent:
      return "persistent";
    case Pass::Repair:
      return "repair";
    case Pass::Upgrade:
      return "upgrade";
    case Pass::Uninstall:
      return "uninstall";
    case Pass::KillInstall:
      return "kill-install";
    case Pass::KillUninstall:
      return "kill-uninstall";
    default:
      return "ignored";
  }
}

const char* passTitle(Pass pass) {
  switch (pass) {
    case Pass::Abort:
      return "queued, NATIVE_ERROR \"ABORT\"";
    case Pass::AtOnce:
      return "at once, NATIVE_ERROR left alone (silent: ignored)";
    case Pass::Existing:
      return "queued, \"ABORT\", over what stood there before";
    case Pass::Persistent:
      return "queued, \"ABORT\", every write from N on failing";
    case Pass::Repair:
      return "a repair over the installed product, \"ABORT\"";
    case Pass::Upgrade:
      return "an upgrade over the older version, \"ABORT\"";
    case Pass::Uninstall:
      return "the uninstall of the installed product";
    case Pass::KillInstall:
      return "the install killed at write N, then run again";
    case Pass::KillUninstall:
      return "the uninstall killed at write N, then run again";
    default:
      return "queued, NATIVE_ERROR left alone (silent: ignored)";
  }
}

/// The baseline a pass starts from.
enum class Baseline { Clean, Existing, Installed, Older };
Baseline baselineOf(Pass pass) {
  if (pass == Pass::Existing) return Baseline::Existing;
  if (pass == Pass::Upgrade) return Baseline::Older;
  if (pass == Pass::Repair || pass == Pass::Uninstall || pass == Pass::KillUninstall)
    return Baseline::Installed;
  return Baseline::Clean;
}

/// The product's description for a pass.
std::string productDescription(Pass pass) {
  std::string text = kProductDescription;
  const std::string engine = "param NATIVE_ENGINE\nparam TRUE\n";
  // As the kevarun setup: a failed step cancels, and a repair (or a file
  // that stood there) is overwritten whatever its date.
  if (pass != Pass::Ignored && pass != Pass::AtOnce)
    text.insert(text.find(engine) + engine.size(),
                "statement Set Variable\nparam NATIVE_ERROR\nparam ABORT\n"
                "statement Set Variable\nparam NATIVE_OVERWRITE\nparam ALWAYS\n"
                "statement Set Variable\nparam NATIVE_OVERWRITE_OLDER\nparam TRUE\n");
  if (pass == Pass::AtOnce) {
    const std::string delayed =
        "statement Set Variable\nparam DELAYUNTIL_APPLYCHANGES\nparam TRUE\n";
    text.erase(text.find(delayed), delayed.size());
  }
  return text;
}

/// The older revision of the product (another revision code, version 0.9,
/// its own value and program), which an upgrade finds installed.
constexpr const char* kOlderRevisionCode = "{0D1E2F30-4152-4637-8899-AABBCCDDEEFF}";
std::string olderDescription() {
  std::string text = productDescription(Pass::Upgrade);
  auto replace = [&](const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
  };
  replace("version 1.0\n", "version 0.9\n");
  replace("param Version\nparam 1.0\n", "param Version\nparam 0.9\n");
  return text + "revision-code " + kOlderRevisionCode + "\n";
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
  std::uint64_t first = 2;
  std::size_t sample = 4;
  unsigned seed = 62;
  std::vector<std::uint64_t> only;
  bool keep = false;
  std::vector<Pass> passes{std::begin(kWritePasses), std::end(kWritePasses)};
};

const char* const kUsage =
    "usage: setup_write_fault_campaign [--kills] [--full | --first F --sample S [--seed X]]\n"
    "                                  [--only N,N,...] [--pass NAME] [--jobs J] [--keep]\n"
    "  (no option)  the CI form: in every write-fault pass N = 1, 2 and 4 more (seed 62)\n"
    "  --kills      the kill passes (kill-install, kill-uninstall) in place of those\n"
    "  --full       every N of every pass chosen\n"
    "  --pass NAME  one pass: ignored, abort, at-once, existing, persistent, repair,\n"
    "               upgrade, uninstall, kill-install, kill-uninstall\n"
    "  --keep       keep the work folder (kept anyway when a case failed)\n";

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
    if (arg == "--full") {
      o.first = 0;
      continue;
    }
    if (arg == "--kills") {
      o.passes.assign(std::begin(kKillPasses), std::end(kKillPasses));
      continue;
    }
    if (arg == "--pass" && i + 1 < argc) {
      std::string name = argv[++i];
      o.passes.clear();
      for (Pass p : kAllPasses)
        if (name == passName(p)) o.passes = {p};
      if (o.passes.empty()) return std::nullopt;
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
    if (line.rfind("setup: ", 0) == 0 || line.rfind("setup_e2e: ", 0) == 0 ||
        line.find("Sanitizer") != std::string::npos)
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

std::string endingOf(const setup_e2e::SetupRun& run) {
  if (run.hung) return "hung";
  if (run.signal != 0) return "killed by signal " + std::to_string(run.signal);
  if (run.status == -1) return "not started";
  return endingOf(run.status);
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

/// Copies the file `from` to the new file `to`: bytes, mode and times. Its
/// descriptors never reach a child: a setup started meanwhile by another
/// case would hold the copy open for writing for as long as it runs, and
/// starting a program copied so (the cached setup) fails with "text file
/// busy" (fs::copy opens the copy without close-on-exec).
void copyFileClosedOnExec(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    throw fs::filesystem_error("open", from, std::error_code(errno, std::generic_category()));
  struct stat info {};
  ::fstat(in, &info);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
  if (out < 0) {
    int error = errno;
    ::close(in);
    throw fs::filesystem_error("create", to, std::error_code(error, std::generic_category()));
  }
  char buffer[1 << 16];
  bool whole = true;
  for (ssize_t got; (got = ::read(in, buffer, sizeof buffer)) != 0;) {
    if (got < 0 || ::write(out, buffer, static_cast<std::size_t>(got)) != got) {
      whole = false;
      break;
    }
  }
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  ::fchmod(out, info.st_mode & 07777);
  ::futimens(out, times);
  ::close(in);
  if (::close(out) != 0 || !whole)
    throw fs::filesystem_error("copy", from, to, std::error_code(EIO, std::generic_category()));
}

void copyTree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path target = to / fs::relative(it->path(), from);
    if (it->is_symlink()) {
      fs::copy_symlink(it->path(), target);
    } else if (it->is_directory()) {
      fs::create_directory(target, it->path());
    } else {
      copyFileClosedOnExec(it->path(), target);
    }
  }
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
    std::vector<std::string> summary;
    for (Pass pass : options_.passes) {
      auto start = std::chrono::steady_clock::now();
      pass_ = pass;
      setup_e2e::writeDescribedSetup(media(), productDescription(pass), "faults.kiv");
      if (baselineOf(pass) == Baseline::Installed && !installBaseline()) return 1;
      if (baselineOf(pass) == Baseline::Older && !installOlderBaseline()) return 1;
      std::optional<std::uint64_t> count = cleanRun();
      if (!count) return 1;
      std::vector<std::uint64_t> cases = chooseCases(*count);
      std::vector<CaseResult> results = runCases(cases);
      results.insert(results.begin(), clean_);
      double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      code |= report(*count, cases, results, seconds, summary);
    }
    std::cout << "setup fault campaign: pass, writes, cases, failed, seconds\n";
    for (const std::string& line : summary) std::cout << "  " << line << "\n";
    if (code != 0 || options_.keep) std::cout << "  kept: " << work_.string() << "\n";
    return code;
  }

 private:
  /// The pass's own folder.
  fs::path pass() const { return work_ / passName(pass_); }
  fs::path media() const { return pass() / "media" / "setup"; }
  fs::path cleanRoot() const { return work_ / "baseline"; }
  fs::path existingRoot() const { return work_ / "baseline-existing"; }
  fs::path installedRoot() const { return pass() / "installed"; }
  fs::path olderMedia() const { return pass() / "older" / "setup"; }
  fs::path olderRoot() const { return pass() / "older-installed"; }
  /// The machine a case starts from.
  fs::path startRoot() const {
    switch (baselineOf(pass_)) {
      case Baseline::Existing:
        return existingRoot();
      case Baseline::Installed:
        return installedRoot();
      case Baseline::Older:
        return olderRoot();
      default:
        return cleanRoot();
    }
  }
  /// The machine after a case's removal: as before the product.
  const MachineSnapshot& removedSnapshot() const {
    return baselineOf(pass_) == Baseline::Existing ? existing_ : clean_baseline_;
  }
  const MachineSnapshot& startSnapshot() const {
    switch (baselineOf(pass_)) {
      case Baseline::Existing:
        return existing_;
      case Baseline::Installed:
        return installed_;
      case Baseline::Older:
        return older_;
      default:
        return clean_baseline_;
    }
  }
  const char* failMode() const {
    return pass_ == Pass::Persistent                                    ? "from"
           : pass_ == Pass::KillInstall || pass_ == Pass::KillUninstall ? "kill"
                                                                        : "once";
  }

  /// The product's setup folders and the baselines.
  void prepare() {
    for (Pass each : kAllPasses) {
      pass_ = each;
      fs::path data = media().parent_path() / "data" / "OFFLINE";
      fs::create_directories(data / "1" / "bin");
      fs::create_directories(data / "2");
      std::ofstream(data / "1" / "kv.exe") << "the bridge program\n";
      std::ofstream(data / "1" / "kv.cfg") << "[Main]\r\nPort=9000\r\n";
      std::ofstream(data / "1" / "bin" / "tool.sh") << "#!/bin/sh\necho kv\n";
      fs::permissions(data / "1" / "bin" / "tool.sh", fs::perms::owner_exec | fs::perms::group_exec,
                      fs::perm_options::add);
      std::ofstream(data / "2" / "kvsvc.exe") << "the bridge service\n";
      // The sources marker a maintenance run looks for.
      std::ofstream(data.parent_path() / setup_e2e::kProductCode);
    }

    fs::path empty = work_ / "empty" / "setup";
    fs::create_directories(empty.parent_path());
    setup_e2e::writeDescribedSetup(empty, kBaselineDescription, "baseline.kiv");
    fs::create_directories(cleanRoot());
    std::ofstream(cleanRoot() / "osfacts.ini") << "UserName=Tester\r\n";
    setup_e2e::SetupRun seeded =
        setup_e2e::runSetupProgram(empty.string(), {"/s"}, cleanRoot(), empty.parent_path());
    if (seeded.status != kExitBaseline)
      throw std::runtime_error("the baseline run ended with " + endingOf(seeded) + "\n" +
                               seeded.output);
    // Keys every Windows has: the services', the session manager's and the
    // user's environment.
    putRegistry(cleanRoot(), reg::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", "", 0,
                "", reg::KEY_WOW64_64KEY);
    putRegistry(cleanRoot(), reg::HKEY_LOCAL_MACHINE, std::string(setup::kSessionManagerKey), "", 0,
                "", reg::KEY_WOW64_64KEY);
    putRegistry(cleanRoot(), reg::HKEY_CURRENT_USER, "Environment", "", 0, "", 0);
    clean_baseline_ = machine_snapshot::takeMachineSnapshot(cleanRoot());

    // What the product finds in its way on the "existing" machine: its file,
    // its value, a multi-string it appends to, its INI key, its environment
    // value and the files it deletes.
    copyTree(cleanRoot(), existingRoot());
    fs::create_directories(existingRoot() / "drive_c" / "Kv" / "old");
    std::ofstream(existingRoot() / "drive_c" / "Kv" / "kv.cfg") << "[Main]\r\nShop=1\r\n";
    std::ofstream(existingRoot() / "drive_c" / "Kv" / "kv.ini") << "[Main]\r\nPort=9000\r\n";
    std::ofstream(existingRoot() / "drive_c" / "Kv" / "old" / "a.log") << "an old log\r\n";
    putRegistry(existingRoot(), reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop Tools\\Kv", "Version",
                reg::REG_SZ, std::string("0.9", 4), reg::KEY_WOW64_32KEY);
    putRegistry(existingRoot(), reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop Tools\\Kv", "Paths",
                reg::REG_MULTI_SZ, std::string("D:\\Old\0\0", 8), reg::KEY_WOW64_32KEY);
    putRegistry(existingRoot(), reg::HKEY_CURRENT_USER, "Environment", "KV_HOME", reg::REG_SZ,
                std::string("D:\\Old", 7), 0);
    existing_ = machine_snapshot::takeMachineSnapshot(existingRoot());
  }

  /// Makes `key` in the registry of the machine `root` (`type` 0: no value).
  static void putRegistry(const fs::path& root, reg::HKEY top, const std::string& key,
                          const std::string& name, reg::DWORD type, const std::string& data,
                          reg::REGSAM view) {
    auto registry =
        reg::openRegistryFile(reg::registryFilePath(root.string()), reg::Bitness{true, true});
    reg::HKEY opened = 0;
    reg::DWORD disposition = 0;
    if (registry->RegCreateKeyExA(top, key, 0, reg::KEY_ALL_ACCESS | view, &opened, &disposition) !=
        reg::ERROR_SUCCESS)
      throw std::runtime_error("the baseline's key " + key + " cannot be made");
    if (type != 0)
      registry->RegSetValueExA(opened, name, type, reinterpret_cast<const reg::BYTE*>(data.data()),
                               static_cast<reg::DWORD>(data.size()));
    registry->RegCloseKey(opened);
  }

  /// The pass's product installed on the clean baseline, for a repair or
  /// an uninstall to start from.
  bool installBaseline() {
    fs::create_directories(pass());
    copyTree(cleanRoot(), installedRoot());
    setup_e2e::SetupRun install =
        setup_e2e::runSetupProgram(media().string(), {"/s"}, installedRoot(), pass());
    if (install.status != kExitComplete) {
      std::cout << "setup fault campaign: the install of the " << passName(pass_)
                << " baseline ended with " << endingOf(install) << "\n"
                << programLines(install.output);
      return false;
    }
    installed_ = machine_snapshot::takeMachineSnapshot(installedRoot());
    return true;
  }

  /// The older revision installed on the clean baseline, for an upgrade to
  /// start from: its own setup folder, its program differs.
  bool installOlderBaseline() {
    fs::create_directories(pass());
    copyTree(media().parent_path() / "data", olderMedia().parent_path() / "data");
    std::ofstream(olderMedia().parent_path() / "data" / "OFFLINE" / "1" / "kv.exe")
        << "the older bridge program\n";
    setup_e2e::writeDescribedSetup(olderMedia(), olderDescription(), "faults-older.kiv");
    copyTree(cleanRoot(), olderRoot());
    setup_e2e::SetupRun install =
        setup_e2e::runSetupProgram(olderMedia().string(), {"/s"}, olderRoot(), pass());
    if (install.status != kExitComplete) {
      std::cout << "setup fault campaign: the install of the older version ended with "
                << endingOf(install) << "\n"
                << programLines(install.output);
      return false;
    }
    older_ = machine_snapshot::takeMachineSnapshot(olderRoot());
    return true;
  }

  /// The fault-free run and its count of writes; judged as every case (N =
  /// 0 in the report).
  std::optional<std::uint64_t> cleanRun() {
    clean_ = runCase(0);
    std::optional<std::uint64_t> count = reportedWrites(cleanOutput_);
    if (!clean_.failed && count) return count;
    std::cout << "setup fault campaign (" << passName(pass_) << "): the clean run failed ("
              << clean_.ending << ")\n"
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

  /// The pass's run on `root`: the setup from its media, or the uninstall
  /// entry's command for an uninstall.
  setup_e2e::SetupRun operation(const fs::path& root, const fs::path& folder,
                                const std::vector<std::string>& environment, bool uninstall) {
    if (!uninstall)
      return setup_e2e::runSetupProgram(media().string(), {"/s"}, root, folder, environment);
    std::optional<std::string> command = uninstallString(root);
    std::string program;
    std::vector<std::string> args;
    if (command) std::tie(program, args) = splitCommand(*command);
    fs::path host = hostPathOf(root, program);
    fs::path archive = host;
    archive.replace_extension(".res");
    if (!command || !fs::exists(host) || !fs::exists(archive) ||
        !fs::exists(host.parent_path() / "kiv.lib")) {
      // The cached setup is gone (a removal killed half-way took it): the
      // setup from its media removes.
      return setup_e2e::runSetupProgram(media().string(), {"/s", "REMOVE=TRUE", "MODIFY=FALSE"},
                                        root, folder, environment);
    }
    args.insert(args.begin(), "/s");
    return setup_e2e::runSetupProgram(host.string(), args, root, folder, environment);
  }

  /// The machine `root` after a restart: the deletions queued for it done
  /// (a folder only once empty, as the queue lists its files first), the
  /// queue gone. False when nothing was queued.
  static bool restartMachine(const fs::path& root) {
    auto registry =
        reg::openRegistryFile(reg::registryFilePath(root.string()), reg::Bitness{true, true});
    std::vector<std::string> moves = setup::pendingRestartMoves(*registry);
    if (moves.empty()) return false;
    for (std::size_t i = 0; i + 1 < moves.size(); i += 2) {
      std::string from = moves[i];
      if (from.rfind("\\??\\", 0) == 0) from.erase(0, 4);
      fs::path host = hostPathOf(root, from);
      std::error_code ignored;
      if (!host.empty() && moves[i + 1].empty()) fs::remove(host, ignored);
    }
    reg::HKEY key = 0;
    if (registry->RegOpenKeyExA(reg::HKEY_LOCAL_MACHINE, setup::kSessionManagerKey, 0,
                                reg::KEY_ALL_ACCESS | reg::KEY_WOW64_64KEY,
                                &key) == reg::ERROR_SUCCESS) {
      registry->RegDeleteValueA(key, setup::kPendingRenamesValue);
      registry->RegCloseKey(key);
    }
    return true;
  }

  /// The host path of a drive path ("C:\\A\\b" below the machine `root`),
  /// spelt as setup wrote it; "" for any other path.
  static fs::path hostPathOf(const fs::path& root, const std::string& path) {
    if (path.size() < 3 || path[1] != ':' || path[2] != '\\') return {};
    std::string rest = path.substr(3);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return root / (std::string("drive_") + static_cast<char>(std::tolower(path[0]))) / rest;
  }

  /// One run on a fresh copy of the pass's baseline, its N-th write failing
  /// (0: none), judged as the campaign says.
  CaseResult runCase(std::uint64_t n) {
    CaseResult result;
    result.n = n;
    fs::path folder = pass() / "cases" / std::to_string(n);
    fs::path root = folder / "root";
    try {
      copyTree(startRoot(), root);
      std::vector<std::string> environment;
      if (n > 0) {
        environment.push_back("SETUP_FAIL_WRITE=" + std::to_string(n));
        environment.push_back(std::string("SETUP_FAIL_MODE=") + failMode());
      }
      fs::create_directories(folder / "run");
      setup_e2e::SetupRun run = operation(root, folder / "run", environment,
                                          pass_ == Pass::Uninstall || pass_ == Pass::KillUninstall);
      if (n == 0) cleanOutput_ = run.output;
      result.ending = endingOf(run);
      judge(result, run, root, folder, n);
    } catch (const std::exception& e) {
      result.failed = true;
      result.detail += "      the case could not run: " + std::string(e.what()) + "\n";
    }
    if (!result.failed && !options_.keep) fs::remove_all(folder);
    return result;
  }

  void judge(CaseResult& result, const setup_e2e::SetupRun& run, const fs::path& root,
             const fs::path& folder, std::uint64_t n) {
    auto fail = [&](const std::string& why, const std::string& output) {
      result.failed = true;
      result.detail += "      " + why + "\n" + programLines(output);
    };
    const bool kill = pass_ == Pass::KillInstall || pass_ == Pass::KillUninstall;
    auto differs = [&](const MachineSnapshot& expected, const std::string& when,
                       const std::string& output) {
      // What could not go at once (a file in use) goes at the restart.
      if (restartMachine(root)) result.ending += ", restart";
      MachineSnapshot now = machine_snapshot::takeMachineSnapshot(root);
      MachineSnapshot before = expected;
      if (kill) {
        // A killed process leaves its start-up's support folder in the
        // temporary folder, and the drive its start-up maps: neither is the
        // engine's to take back.
        for (MachineSnapshot* s : {&now, &before})
          std::erase_if(s->files, [](const auto& entry) {
            return entry.first.starts_with("drive_c/Users/Tester/AppData/Local/Temp/") ||
                   entry.first == "drive_z";
          });
      }
      std::string diff = machine_snapshot::snapshotDiff(before, now, 12);
      if (!diff.empty())
        fail(when + ", the machine differs from its baseline:\n" + indented(diff), output);
    };
    result.write = failedWrite(run.output);
    if (sanitizerReport(run.output)) return fail("a sanitizer reported", run.output);
    if (!kill) {
      std::optional<std::uint64_t> writes = reportedWrites(run.output);
      if (n > 0 && (!writes || *writes < n))
        return fail("the failing write was never reached", run.output);
    }
    const bool uninstalling = pass_ == Pass::Uninstall || pass_ == Pass::KillUninstall;
    if (uninstalling && !kill && n > 0 && run.status != kExitComplete) {
      // An uninstall that could not finish says so and leaves what the
      // next uninstall finishes.
      if (!errorEnding(run.status) && run.status != kExitRollbackFailed)
        return fail("the uninstall ended with " + endingOf(run), run.output);
      fs::create_directories(folder / "next");
      setup_e2e::SetupRun next = operation(root, folder / "next", {}, true);
      result.ending += ", next " + endingOf(next);
      if (sanitizerReport(next.output)) return fail("a sanitizer reported", next.output);
      if (next.status != kExitComplete)
        return fail("the next uninstall ended with " + endingOf(next), next.output);
      return differs(clean_baseline_, "after the next uninstall", next.output);
    }
    if (kill && n > 0) {
      // The next run, without faults, finishes what the killed one left.
      fs::create_directories(folder / "next");
      setup_e2e::SetupRun next = operation(root, folder / "next", {}, uninstalling);
      result.ending += ", next " + endingOf(next);
      if (sanitizerReport(next.output)) return fail("a sanitizer reported", next.output);
      if (next.status != kExitComplete)
        return fail("the next run ended with " + endingOf(next), next.output);
      if (uninstalling) return differs(clean_baseline_, "after the next uninstall", next.output);
    } else if (uninstalling) {
      if (run.status != kExitComplete)
        return fail("the uninstall ended with " + endingOf(run), run.output);
      return differs(clean_baseline_, "after the uninstall", run.output);
    } else if (run.status == kExitRollbackFailed ||
               (run.status != kExitComplete &&
                run.output.find("setup: the rollback of the failed changes could not be "
                                "carried out") != std::string::npos)) {
      // The rollback itself met the fault (a disk that stays full): it said
      // so, and the next run takes back what it could not, then installs.
      fs::create_directories(folder / "next");
      setup_e2e::SetupRun next = operation(root, folder / "next", {}, false);
      result.ending += ", next " + endingOf(next);
      if (sanitizerReport(next.output)) return fail("a sanitizer reported", next.output);
      if (next.status != kExitComplete)
        return fail("the next run ended with " + endingOf(next), next.output);
    } else if (run.status != kExitComplete) {
      if (!errorEnding(run.status)) return fail("the run ended with " + endingOf(run), run.output);
      return differs(startSnapshot(), "after the rollback", run.output);
    }
    result.completed = true;
    if (pass_ == Pass::Upgrade && restartMachine(root)) result.ending += ", restart";
    if (pass_ == Pass::Upgrade && fs::exists(root / "drive_c" / "ProgramData" / kOlderRevisionCode))
      return fail("the older version's installer cache stayed after the upgrade", run.output);
    fs::create_directories(folder / "removal");
    setup_e2e::SetupRun removal = operation(root, folder / "removal", {}, true);
    result.ending += ", removal " + endingOf(removal);
    if (sanitizerReport(removal.output)) return fail("a sanitizer reported", removal.output);
    if (removal.status != kExitComplete)
      return fail("the removal ended with " + endingOf(removal), removal.output);
    differs(removedSnapshot(), "after the removal", run.output);
  }

  int report(std::uint64_t count, const std::vector<std::uint64_t>& cases,
             const std::vector<CaseResult>& results, double seconds,
             std::vector<std::string>& summary) {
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
    std::cout << "setup fault campaign, " << passName(pass_) << ": " << passTitle(pass_)
              << ": a clean run makes " << count << " writes; " << cases.size() << " cases";
    if (cases.size() < count) std::cout << " (N = " << list(cases) << ")";
    std::cout << "\n";
    for (const CaseResult& r : results) {
      if (r.n == 0) continue;
      std::cout << "  N=" << r.n << " " << (r.write.empty() ? "?" : r.write) << ": " << r.ending
                << (r.failed ? "  FAILED" : "") << "\n";
    }
    std::cout << "  ending: cases (N)\n";
    for (const auto& [ending, ns] : byEnding)
      std::cout << "  " << ending << ": " << ns.size() << " (N = " << list(ns) << ")\n";
    for (const CaseResult& r : results)
      if (r.failed) std::cout << "  N=" << r.n << " (" << r.ending << "):\n" << r.detail;
    std::ostringstream line;
    line << std::fixed;
    line.precision(1);
    line << passName(pass_) << ", " << count << ", " << cases.size() << ", " << failed << ", "
         << seconds;
    summary.push_back(line.str());
    std::cout << "  " << failed << " failed; " << line.str().substr(line.str().rfind(' ') + 1)
              << " s on " << (options_.jobs ? options_.jobs : usableCores()) << " parallel runs\n";
    return failed > 0 ? 1 : 0;
  }

  Options options_;
  fs::path work_;
  MachineSnapshot clean_baseline_;
  MachineSnapshot existing_;
  MachineSnapshot installed_;
  MachineSnapshot older_;
  Pass pass_ = Pass::Ignored;  // the pass under way
  CaseResult clean_;
  std::string cleanOutput_;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      std::cout << kUsage;
      return 0;
    }
  }
  std::optional<Options> options = parseOptions(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  fs::path work = fs::temp_directory_path() / ("setup_write_faults_" + std::to_string(::getpid()));
  fs::remove_all(work);
  int code = 1;
  try {
    code = Campaign(*options, work).run();
  } catch (const std::exception& e) {
    std::cout << "setup fault campaign: " << e.what() << "\n";
  }
  if (code == 0 && !options->keep) fs::remove_all(work);
  return code;
}
