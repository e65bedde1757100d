#pragma once
// The support folder: the private folder of one run in the user's temporary
// folder, where the setup archive is unpacked and the pages are read from.
// It is "kiv" + N for the first N whose name is free, made in one step
// (mkdir) with mode 0700, so a name taken meanwhile, by another run or as
// a planted link, only moves the run on to the next number: a run never
// reuses a folder and never follows a link to one.

#include <string>

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class FileHelpers;

/// The most numbers tried before giving up.
inline constexpr int kSupportFolderAttempts = 100000;

/// Makes the support folder in `temporaryFolder` (Windows path with a
/// trailing backslash) and returns its Windows path with a trailing
/// backslash. Throws platform::winpath::FileError when the temporary folder
/// cannot be used or every number is taken.
std::string createSupportFolder(platform::winpath::FileSystem& files,
                                const std::string& temporaryFolder);

/// Empties the support folder (three passes: the later ones catch files
/// that were still in use) and removes it. Links in it go without their
/// targets. Nothing for "" or a folder that is gone; failures are ignored.
void removeSupportFolder(platform::winpath::FileSystem& files, FileHelpers& helpers,
                         const std::string& folder);

}  // namespace setup
