#pragma once
// Where an archive entry may be written: the rules that keep every entry
// below the destination folder, whatever its stored name says. Pure text
// rules over the stored names; "\" and "/" both separate folders, as in the
// archives made on Windows.

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

/// The path below the destination an entry named `name` goes to, its folders
/// joined by "/", empty components and "." dropped; with `keepFolders`
/// false, its last name alone. "" for the destination itself ("./").
/// Nothing when the name is refused: an absolute path ("/x", "\x"), a drive
/// letter ("C:x"), or a ".." component anywhere.
std::optional<std::string> entryPathBelowDestination(std::string_view name, bool keepFolders);

/// Whether a link at `linkPath` (as entryPathBelowDestination gives it)
/// pointing at `target` resolves below the destination: the target is
/// relative, has no drive letter, and its ".." components never climb above
/// the destination.
bool linkTargetStaysInside(std::string_view linkPath, std::string_view target);

}  // namespace kiv
