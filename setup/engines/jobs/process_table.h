#pragma once
// Finding and ending running programs ("Terminate Process", "Check
// Process"). Processes are real on Linux too, so the host table lists and
// ends the host's processes; tests use a fake table.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::machine {
struct OsFacts;
}

namespace setup {

/// One running process as a process snapshot shows it.
struct ProcessEntry {
  std::uint32_t id = 0;
  std::string exeName;  // the executable's file name without folder
};

/// The stand-in of the system's process snapshot and of ending a process.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  /// The running processes.
  virtual std::vector<ProcessEntry> processes() = 0;
  /// Makes process `id` end itself with `exitCode`, then waits up to
  /// `waitMs` for it to end; false when the ending could not be started
  /// (no such process, no access).
  virtual bool endProcess(std::uint32_t id, std::uint32_t exitCode, int waitMs) = 0;
};

/// How long TerminateProcessById waits for the process to end.
inline constexpr int kTerminateWaitMs = 3141;

/// `TerminateProcessById`: false off the NT platform; otherwise the
/// process is made to end with `exitCode` (waiting up to kTerminateWaitMs);
/// true when that was started.
bool TerminateProcessById(ProcessTable& table, const platform::machine::OsFacts& facts,
                          std::uint32_t id, std::uint32_t exitCode);
/// `FindProcessIdByName`: the id of the first process whose executable name
/// equals `exeName` (ASCII letters ignoring case); 0 for none.
std::uint32_t FindProcessIdByName(ProcessTable& table, std::string_view exeName);
/// `IsProcessRunning`: FindProcessIdByName finds one.
bool IsProcessRunning(ProcessTable& table, std::string_view exeName);

/// The host's processes from /proc. The executable name is the file name of
/// the process's program (its /proc exe link, else its command name). Only
/// a process whose program lies below the machine root can be ended (what
/// the setup installed or started there): any other is no concern of a
/// setup, as if access were denied. It is ended with SIGTERM: Linux cannot
/// make another process exit with a chosen code, so its status is that of
/// the signal. A process that ended but was not yet reaped counts as ended
/// and is not listed.
/// Waits in real time.
class HostProcessTable : public ProcessTable {
 public:
  /// `machineRoot`: the host folder of the machine root.
  explicit HostProcessTable(std::string machineRoot);
  std::vector<ProcessEntry> processes() override;
  bool endProcess(std::uint32_t id, std::uint32_t exitCode, int waitMs) override;

 private:
  std::string root_;  // canonical, without a trailing "/"
};

}  // namespace setup
