#pragma once
// The Unicode-safe path layer: setup works with 8-bit paths in the system
// code page, and a folder whose name the code page cannot hold comes back
// from the 8-bit calls with "?" in it. The layer finds the real (wide) form
// of such a path and turns it into one the 8-bit calls can use: its 8.3
// short form where there is one, else a substitute drive letter (z: and
// down) defined for the folder for the rest of the run. It also gives the
// folder tests a long-path fallback and wraps the calls that return the
// program path, the temporary folder and the shell folders so that they never
// return a path with "?".
//
// The calls underneath are a PathCalls (path_calls.h); over platform/winpath
// the wide and short-name fallbacks are identities, and a substitute drive is
// the drive's folder below the machine root linked to the mapped folder.
//
// `PathMappings`: the substitute drives this layer defined, in the order of
// definition, as triples of lines: the drive in lower case ("z:"), the
// mapped folder as its lower-cased 8-bit text, and a marker: "2147483647"
// for a temporary mapping, "0" for a lasting one. The destructor removes them
// all, as the process end does.
//
// Thread-safe: the mappings are guarded by a mutex (in practice one thread
// at a time changes them: start-up, then the one media or archive job).

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/os_facts.h"
#include "setup/system/path_calls.h"

namespace setup {

/// The Windows code of an insufficient buffer, which GetModuleFileNameSafe
/// returns in place of a length.
inline constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;

/// The marker of a temporary mapping: the largest signed 32-bit value.
inline constexpr std::string_view kTemporaryMappingMarker = "2147483647";

class PathLayer {
 public:
  /// `calls` must outlive the layer; `facts` say which Windows runs (before
  /// Windows XP the layer maps nothing; 9x is not the NT platform).
  PathLayer(PathCalls& calls, platform::machine::OsFacts facts);
  ~PathLayer();
  PathLayer(const PathLayer&) = delete;
  PathLayer& operator=(const PathLayer&) = delete;

  // Long-path folder and file tests: the 8-bit call on the path as given,
  // and on failure the wide call on "\\?\" + the path.

  /// The path names a folder. "" gives false.
  bool LongDirectoryExists(std::string_view path);
  /// One folder made (its parent must exist).
  bool LongCreateDir(std::string_view path);
  /// One empty folder removed.
  bool LongRemoveDir(std::string_view path);
  /// The wide path names something that is not a folder.
  bool LongFileExists(std::wstring_view path);

  // Resolving and mapping.

  /// The long form of the path; with `wantName` only its last name as the
  /// search reports it. "" when it cannot be had.
  std::wstring GetLongPathWide(std::string_view path, bool wantName);
  /// The wide path of the entry that an 8-bit path (perhaps holding "?")
  /// means: its folder and the folder's 8-bit listing are walked in step and
  /// the first entry whose 8-bit or 8.3 name equals the path's last name is
  /// taken. A folder that cannot be listed is resolved the same way first.
  /// "" when nothing matches.
  std::wstring AnsiPathToWide(std::string_view path);
  /// An 8-bit path for the wide one: its 8-bit form when that holds no "?"
  /// and `temporary` is false; else a path on a substitute drive (one defined
  /// now if the folder has none yet). A path directly below a drive root is
  /// never mapped.
  std::string MapWidePathToAnsi(std::wstring_view path, bool temporary);
  /// The entry point for 8-bit paths: a usable 8-bit path for `path`.
  std::string SafeAnsiPath(std::string_view path, bool temporary);
  /// Removes the temporary mappings, or every one with `all`, last first.
  void RemovePathMappings(bool all);
  /// `PathMappings`, three lines per mapping.
  std::vector<std::string> pathMappings() const;

  // Safe wrappers.

  /// The temporary folder with a trailing backslash.
  std::string GetTempPathSafe();
  /// The program's file name into `buffer` (`size` bytes): its length, or
  /// ERROR_INSUFFICIENT_BUFFER with the name cut to size - 1 bytes and
  /// terminated. (Only the program itself is a module here.)
  std::uint32_t GetModuleFileNameSafe(char* buffer, std::uint32_t size);
  /// Command-line argument `index`; 0 is the program's file name.
  std::string ParamStrNT(int index);
  std::string ParamStrSafe(int index);
  /// The shell folder `csidl` (no trailing backslash), or nothing.
  std::optional<std::string> GetShellFolderPath(int csidl);
  /// The 8-bit path of a shell item list, or nothing.
  std::optional<std::string> GetPathFromIDListSafe(const ItemIdList& list);
  /// The files that match "folder\mask" (with `recursive`, those of every
  /// subfolder first, depth first), each as a path the 8-bit calls can open.
  /// A link or mount point is never descended into.
  std::vector<std::string> FindFilesWide(std::string_view maskPath, bool recursive);

 private:
  /// Before Windows XP nothing is mapped.
  bool beforeXp() const;
  std::string mapLocked(std::wstring_view path, bool temporary);

  PathCalls& calls_;
  platform::machine::OsFacts facts_;
  mutable std::mutex mutex_;
  std::vector<std::string> mappings_;  // `PathMappings`, guarded by mutex_
};

/// `StrCopyIfAssigned`: copies the NUL-terminated `source`, NUL included,
/// into `destination` when `source` is not null; the caller sizes it.
void StrCopyIfAssigned(char* destination, const char* source);

/// The folder part of an 8-bit path with its trailing separator ("C:\a\b"
/// -> "C:\a\", "C:x" -> "C:", "x" -> ""); "\", "/" and ":" end a folder.
std::string folderPart(std::string_view path);
/// The name after the folder part.
std::string namePart(std::string_view path);
/// The drive of a path: "C:" or "\\server\share"; "" when it has none.
std::string drivePart(std::string_view path);

}  // namespace setup
