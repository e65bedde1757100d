#pragma once
// The host file system's open folder (HostFileSystem::openFolder), held by
// its descriptor; for the host file system's own sources (they alone
// include this header).

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winpath/file_info.h"
#include "platform/winpath/file_system.h"

namespace platform::winpath {

/// The entries of the open folder `dir` whose names `mask` matches, "." and
/// ".." left out, ordered by name ignoring case (then by bytes). `host` is
/// the folder's host path, used only where /proc is missing. With
/// `forChanges` (OpenFolder::findNames), the entries come in the folder's
/// own order, and one the folder says is a file (no folder, no link) is not
/// looked at: it carries its names and identity only. Throws 5 (or the code
/// of the failure) when the folder cannot be read whole.
/// (host_file_system.cpp)
std::vector<FindEntry> readEntries(DIR* dir, const std::string& host, std::string_view mask,
                                   std::string_view path, bool forChanges = false);

/// The host file system's calls that its open folders share
/// (host_file_system.cpp).
namespace hostcalls {

/// The sharing lock of an open file, as a change of it takes it: 32 when
/// another holder's conflicts (`write`: any lock of another).
void takeLock(int fd, bool write, ShareMode share, const char* op, std::string_view path);
/// The stored attribute bits of the entry `name` of the open folder
/// `folder` (host path `host`), or nothing when it has none.
std::optional<std::uint32_t> storedBitsAt(int folder, const char* name, const std::string& host);
/// Gives the file or folder at `host`, whose status is `st`, the attributes
/// as FileSystem::setAttributes sets them; throws as it does.
void applyAttributes(const std::string& host, const struct stat& st, std::uint32_t attributes,
                     const char* op, std::string_view path);

}  // namespace hostcalls

}  // namespace platform::winpath
