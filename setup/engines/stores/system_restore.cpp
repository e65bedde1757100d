/*
 * Opens, closes and removes restore points through a client that may be absent, and keeps the last
 * status for the keyword asked for afterwards. Beginning and ending both go through setPoint,
 * which alone reads the client's status record; removal calls the client directly. The sequence
 * number returned by a begin is what the caller passes to the matching end or removal.
 */
#include "setup/engines/stores/system_restore.h"

#include "setup/engines/system/system_libraries.h"

namespace setup {

std::string_view restoreStatusKeyword(std::uint32_t status) {
  switch (status) {
    case 0:
      return "";
    case 10:
      return "SAFEMODE";
    case 13:
      return "SEQUENCE";
    case 80:
      return "FILERENAME";
    case 112:
      return "DISKFULL";
    case 1058:
      return "DISABLED";
    case 1359:
      return "INTERNAL";
    case 1460:
      return "TIMEOUT";
    case kRestoreFailed:
      return "UNINSTALLED";
    default:
      return "UNKNOWN";
  }
}

SystemRestore::SystemRestore(const SystemLibraries& libraries, SystemRestoreClient* client,
                             platform::machine::OsFacts facts)
    : client_(libraries.hasEntry(kSystemRestoreClient, kSetRestorePoint) &&
                      libraries.hasEntry(kSystemRestoreClient, kRemoveRestorePoint)
                  ? client
                  : nullptr),
      facts_(std::move(facts)) {}

// The status is cleared before the call and replaced only on failure, so a success wipes an
// earlier error: a refusal with 1058 reads "DISABLED" until the next call.
std::optional<StateManagerStatus> SystemRestore::setPoint(const RestorePointInfo& info) {
  if (!client_) {
    lastStatus_ = kRestoreFailed;
    return std::nullopt;
  }
  lastStatus_ = 0;
  StateManagerStatus status;
  if (client_->SRSetRestorePointA(info, status)) return status;
  lastStatus_ = status.status;
  return std::nullopt;
}

std::uint32_t SystemRestore::BeginRestorePoint(std::string_view description, std::uint32_t type) {
  RestorePointInfo info;
  // The NT family gets the nested event, 102, and Windows Me the plain one, 100; the end must
  // choose by the same fact to form a pair.
  info.eventType = facts_.platformNt ? BEGIN_NESTED_SYSTEM_CHANGE : BEGIN_SYSTEM_CHANGE;
  info.restorePointType = type;
  // Counts bytes: 70 become 64, and a shorter text passes whole.
  info.description = std::string(description.substr(0, kRestoreDescriptionLength));
  std::optional<StateManagerStatus> status = setPoint(info);
  return status ? static_cast<std::uint32_t>(status->sequenceNumber) : kRestoreFailed;
}

bool SystemRestore::EndRestorePoint(std::uint32_t sequence, bool cancelled) {
  RestorePointInfo info;
  info.eventType = facts_.platformNt ? END_NESTED_SYSTEM_CHANGE : END_SYSTEM_CHANGE;
  info.restorePointType = cancelled ? CANCELLED_OPERATION : 0;
  info.sequenceNumber = sequence;
  return setPoint(info).has_value();
}

std::uint32_t SystemRestore::RemoveRestorePoint(std::uint32_t sequence) {
  if (!client_) {
    lastStatus_ = kRestoreFailed;
    return kRestoreFailed;
  }
  lastStatus_ = 0;
  // The result goes to the caller alone; lastStatus_ stays 0.
  return client_->SRRemoveRestorePoint(sequence);
}

}  // namespace setup
