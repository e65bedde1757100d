#pragma once
// The case-insensitive lookup of one name in a host folder, at a cost that
// does not grow with the folder's size.
//
// A folder is listed the first time a name is looked up in it; from a
// handful of entries on, its names are kept, folded by the code page's table, in
// an index that the kernel keeps up to date: each indexed folder carries an
// inotify watch, and the notices of every create, rename and delete in it
// (this process's and any other's, delivered as the change is made) are
// read before each lookup. So a name another process made or took away an
// instant before is seen, whatever the resolution of the folder's time
// stamps; nothing rests on them.
//
// Where the notices cannot be had the folder is listed at each lookup, as
// without an index: a folder on a network file system (NFS, SMB, FUSE...,
// whose other writers are on other machines), no inotify instance or watch
// left, no /proc. A queue that overflowed drops every index (they are made
// again on use). At most kMaxIndexedFolders folders are indexed; the least
// recently used goes first.
//
// An index belongs to the folder itself (device and inode), not to a path:
// two paths to one folder share it, and a folder renamed keeps it; the
// caller gives the folder's identity as it found it, and an index of another
// folder is never used for it.
//
// Thread-safe (one mutex). The inotify descriptor is close-on-exec.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::winpath {

class FolderNames {
 public:
  /// Folders below this many entries are listed at each lookup. Low: a
  /// listing costs six calls, an indexed lookup one, so a folder being
  /// filled (each new file looked up several times) is soon cheaper indexed.
  static constexpr std::size_t kMinIndexedEntries = 8;
  static constexpr std::size_t kMaxIndexedFolders = 256;

  FolderNames();
  ~FolderNames();
  FolderNames(const FolderNames&) = delete;
  FolderNames& operator=(const FolderNames&) = delete;

  /// The entry (its host name) of the folder at `folder` (host path; device
  /// `dev`, inode `ino` as the caller found it) whose name equals `name`
  /// (code page) ignoring case by the code page's table: the entry spelt as
  /// `name` is when there is one, else the first in byte order of the host
  /// names. Nothing when none matches or the folder cannot be listed.
  std::optional<std::string> find(const std::string& folder, dev_t dev, ino_t ino,
                                  std::string_view name);
  /// The same, the folder's identity read here.
  std::optional<std::string> find(const std::string& folder, std::string_view name);

  /// How many folders are indexed now (tests).
  std::size_t indexedFolders();

  /// The process's index, shared by every path mapper.
  static FolderNames& shared();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The fold key of a name as lookups compare it: the code page's upper case.
std::string folderNameKey(std::string_view name);

}  // namespace platform::winpath
