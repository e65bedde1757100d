#pragma once
// Writing a whole file so that a failed write never leaves it cut short:
// the new content goes to a file of its own beside the old one, which then
// takes the old one's place in one step. Thread-safe as the file system is.

#include <string_view>

namespace platform::winpath {
class FileSystem;
}

namespace setup {

/// Writes `bytes` as the whole content of `path` (created when missing).
/// The old file stays as it was until the new one is complete; then the new
/// one replaces it, keeping its attributes and access bits. A read-only file
/// or a folder is refused with 5; a path that is a link is written through
/// the link, as Windows does. Throws the file layer's FileError of the
/// failing step; the file made beside the old one is removed again.
void writeWholeFile(platform::winpath::FileSystem& files, std::string_view path,
                    std::string_view bytes);

}  // namespace setup
