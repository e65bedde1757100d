/*
 * Guards disk writes with two budgets, a fixed bound on the running total and a measured allowance
 * of free space that each granted block draws down.
 */
#include "setup/system/write_room.h"

#include <sys/statvfs.h>

namespace setup {

std::uint64_t freeBytesAt(const std::string& hostFolder) {
  struct statvfs info {};
  if (::statvfs(hostFolder.empty() ? "/" : hostFolder.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

WriteRoom::WriteRoom(std::function<std::uint64_t()> freeBytes, std::uint64_t limit)
    : freeBytes_(std::move(freeBytes)), limit_(limit) {}

bool WriteRoom::fits(std::uint64_t total) const {
  return total <= limit_ && total <= freeBytes_();
}

bool WriteRoom::take(std::uint64_t bytes) {
  // Grants keep written_ at or below limit_, so this subtraction cannot wrap, while written_ +
  // bytes could.
  if (bytes > limit_ - written_) return false;
  if (bytes > room_) {
    room_ = freeBytes_();
    if (bytes > room_) return false;
  }
  room_ -= bytes;
  written_ += bytes;
  return true;
}

}  // namespace setup
