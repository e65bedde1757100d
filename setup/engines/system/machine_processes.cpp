/*
 * Answers the service and process statements by passing each call to the helper for its part of
 * the machine: service manager, process table, window list or setup's own token. The first three
 * are borrowed references, while the system facts and the token belong to this object.
 */
#include "setup/engines/system/machine_processes.h"

#include "setup/engines/jobs/process_table.h"
#include "setup/engines/jobs/top_windows.h"
#include "setup/engines/system/service_table.h"

namespace setup {

MachineProcesses::MachineProcesses(ServiceManager& services, ProcessTable& processes,
                                   TopWindowList& windows, platform::machine::OsFacts facts)
    : services_(services), processes_(processes), windows_(windows), facts_(std::move(facts)) {}

int MachineProcesses::GetServiceStateCode(std::string_view machine, std::string_view service) {
  // The setup:: prefix is needed here and below: inside the class the bare name finds the member,
  // which hides the free function of the same name.
  return setup::GetServiceStateCode(services_, machine, service);
}

std::uint32_t MachineProcesses::FindProcessIdByName(std::string_view exeName) {
  return setup::FindProcessIdByName(processes_, exeName);
}

bool MachineProcesses::IsProcessRunning(std::string_view exeName) {
  return setup::IsProcessRunning(processes_, exeName);
}

bool MachineProcesses::EnablePrivilege(std::string_view privilege, bool enable) {
  // Goes to the one token held by this object, so a change made here is what token() shows
  // afterwards.
  return token_.EnablePrivilege(privilege, enable, facts_);
}

bool MachineProcesses::TerminateProcessById(std::uint32_t id, std::uint32_t exitCode) {
  return setup::TerminateProcessById(processes_, facts_, id, exitCode);
}

bool MachineProcesses::FindTopWindow(std::string_view classPart, std::string_view titlePart,
                                     bool close) {
  return setup::FindTopWindow(windows_, classPart, titlePart, close);
}

}  // namespace setup
