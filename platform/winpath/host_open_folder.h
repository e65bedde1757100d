#pragma once
// The host file system's open folder (HostFileSystem::openFolder), held by
// its descriptor; for the host file system's own sources (they alone
// include this header).

#include <dirent.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/winpath/file_info.h"

namespace platform::winpath {

/// The entries of the open folder `dir` whose names `mask` matches, "." and
/// ".." left out, ordered by name ignoring case (then by bytes). `host` is
/// the folder's host path, used only where /proc is missing. Throws 5 (or
/// the code of the failure) when the folder cannot be read whole.
/// (host_file_system.cpp)
std::vector<FindEntry> readEntries(DIR* dir, const std::string& host, std::string_view mask,
                                   std::string_view path);

}  // namespace platform::winpath
