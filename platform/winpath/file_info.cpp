/*
 * Shifts times between the FILETIME epoch and the system_clock epoch; both sides count 100-ns
 * ticks, so nothing is rounded.
 */
#include "platform/winpath/file_info.h"

namespace platform::winpath {
namespace {

// 1601-01-01 to 1970-01-01 in 100-ns units.
constexpr std::int64_t kEpochDelta = 116444736000000000LL;

}  // namespace

std::uint64_t fileTimeFromTimePoint(FileTimePoint t) {
  return static_cast<std::uint64_t>(t.time_since_epoch().count() + kEpochDelta);
}

// FILETIME 0 becomes -116444736000000000 ticks, hence the signed cast before subtracting.
FileTimePoint timePointFromFileTime(std::uint64_t fileTime) {
  return FileTimePoint(FileTimeTicks(static_cast<std::int64_t>(fileTime) - kEpochDelta));
}

}  // namespace platform::winpath
