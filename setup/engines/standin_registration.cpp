/*
 * Answers folder listings, restore points and game registration without touching the machine. Each
 * method here passes a text to note, which wraps it for the trace sink, and then returns a fixed
 * result; nothing is remembered, so the order of calls does not matter.
 */
#include "setup/engines/standin_registration.h"

namespace setup {

void MachineWithoutRegistration::note(const std::string& text) {
  // The sink may be empty, and calling an empty std::function would throw.
  if (trace_) trace_("      <StandIn>" + text + "</StandIn>");
}

std::vector<std::string> MachineWithoutRegistration::ListFilesOrFolders(std::string_view maskPath,
                                                                        bool, bool) {
  note("no folder listing yet: nothing listed for " + std::string(maskPath));
  return {};
}

std::uint32_t MachineWithoutRegistration::BeginRestorePoint(std::string_view, std::uint32_t) {
  note("no System Restore client: no restore point");
  return kNoRestorePoint;
}

std::int32_t MachineWithoutRegistration::InstallGameUX(std::string_view definition,
                                                       std::string_view, std::uint32_t) {
  note("no Game Explorer: " + std::string(definition) + " not registered");
  // Reuses the restore-point constant, cast because this interface returns a signed number.
  return static_cast<std::int32_t>(kNoRestorePoint);
}

std::int32_t MachineWithoutRegistration::UninstallGameUX(std::string_view definition) {
  note("no Game Explorer: " + std::string(definition) + " not unregistered");
  return static_cast<std::int32_t>(kNoRestorePoint);
}

}  // namespace setup
