#pragma once
// The moves and deletions Windows carries out at its next restart
// (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT): the REG_MULTI_SZ value
// "PendingFileRenameOperations" of the Session Manager key below
// HKLM\SYSTEM holds pairs of strings, the source as "\??\" + path and the
// target the same way, or "" for a deletion.

#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {
class Registry;
}

namespace setup {

inline constexpr std::string_view kSessionManagerKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr std::string_view kPendingRenamesValue = "PendingFileRenameOperations";

/// Appends the move of `from` to `to` ("" deletes `from`) to the queue.
/// False when the registry cannot be written (its last error tells why).
bool queueMoveAtRestart(platform::registry::Registry& registry, std::string_view from,
                        std::string_view to);

/// The queue as its strings, in order ("\??\C:\a", "", ...).
std::vector<std::string> pendingRestartMoves(platform::registry::Registry& registry);

}  // namespace setup
