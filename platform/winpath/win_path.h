#pragma once
// Pure helpers on Windows path text (bytes in the system code page). Both
// programs keep Windows-form paths in their logic; these helpers never touch
// the disk. Forms understood:
//   "C:\a\b"         drive path (absolute); "C:a" and "C:" are drive-relative
//   "\\server\share\a" UNC path (absolute; "\\server\share" is its root)
//   "\\?\C:\a", "\\?\UNC\server\share\a"  long-path prefixes, read as above
//   "\a"             rooted: on the current folder's drive or share
//   "a\b", "..\a"    relative to the current folder
//   "/srv/a"         a host path (absolute); "\" inside it counts as "/"
// "/" and "\" both separate components, in a host path too, where each is
// kept as written ("/opt/kr\KR_IN\a.txt" stays so), so that a name the
// programs compose from a host folder and cut at its last "\" comes apart
// as it does from a Windows folder. (A host name holding "\" cannot be
// reached.)

#include <string>
#include <string_view>

namespace platform::winpath {

/// True for a drive path "C:\...", a UNC path and a host path.
bool isAbsolute(std::string_view path);
/// True for a path that starts with "/" (a host path, see above).
bool isHostPath(std::string_view path);
/// True for a long-path form that names no drive and no share ("\\?\..\x",
/// "\\?\/etc"): it names nothing on the machine, and mapping it fails.
bool isStrayLongPath(std::string_view path);

/// `folder` + "\" + `name` with one separator between them (separators at the
/// start of `name` are dropped); an empty folder gives `name`. A host folder
/// gets "\" too.
std::string joinPath(std::string_view folder, std::string_view name);

/// The folder holding the path's last component, without a trailing
/// separator except at a root: "C:\a\b" -> "C:\a", "C:\a" -> "C:\",
/// "\\s\sh\a" -> "\\s\sh", "/x" -> "/", "a" -> "". A root gives "".
/// A trailing separator of the path is ignored ("C:\a\b\" -> "C:\a").
std::string parentOf(std::string_view path);

/// The last component: "C:\a\b.txt" -> "b.txt", "C:b.txt" -> "b.txt",
/// "C:\a\" -> "" (a trailing separator leaves no name).
std::string fileNameOf(std::string_view path);

/// The file name's extension with its dot: "a.txt.old" -> ".old",
/// "README" -> "", ".profile" -> ".profile".
std::string extensionOf(std::string_view path);
/// The file name without its extension: "a.txt.old" -> "a.txt",
/// ".profile" -> "".
std::string stemOf(std::string_view path);

/// One backslash appended unless the path ends with one; "" stays "".
std::string addBackslash(std::string_view path);
/// The path without one final backslash; "" stays "".
std::string removeBackslash(std::string_view path);

/// Lexical clean-up: separators become "\" (a host path keeps each as written,
/// a run of them reduced to its last), repeated separators collapse, "." components go and ".."
/// removes the component before it; ".." at a root stays at the root (as on Windows), a relative
/// path keeps its leading "..". A trailing separator is kept. The drive
/// letter is kept as written.
std::string normalizePath(std::string_view path);

/// The absolute form of `path` (GetFullPathName): a relative path is joined
/// to `currentFolder`; a rooted path "\a" takes the root of `currentFolder`;
/// "C:a" is joined to `currentFolder` when that is on drive C:, else to "C:\".
/// The result is normalised. `currentFolder` must be absolute. A stray
/// long path (isStrayLongPath) comes back as given.
std::string fullPathOf(std::string_view path, std::string_view currentFolder);

/// As fullPathOf, for a program whose Windows paths must stay on the
/// machine: with a host current folder (a program run from outside the
/// machine root), a rooted path "\a" is on drive C: ("C:\a"), and ".." in a
/// relative path never climbs above the current folder ("..\..\a" against
/// "/media/setup" is "/media/setup\a"). With a Windows current folder both
/// are as fullPathOf gives them (".." stops at the drive's or share's root).
std::string confinedFullPathOf(std::string_view path, std::string_view currentFolder);

/// Length of the root of `path`: 3 for "C:\", 2 for "C:", the length of
/// "\\server\share\" (or "\\server\share"), 1 for "\" or "/", 0 for a
/// relative path. (For a path without a long-path prefix.)
std::size_t rootLength(std::string_view path);

}  // namespace platform::winpath
