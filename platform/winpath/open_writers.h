#pragma once
// Which files the processes of this machine hold open for writing: a file a
// program is still writing must not be taken by another that reads it whole.
// Windows keeps such a file from others through the writer's share mode;
// Linux has no such lock, so the holders are found in /proc (each process's
// "fd" links and the access mode in its "fdinfo").
//
// Only the processes this one may inspect are seen: its own user's, every
// process for root. A writer on another machine (a network share) is not
// seen at all: callers that must also cover it wait for the file to stop
// changing.

#include <cstdint>
#include <vector>

namespace platform::winpath {

/// A file as FileInfo identifies it (volume and file index: the host's
/// device and inode).
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t fileIndex = 0;
  bool operator==(const FileId&) const = default;
};

/// The `candidates` that some process (this one included) holds open for
/// writing or for reading and writing, in the order given. Never throws: a
/// process that ends or cannot be read during the scan is passed over.
/// Costs one stat per open descriptor of every visible process; call it
/// once for all the files in question.
std::vector<FileId> openForWriting(const std::vector<FileId>& candidates);

}  // namespace platform::winpath
