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
/// letter at the start of any component ("C:x", "./C:x", "a/C:x"), or a ".."
/// component anywhere.
std::optional<std::string> entryPathBelowDestination(std::string_view name, bool keepFolders);

/// Whether a link at `linkPath` (as entryPathBelowDestination gives it)
/// pointing at `target` stays below the destination as text: the target is
/// relative, has no drive letter in any component, and its ".." components
/// never climb above the destination. Links met on the way (other entries)
/// are not followed here: the extraction checks where each link written
/// actually leads once every entry is in place.
bool linkTargetStaysInside(std::string_view linkPath, std::string_view target);

}  // namespace kiv
