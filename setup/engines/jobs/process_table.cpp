/*
 * Finds host processes by program name and ends those that belong to the machine root. The free
 * functions work on any ProcessTable; HostProcessTable answers them from /proc, reading it afresh
 * on each call and keeping only the root path. Processes may vanish between two reads, so a failed
 * read is taken as a process that has gone or cannot be touched.
 */
#include "setup/engines/jobs/process_table.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/machine/os_facts.h"
#include "platform/text/casefold.h"

namespace setup {

bool TerminateProcessById(ProcessTable& table, const platform::machine::OsFacts& facts,
                          std::uint32_t id, std::uint32_t exitCode) {
  if (!facts.platformNt) return false;
  return table.endProcess(id, exitCode, kTerminateWaitMs);
}

// Zero can stand for "none" because /proc lists no process 0; IsProcessRunning relies on this.
std::uint32_t FindProcessIdByName(ProcessTable& table, std::string_view exeName) {
  for (const ProcessEntry& process : table.processes())
    if (platform::text::equalsNoCaseAscii(process.exeName, exeName)) return process.id;
  return 0;
}

bool IsProcessRunning(ProcessTable& table, std::string_view exeName) {
  return FindProcessIdByName(table, exeName) != 0;
}

namespace {

std::string baseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

/// The program's file name of process `pid`; "" when it has gone.
std::string exeNameOf(const std::string& pid) {
  std::string link = "/proc/" + pid + "/exe";
  char target[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  if (length > 0) {
    std::string path(target, static_cast<std::size_t>(length));
    static constexpr std::string_view kDeleted = " (deleted)";
    // Linux adds this ending once the program file is removed or replaced: "/opt/app/run
    // (deleted)" becomes "/opt/app/run" and yields "run".
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted))
      path.resize(path.size() - kDeleted.size());
    return baseName(path);
  }
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

/// The full host path of process `pid`'s program; "" when it cannot be read.
std::string programPathOf(pid_t pid) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char target[4096];
  ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

/// The process is gone, or only waits to be reaped.
bool hasEnded(pid_t pid) {
  // Signal 0 only asks whether the process exists. A refusal for lack of rights means that it
  // does, so only ESRCH counts as ended.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The name in parentheses may itself contain ")", so the last one is searched. In "12 (a) b) Z
  // 1" it is at index 8, and the state "Z" at index 10.
  std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() &&
         (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

}  // namespace

HostProcessTable::HostProcessTable(std::string machineRoot) {
  std::error_code error;
  // The exe links in /proc hold resolved paths, so the root is resolved too; otherwise a root
  // reached through a symbolic link would match no program.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(machineRoot, error);
  root_ = (error ? std::filesystem::path(machineRoot) : canonical).string();
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::vector<ProcessEntry> HostProcessTable::processes() {
  std::vector<ProcessEntry> list;
  DIR* proc = ::opendir("/proc");
  if (!proc) return list;
  while (dirent* entry = ::readdir(proc)) {
    std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ended and waits to be reaped runs no more.
    if (hasEnded(static_cast<pid_t>(std::stol(pid)))) continue;
    std::string name = exeNameOf(pid);
    if (!name.empty()) list.push_back({static_cast<std::uint32_t>(std::stoul(pid)), name});
  }
  ::closedir(proc);
  return list;
}

bool HostProcessTable::endProcess(std::uint32_t id, std::uint32_t, int waitMs) {
  pid_t pid = static_cast<pid_t>(id);
  // kill() takes zero and negative numbers as process groups or as every process, and an id such
  // as 0xFFFFFFFF turns into -1 here.
  if (pid <= 0) return false;
  // A program replaced since it started reads " (deleted)": still its path.
  std::string program = programPathOf(pid);
  // The added "/" keeps the root "/srv/m" from matching "/srv/m2/app". An unreadable path is empty
  // and fails the test as well.
  if (root_.empty() || root_ == "/" || !program.starts_with(root_ + "/")) return false;
  if (::kill(pid, SIGTERM) != 0) return false;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (!hasEnded(pid) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // True also when the time ran out first: the result tells only that the signal was sent.
  return true;
}

}  // namespace setup
