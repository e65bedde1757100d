/*
 * Answers questions about process tokens and changes their privileges through a TokenPort. The
 * free functions add the version check and the list of privileges to remove, while
 * ProfileTokenPort answers from the OS facts it was built with and asks the host only for its
 * process id.
 */
#include "setup/engines/jobs/process_tokens.h"

#include <unistd.h>

namespace setup {

const std::vector<std::string_view> kPrivilegesRemovedForShellUser = {
    "SeCreateGlobalPrivilege",        "SeBackupPrivilege",
    "SeCreatePagefilePrivilege",      "SeCreateSymbolicLinkPrivilege",
    "SeDebugPrivilege",               "SeImpersonatePrivilege",
    "SeIncreaseBasePriorityPrivilege", "SeIncreaseQuotaPrivilege",
    "SeLoadDriverPrivilege",          "SeManageVolumePrivilege",
    "SeProfileSingleProcessPrivilege", "SeRemoteShutdownPrivilege",
    "SeRestorePrivilege",             "SeSecurityPrivilege",
    "SeSystemEnvironmentPrivilege",   "SeSystemProfilePrivilege",
    "SeSystemtimePrivilege",          "SeTakeOwnershipPrivilege",
};

std::uint32_t ProfileTokenPort::ownProcessId() {
  return static_cast<std::uint32_t>(::getpid());
}

std::optional<std::uint32_t> ProfileTokenPort::integrityLevel(std::uint32_t processId) {
  // The facts describe setup's own token only, so any other process id gets no answer rather than
  // a guessed level.
  if (processId != ownProcessId()) return std::nullopt;
  return facts_.elevated ? kHighIntegrity : kMediumIntegrity;
}

std::optional<std::uint32_t> GetProcessIntegrityLevel(TokenPort& port,
                                                      const platform::machine::OsFacts& facts,
                                                      std::uint32_t processId) {
  // Below major version 6 the port is not asked at all.
  if (facts.majorVersion < 6) return std::nullopt;
  return port.integrityLevel(processId);
}

bool EnableDebugPrivilege(TokenPort& port) {
  return port.enableDebugPrivilege();
}

bool SetTokenPrivilege(TokenPort& port, TokenHandle token, std::string_view privilege,
                       std::uint32_t attributes) {
  port.adjustPrivilege(token, privilege, attributes);
  return true;
}

bool RemoveTokenPrivileges(TokenPort& port, TokenHandle token) {
  // Goes through the whole list whatever becomes of a single privilege, since adjustPrivilege
  // reports no result.
  for (std::string_view privilege : kPrivilegesRemovedForShellUser)
    SetTokenPrivilege(port, token, privilege, kPrivilegeRemoved);
  return true;
}

}  // namespace setup
