#pragma once
// File and folder helpers over 8-bit paths that the interpreter, the engines
// and the wizard pages share: existence tests, folder creation and emptying,
// listings, path text, sizes, deletion at the next restart and the folder
// browser. None raises except ForceDirectoriesAnsi with the empty path:
// tests give false, listings that find nothing give empty lists, sizes 0, and
// deletions and creations go on past a failing entry.
//
// Links and mount points (reparse points): a recursive listing or deletion
// never descends into one. DeleteFolderContents removes the link itself and
// leaves its target alone (a mount point it cannot remove stays), so a link
// to a folder outside the tree, or to a parent, can neither be emptied nor
// make the walk loop; that holds for the folder it is handed too.
//
// The file functions have one code page here (the system code page), so the
// switch to the ANSI code page that the originals make first is nothing.
// Thread-safe: no state of their own.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winpath/file_system.h"

namespace platform::forms {
class Prompter;
}
namespace platform::machine {
struct OsFacts;
}
namespace platform::registry {
class Registry;
}

namespace setup {

class PathLayer;

/// An input/output error of the runtime (`EInOutError`): its message and
/// error code.
struct InOutError : std::runtime_error {
  InOutError(const std::string& message, int code) : std::runtime_error(message), code(code) {}
  int code;
};

/// The path with one backslash appended unless it ends with one; "" stays "".
std::string AddBackslash(std::string_view path);
/// The path without one final backslash; "" stays "".
std::string RemoveBackslash(std::string_view path);
/// The path with its extension (from the last "." of its file name) replaced
/// by `extension`, or with `extension` added when it has none:
/// "C:\x\setup.msi", ".msp" -> "C:\x\setup.msp".
std::string withExtension(std::string_view path, std::string_view extension);
/// The file name of the path without its extension (from its last "."):
/// "C:\x\setup.exe" -> "setup", "a.txt.old.txt" -> "a.txt.old".
std::string ExtractFileNameNoExt(std::string_view path);
/// The extension of the path's file name without its dot; "" for none.
std::string ExtractExtNoDot(std::string_view path);

class FileHelpers {
 public:
  /// Both must outlive the helpers.
  FileHelpers(platform::winpath::FileSystem& files, PathLayer& paths);

  /// The path names an existing file (not a folder). "" gives false.
  bool FileExistsAnsi(std::string_view path);
  /// The path names an existing folder. "" gives false.
  bool DirectoryExistsAnsi(std::string_view path);
  bool FolderExists(std::string_view path) { return DirectoryExistsAnsi(path); }

  /// Makes the folder and every missing parent, outermost first (a trailing
  /// backslash is ignored); a level that cannot be made is not reported.
  /// Throws InOutError("Unable to create directory", 3) for "".
  void ForceDirectoriesAnsi(std::string_view path);
  /// Deletes every file of the folder (read-only, hidden and system ones
  /// too); with `recursive` also empties and removes every subfolder. The
  /// folder itself stays. One trailing backslash is dropped. A folder that
  /// is a link is not emptied: the link itself is removed (a mount point
  /// stays as it is). The tree is walked from folder to folder (OpenFolder),
  /// so its depth costs nothing and no host path length cuts it short.
  void DeleteFolderContents(std::string_view folder, bool recursive);
  /// Whether `folder` is the folder `name` (ignoring case) right below
  /// `root`, once every link on the way to either is resolved: a folder
  /// that a link leads elsewhere, or that is gone, is not.
  bool isFolderNamedBelow(std::string_view folder, std::string_view root, std::string_view name);

  /// The files matching "folder\mask", each as folder + "\" + name; with
  /// `recursive` the matches of every subfolder (hidden and system ones
  /// included, depth first, same mask) come first.
  std::vector<std::string> FindFilesRecursive(std::string_view maskPath, bool recursive);
  /// As FindFilesRecursive, but the recursion enters only the folders that
  /// ListFolders gives (no hidden or system folder).
  std::vector<std::string> ListFiles(std::string_view maskPath, bool recursive);
  /// The subfolders (not hidden, not system) as folder + "\" + name; with
  /// `recursive` the nested ones come before their parent.
  std::vector<std::string> ListFolders(std::string_view folder, bool recursive);

  /// Bytes available to the caller on the drive of the path ("C:" or
  /// "\\server\share"); 0 when the query fails.
  std::uint64_t GetDriveFreeSpace(std::string_view path);
  /// The size of that drive in bytes; 0 when the query fails.
  std::uint64_t GetDriveTotalSpace(std::string_view path);
  /// `GetTempFileNameA` with a number the system chooses: a new empty file
  /// `folder` + the prefix's first three characters + a hexadecimal number
  /// (1 to FFFF) + ".tmp", made only where no file of that name exists
  /// (the next number is tried until one is free). Its path, or "" when no
  /// file could be made (a missing folder, every number taken).
  std::string GetTempFileName(std::string_view folder, std::string_view prefix);
  /// The size of the first entry a search for the path finds; 0 when none.
  std::uint64_t GetFileSize64(std::string_view path);

 private:
  /// The entries of a search, "." and ".." left out; none when it fails.
  std::vector<platform::winpath::FindEntry> search(std::string_view pattern);
  /// The sizes of the drive of the path; nothing when the query fails.
  std::optional<platform::winpath::DiskSpace> driveSpace(std::string_view path);
  /// The files of both listings; the recursion enters hidden and system
  /// folders only with `hiddenFoldersToo`, links and mount points never.
  std::vector<std::string> filesBelow(std::string_view maskPath, bool recursive,
                                      bool hiddenFoldersToo);

  platform::winpath::FileSystem& files_;
  PathLayer& paths_;
};

/// Has `path` deleted at the next restart: on the NT platform queued with the
/// restart-time moves (restart_moves.h), on Windows 9x written as the value
/// of key "NUL" in section "Rename" of the Windows folder's "wininit.ini"
/// (one such key: a later call replaces the earlier one).
void DeleteFileAtReboot(std::string_view path, const platform::machine::OsFacts& facts,
                        platform::registry::Registry& registry,
                        platform::winpath::FileSystem& files);

/// The folder the user chooses, or nothing when they cancel. With a `start`
/// folder the choice is kept inside it: a folder outside counts as no choice.
std::optional<std::string> BrowseForFolderSafe(platform::forms::Prompter& prompter,
                                               std::string_view title, std::string_view start);

}  // namespace setup
