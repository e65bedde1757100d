#pragma once
// The service and process statements' view of the machine: service states
// from the service manager's stand-in, running programs from the process
// table, top-level windows from the window list, and setup's own token.

#include <cstdint>
#include <string_view>

#include "platform/machine/os_facts.h"
#include "setup/engines/system/system_helpers.h"
#include "setup/interpreter/process_services.h"

namespace setup {

class ServiceManager;
class ProcessTable;
class TopWindowList;

class MachineProcesses : public ProcessServices {
 public:
  /// The manager, the table and the windows must outlive the services.
  MachineProcesses(ServiceManager& services, ProcessTable& processes, TopWindowList& windows,
                   platform::machine::OsFacts facts);

  int GetServiceStateCode(std::string_view machine, std::string_view service) override;
  std::uint32_t FindProcessIdByName(std::string_view exeName) override;
  bool IsProcessRunning(std::string_view exeName) override;
  bool EnablePrivilege(std::string_view privilege, bool enable) override;
  bool TerminateProcessById(std::uint32_t id, std::uint32_t exitCode) override;
  bool FindTopWindow(std::string_view classPart, std::string_view titlePart, bool close) override;

  const ProcessToken& token() const { return token_; }

 private:
  ServiceManager& services_;
  ProcessTable& processes_;
  TopWindowList& windows_;
  const platform::machine::OsFacts facts_;
  ProcessToken token_;
};

}  // namespace setup
