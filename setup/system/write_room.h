#pragma once
// How much one operation may write to a file system: never more than a
// bound of its own, and never more than the file system has free. An
// archive of a few megabytes can hold entries of many gigabytes, and a
// server can promise (or send) terabytes; without a bound either fills the
// disk before anything notices. The caller checks the room before its first
// byte (against the sizes it is promised) and takes it again before each
// block it writes; the free space is measured anew whenever the room known
// runs out, so that a file system that fills meanwhile stops it too.
// Not thread-safe: one writer.

#include <cstdint>
#include <functional>
#include <string>

namespace setup {

/// The bytes the file system of a host folder has free for the calling
/// user; 0 when that cannot be had.
std::uint64_t freeBytesAt(const std::string& hostFolder);

class WriteRoom {
 public:
  /// `freeBytes` gives the free space of the place written to; `limit` is
  /// the bound of the whole operation.
  WriteRoom(std::function<std::uint64_t()> freeBytes, std::uint64_t limit);

  /// Whether `total` bytes may be written at all: within the bound and the
  /// space free now.
  bool fits(std::uint64_t total) const;
  /// Takes the room for `bytes` more; false (nothing taken) when they would
  /// pass the bound or the free space.
  bool take(std::uint64_t bytes);
  std::uint64_t limit() const { return limit_; }

 private:
  std::function<std::uint64_t()> freeBytes_;
  std::uint64_t limit_;
  std::uint64_t written_ = 0;
  std::uint64_t room_ = 0;  // free space known to be left, measured lazily
};

}  // namespace setup
