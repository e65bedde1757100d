#pragma once
// What the service and process statements ask of the machine: a service's
// state, the running programs and the ending of one, and the top-level
// windows of other programs. Each call answers failure through its result
// and never throws. setup/engines implements it; tests use a fake. Main
// thread only.

#include <cstdint>
#include <string_view>

namespace setup {

class ProcessServices {
 public:
  virtual ~ProcessServices() = default;

  /// `GetServiceStateCode`: the service's current state (1 stopped, 2 start
  /// pending, 3 stop pending, 4 running, 5 continue pending, 6 pause
  /// pending, 7 paused) on `machine` ("" for this one); -1 when the manager
  /// or the service cannot be reached.
  virtual int GetServiceStateCode(std::string_view machine, std::string_view service) = 0;
  /// `FindProcessIdByName`: the first process whose executable's file name
  /// equals `exeName` (ASCII letters ignoring case); 0 for none.
  virtual std::uint32_t FindProcessIdByName(std::string_view exeName) = 0;
  /// `IsProcessRunning`: FindProcessIdByName finds one.
  virtual bool IsProcessRunning(std::string_view exeName) = 0;
  /// `EnablePrivilege`: the privilege of setup's token switched on or off.
  virtual bool EnablePrivilege(std::string_view privilege, bool enable) = 0;
  /// `TerminateProcessById`: makes the process end with `exitCode` and
  /// waits up to 3141 ms for it; true when the ending was started.
  virtual bool TerminateProcessById(std::uint32_t id, std::uint32_t exitCode) = 0;
  /// `FindTopWindow`: a top-level window whose class name contains
  /// `classPart` and whose title contains `titlePart` (case counts; an empty
  /// part matches anything; both empty find nothing); with `close` the first
  /// found is sent WM_CANCELMODE and WM_CLOSE.
  virtual bool FindTopWindow(std::string_view classPart, std::string_view titlePart,
                             bool close) = 0;
};

}  // namespace setup
