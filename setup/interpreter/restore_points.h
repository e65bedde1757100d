#pragma once
// What "System Restore" asks of the System Restore client: a restore point
// opened before the changes and closed (and perhaps removed) after them.
// setup/engines implements it; tests use a fake. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

/// The sequence number of a restore point that could not be opened.
inline constexpr std::uint32_t kNoRestorePoint = 2147483647u;

class RestorePoints {
 public:
  virtual ~RestorePoints() = default;
  /// `BeginRestorePoint`: the new point's sequence number, or
  /// kNoRestorePoint.
  virtual std::uint32_t BeginRestorePoint(std::string_view description, std::uint32_t type) = 0;
  /// `EndRestorePoint`: true when the point was closed.
  virtual bool EndRestorePoint(std::uint32_t sequence, bool cancelled) = 0;
  /// `RemoveRestorePoint`: 0 when removed.
  virtual std::uint32_t RemoveRestorePoint(std::uint32_t sequence) = 0;
  /// `RestoreStatusKeyword`: "" after a call that worked, else the keyword
  /// of its status ("DISABLED", "UNINSTALLED" ...).
  virtual std::string RestoreStatusKeyword() = 0;
};

}  // namespace setup
