#pragma once
// A snapshot of a machine root, for the end-to-end tests that must show what
// a run of `setup` changed, or that it changed nothing: the file tree below
// the root (relative names, kinds, permission bits, bytes) and a text dump of
// the registry file kept there. Two snapshots compare into a list of
// readable differences. Modification times are left out: a test compares
// contents, not when they were written.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace machine_snapshot {

/// One entry of the file tree.
struct TreeEntry {
  char kind = 'f';    // 'd' folder, 'f' file, 'l' symbolic link, '?' anything else
  unsigned mode = 0;  // the permission bits (07777)
  std::string bytes;  // a file's contents; a link's target; "" otherwise
};

struct MachineSnapshot {
  /// Every entry below the root, by its path relative to the root ("/"
  /// separators), except the registry file and its SQLite companions.
  std::map<std::string, TreeEntry> files;
  /// The registry, one line per key and one per value, keys depth-first in
  /// the store's listing order, the values of a key sorted by name:
  ///   [HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
  ///   [HKEY_LOCAL_MACHINE\SOFTWARE\Vendor] security 0102...
  ///   HKEY_LOCAL_MACHINE\SOFTWARE\Vendor "Path" REG_SZ "C:\\KR\x00"
  ///   HKEY_LOCAL_MACHINE\SOFTWARE\Vendor "Count" REG_DWORD hex:02,00,00,00
  /// String types show their bytes escaped ("\\", "\"", "\xNN" outside
  /// printable ASCII), other types as hex; both keep every byte.
  std::vector<std::string> registry;

  /// The registry lines joined with "\n".
  std::string registryText() const;
};

/// Takes the snapshot of the machine root `root`. A root without a
/// registry file has an empty registry (the file is not made).
/// Throws std::runtime_error when the tree or the registry cannot be read.
MachineSnapshot takeMachineSnapshot(const std::filesystem::path& root);

/// Every difference from `before` to `after`, one line each, in a stable
/// order (files by path, then registry lines):
///   "+ folder drive_c/KR"            "- file drive_c/x.txt"
///   "~ file drive_c/a.ini: 12 -> 14 bytes, first difference at byte 3"
///   "~ mode drive_c/kevarun: 0644 -> 0755"
///   "+ registry HKEY_LOCAL_MACHINE\... \"Name\" REG_SZ \"...\""
/// Empty when the two are the same.
std::vector<std::string> snapshotChanges(const MachineSnapshot& before,
                                         const MachineSnapshot& after);

/// The first `maxLines` changes, one per line, followed by "... and N more"
/// when there are more; "" when the snapshots are the same. For a test's
/// failure message.
std::string snapshotDiff(const MachineSnapshot& before, const MachineSnapshot& after,
                         std::size_t maxLines = 40);

}  // namespace machine_snapshot
