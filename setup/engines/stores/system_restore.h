#pragma once
// System Restore points around an installation, through the System Restore
// client (srclient.dll): a restore point is opened before the changes and
// closed after them, and can be removed. The client is bound when the
// program starts, and only when both its entries can be found; this machine
// has no client (the program hands in none), so every call answers as
// without it ("UNINSTALLED"); tests hand in a client of their own. Main
// thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine/os_facts.h"

namespace setup {

class SystemLibraries;

/// The answer of a call that failed or had no client.
inline constexpr std::uint32_t kRestoreFailed = 2147483647u;

// Event types (NT family / Windows Me).
inline constexpr std::uint32_t BEGIN_SYSTEM_CHANGE = 100;
inline constexpr std::uint32_t END_SYSTEM_CHANGE = 101;
inline constexpr std::uint32_t BEGIN_NESTED_SYSTEM_CHANGE = 102;
inline constexpr std::uint32_t END_NESTED_SYSTEM_CHANGE = 103;
/// The restore point type of a cancelled change.
inline constexpr std::uint32_t CANCELLED_OPERATION = 13;
/// The longest description a restore point keeps.
inline constexpr std::size_t kRestoreDescriptionLength = 64;

/// RESTOREPOINTINFOA.
struct RestorePointInfo {
  std::uint32_t eventType = 0;
  std::uint32_t restorePointType = 0;
  std::int64_t sequenceNumber = 0;
  std::string description;
};

/// STATEMGRSTATUS.
struct StateManagerStatus {
  std::uint32_t status = 0;
  std::int64_t sequenceNumber = 0;
};

/// The client's two entries.
class SystemRestoreClient {
 public:
  virtual ~SystemRestoreClient() = default;
  virtual bool SRSetRestorePointA(const RestorePointInfo& info, StateManagerStatus& status) = 0;
  virtual std::uint32_t SRRemoveRestorePoint(std::uint32_t sequence) = 0;
};

/// The keyword of a status: "" for 0, then SAFEMODE (10), SEQUENCE (13),
/// FILERENAME (80), DISKFULL (112), DISABLED (1058), INTERNAL (1359),
/// TIMEOUT (1460), UNINSTALLED (2147483647), UNKNOWN for any other.
std::string_view restoreStatusKeyword(std::uint32_t status);

class SystemRestore {
 public:
  /// `client` (may be null: none) must outlive the object; it is bound only
  /// when both its entries can be found.
  SystemRestore(const SystemLibraries& libraries, SystemRestoreClient* client,
                platform::machine::OsFacts facts);

  bool SystemRestoreAvailable() const { return client_ != nullptr; }
  /// `BeginRestorePoint`: the new point's sequence number (low 32 bits), or
  /// kRestoreFailed. The description is cut to 64 characters.
  std::uint32_t BeginRestorePoint(std::string_view description, std::uint32_t type);
  /// `EndRestorePoint`
  bool EndRestorePoint(std::uint32_t sequence, bool cancelled);
  /// `RemoveRestorePoint`: the client's result (0 on success), or kRestoreFailed.
  std::uint32_t RemoveRestorePoint(std::uint32_t sequence);
  /// `RestoreStatusKeyword`: the keyword of the last status.
  std::string RestoreStatusKeyword() const { return std::string(restoreStatusKeyword(lastStatus_)); }

 private:
  /// Calls the client with the last status kept as the calls say; the
  /// status record on success.
  std::optional<StateManagerStatus> setPoint(const RestorePointInfo& info);

  SystemRestoreClient* client_;
  platform::machine::OsFacts facts_;
  std::uint32_t lastStatus_ = 0;
};

}  // namespace setup
