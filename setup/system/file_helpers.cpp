/*
 * Puts file and folder chores on top of a file system whose calls throw FileError, and turns most
 * refusals into false, an empty list or 0. FindFilesRecursive and ListFiles are one walk,
 * filesBelow, with a different rule for hidden folders; the listings read folders through search.
 * DeleteFolderContents judges the folder it is handed and leaves the rest to deleteContents, which
 * goes from open folder to open folder. The object holds only references to the file system and
 * the path layer, while restart deletion and the folder browser are free functions that get what
 * they need as arguments.
 */
#include "setup/system/file_helpers.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/forms/prompter.h"
#include "platform/machine/os_facts.h"
#include "platform/profile/private_profile.h"
#include "platform/profile/winpath_profile_files.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "platform/winpath/win_path.h"
#include "setup/system/path_layer.h"
#include "setup/system/restart_moves.h"
#include "setup/system/shell_folders.h"

namespace setup {
namespace {

using platform::winpath::FileError;
using platform::winpath::FindEntry;

/// The runtime's code for a path that cannot be made.
constexpr int kPathNotFoundCode = 3;

// The listings use this to decide where to descend, so a hidden or system folder drops out with
// everything below it.
bool isNormalFolder(const FindEntry& e) {
  return e.isDirectory() && !e.isHidden() && !e.isSystem();
}

/// Runs a change; false when it was refused.
template <typename Change>
bool attempt(Change&& change) {
  // Only FileError counts as a refusal; any other exception passes through to the caller.
  try {
    change();
    return true;
  } catch (const FileError&) {
    return false;
  }
}

/// DeleteFolderContents below the open folder `dir`.
void deleteContents(platform::winpath::OpenFolder& dir, bool recursive) {
  // The entries are collected before the first deletion, so the loop does not depend on a folder
  // that is changing. If the listing is refused, nothing in this folder is touched.
  std::vector<FindEntry> entries;
  if (!attempt([&] { entries = dir.findNames("*.*"); })) return;
  for (const FindEntry& e : entries) {
    if (!e.isDirectory()) {
      // A link's attributes are its target's: they are left alone. A file
      // whose attributes cannot be set, or that is in use, stays; the walk
      // goes on.
      attempt([&] {
        if (!e.isReparsePoint())
          dir.setEntryAttributes(e, platform::winpath::FILE_ATTRIBUTE_NORMAL);
        dir.deleteEntry(e);
      });
      continue;
    }
    // Without recursive, subfolders stay, and so do links to folders.
    if (!recursive) continue;
    // A link or mount point is not entered: the link goes, its target stays.
    std::unique_ptr<platform::winpath::OpenFolder> sub;
    if (!e.isReparsePoint() && attempt([&] { sub = dir.openSubfolder(e); }) && sub)
      deleteContents(*sub, true);
    sub.reset();  // closed before its folder goes on
    // Tried for links and for subfolders that could not be opened as well; a refusal costs only
    // this entry and the loop goes on.
    attempt([&] { dir.removeSubfolder(e); });
  }
}

}  // namespace

std::string AddBackslash(std::string_view path) {
  return platform::winpath::addBackslash(path);
}

std::string withExtension(std::string_view path, std::string_view extension) {
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.find_last_of("\\/");
  // A dot before the last separator belongs to a folder name: for "C:\v1.2\setup" the dot is at 5
  // and the backslash at 7, so ".msi" is appended and gives "C:\v1.2\setup.msi".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    dot = path.size();
  return std::string(path.substr(0, dot)) + std::string(extension);
}

std::string RemoveBackslash(std::string_view path) {
  return platform::winpath::removeBackslash(path);
}

std::string ExtractFileNameNoExt(std::string_view path) {
  std::string name = namePart(path);
  std::size_t dot = name.rfind('.');
  // A file name whose only dot comes first, such as ".cfg", gives "".
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtractExtNoDot(std::string_view path) {
  std::string name = namePart(path);
  std::size_t dot = name.rfind('.');
  // A name that ends in its dot gives "", the same as a name without one.
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

FileHelpers::FileHelpers(platform::winpath::FileSystem& files, PathLayer& paths)
    : files_(files), paths_(paths) {}

std::vector<FindEntry> FileHelpers::search(std::string_view pattern) {
  std::vector<FindEntry> found;
  try {
    found = files_.findFiles(pattern);
  } catch (const FileError&) {
    return {};
  }
  // The recursive listings build the next path from these names, so a "." left in would send them
  // into the same folder again and again.
  std::erase_if(found, [](const FindEntry& e) { return e.name == "." || e.name == ".."; });
  return found;
}

bool FileHelpers::FileExistsAnsi(std::string_view path) {
  return !path.empty() && files_.isFile(path);
}

bool FileHelpers::DirectoryExistsAnsi(std::string_view path) {
  return !path.empty() && files_.isDirectory(path);
}

void FileHelpers::ForceDirectoriesAnsi(std::string_view path) {
  if (path.empty()) throw InOutError("Unable to create directory", kPathNotFoundCode);
  std::string folder = RemoveBackslash(path);
  // A bare drive such as "C:" is shorter than 3 and cannot be made; together with the first
  // existing folder on the way up, it ends the recursion.
  if (folder.size() < 3 || paths_.LongDirectoryExists(folder)) return;
  std::string parent = RemoveBackslash(folderPart(folder));
  // Stops where the path has no shorter parent, since the recursion would otherwise never end.
  if (parent.size() >= folder.size() || folderPart(folder) == folder) return;
  // Parents come first: for "C:\a\b" with neither folder there, the calls go down to "C:", which
  // returns, then "C:\a" is made and last "C:\a\b".
  if (!parent.empty()) ForceDirectoriesAnsi(parent);
  paths_.LongCreateDir(folder);
}

void FileHelpers::DeleteFolderContents(std::string_view folderPath, bool recursive) {
  const std::string folder = RemoveBackslash(folderPath);
  std::optional<platform::winpath::FileInfo> info = files_.fileInfo(folder);
  if (!info || !info->isDirectory()) return;
  if (info->isReparsePoint()) {
    // Handed a link: its target belongs to someone else.
    paths_.LongRemoveDir(folder);
    return;
  }
  std::unique_ptr<platform::winpath::OpenFolder> dir;
  // A folder that cannot be opened is left as it is, without a report.
  if (attempt([&] { dir = files_.openFolder(folder); }) && dir) deleteContents(*dir, recursive);
}

bool FileHelpers::isFolderNamedBelow(std::string_view folder, std::string_view root,
                                     std::string_view name) {
  // Gives the real host path with its links followed. canonical fails for a path that does not
  // exist, so a folder that is gone ends as nothing, as does a name that hostPath refuses.
  auto resolved = [&](std::string_view path) -> std::optional<std::filesystem::path> {
    std::error_code error;
    std::filesystem::path host;
    try {
      host = std::filesystem::canonical(files_.hostPath(RemoveBackslash(path)), error);
    } catch (const FileError&) {
      return std::nullopt;  // a name no folder can have
    }
    if (error) return std::nullopt;
    return host;
  };
  std::optional<std::filesystem::path> resolvedFolder = resolved(folder);
  std::optional<std::filesystem::path> resolvedRoot = resolved(root);
  if (!resolvedFolder || !resolvedRoot || !std::filesystem::is_directory(*resolvedFolder))
    return false;
  // Only the immediate parent is compared, so a folder two levels below the root does not count.
  // The host's file name is converted from UTF-8 first, because name is 8-bit text.
  return resolvedFolder->parent_path() == *resolvedRoot &&
         platform::text::equalsNoCase(platform::text::fromUtf8(resolvedFolder->filename().string()),
                                      name);
}

std::vector<std::string> FileHelpers::filesBelow(std::string_view maskPath, bool recursive,
                                                 bool hiddenFoldersToo) {
  // A mask without a folder part leaves this "", and the results are then bare names.
  const std::string folder = AddBackslash(folderPart(maskPath));
  const std::string mask = namePart(maskPath);
  std::vector<std::string> found;
  if (recursive) {
    // Subfolders are searched with "*.*" and not with the mask, because "*.txt" would miss a
    // folder named "docs" and all the text files in it.
    for (const FindEntry& e : search(folder + "*.*")) {
      bool entered = hiddenFoldersToo ? e.isDirectory() : isNormalFolder(e);
      if (!entered || e.isReparsePoint()) continue;
      // The mask moves down with the folder: "C:\a\*.txt" becomes "C:\a\b\*.txt" for subfolder b.
      auto inner = filesBelow(folder + e.name + "\\" + mask, true, hiddenFoldersToo);
      found.insert(found.end(), inner.begin(), inner.end());
    }
  }
  for (const FindEntry& e : search(maskPath)) {
    if (!e.isDirectory()) found.push_back(folder + e.name);
  }
  return found;
}

std::vector<std::string> FileHelpers::FindFilesRecursive(std::string_view maskPath,
                                                         bool recursive) {
  return filesBelow(maskPath, recursive, true);
}

std::vector<std::string> FileHelpers::ListFiles(std::string_view maskPath, bool recursive) {
  return filesBelow(maskPath, recursive, false);
}

std::vector<std::string> FileHelpers::ListFolders(std::string_view folderPath, bool recursive) {
  const std::string folder = AddBackslash(folderPath);
  std::vector<std::string> found;
  for (const FindEntry& e : search(folder + "*.*")) {
    if (!isNormalFolder(e)) continue;
    const std::string path = folder + e.name;
    // A link is listed itself but not entered. For C:\a holding b, which holds c, the result is
    // "C:\a\b\c", then "C:\a\b".
    if (recursive && !e.isReparsePoint()) {
      auto inner = ListFolders(path, true);
      found.insert(found.end(), inner.begin(), inner.end());
    }
    found.push_back(path);
  }
  return found;
}

std::optional<platform::winpath::DiskSpace> FileHelpers::driveSpace(std::string_view path) {
  std::string drive = drivePart(path);
  try {
    // The drive is asked for by its root, "C:\" for "C:"; a path without a drive part is passed on
    // as it is. The temporary string lives until the call returns, so a view of it stays valid
    // that long.
    return files_.diskSpace(drive.empty() ? path : AddBackslash(drive));
  } catch (const FileError&) {
    return std::nullopt;
  }
}

std::uint64_t FileHelpers::GetDriveFreeSpace(std::string_view path) {
  std::optional<platform::winpath::DiskSpace> space = driveSpace(path);
  // A failed query and a drive with no room left look the same to the caller.
  return space ? space->availableToCaller : 0;
}

std::uint64_t FileHelpers::GetDriveTotalSpace(std::string_view path) {
  std::optional<platform::winpath::DiskSpace> space = driveSpace(path);
  return space ? space->total : 0;
}

std::string FileHelpers::GetTempFileName(std::string_view folder, std::string_view prefix) {
  constexpr unsigned kNumbers = 0xFFFF;
  // The system starts from its tick count; any start spreads the names.
  auto ticks = std::chrono::steady_clock::now().time_since_epoch();
  unsigned start = static_cast<unsigned>(
      std::chrono::duration_cast<std::chrono::milliseconds>(ticks).count() % kNumbers);
  std::string base = AddBackslash(folder) + std::string(prefix.substr(0, 3));
  for (unsigned i = 0; i < kNumbers; ++i) {
    char number[8];
    // The remainder plus 1 stays within 1 to FFFF and wraps, so each number is tried at most once:
    // a start of FFFE gives "FFFF", then "1". Four digits and the NUL fit the buffer.
    std::snprintf(number, sizeof number, "%X", (start + i) % kNumbers + 1);
    std::string path = base + number + ".tmp";
    try {
      // CreateNew tests and makes the file in one step; a separate existence test would let
      // another program take the name in between.
      files_.openFile(path, platform::winpath::OpenMode::CreateNew);
      return path;
    } catch (const FileError& e) {
      // Only a taken name is worth another number. Other errors, such as a missing folder, end the
      // search at once.
      if (e.win32 != platform::winpath::ERROR_FILE_EXISTS) return {};
    }
  }
  return {};
}

std::uint64_t FileHelpers::GetFileSize64(std::string_view path) {
  std::vector<FindEntry> found;
  try {
    // The size comes from the folder entry, so the file itself need not be opened.
    found = files_.findFiles(path);
  } catch (const FileError&) {
    return 0;
  }
  return found.empty() ? 0 : found.front().size;
}

void DeleteFileAtReboot(std::string_view path, const platform::machine::OsFacts& facts,
                        platform::registry::Registry& registry,
                        platform::winpath::FileSystem& files) {
  if (facts.platformNt) {
    // The empty destination makes the queued move a deletion.
    queueMoveAtRestart(registry, path, "");
    return;
  }
  // There are no 8.3 names here: the short form of a path is the path.
  platform::profile::WinPathProfileFiles profiles(files);
  platform::profile::writePrivateProfileString(profiles, "Rename", "NUL", path,
                                               std::string(kWindowsFolder) + "\\wininit.ini");
}

std::optional<std::string> BrowseForFolderSafe(platform::forms::Prompter& prompter,
                                               std::string_view title, std::string_view start) {
  auto chosen = prompter.chooseFolder({std::string(title), std::string(start)});
  // Without a start folder there is nothing to stay inside, so any choice stands.
  if (!chosen || start.empty()) return chosen;
  // The dialog's root is the start folder: nothing above it can be chosen.
  std::string root = AddBackslash(start);
  // Both sides end in a backslash before the comparison, so with start "C:\Data" the choice
  // "C:\Data2" is refused, while "C:\Data" itself passes.
  std::string choice = AddBackslash(*chosen);
  if (choice.size() < root.size() ||
      !platform::text::equalsNoCase(std::string_view(choice).substr(0, root.size()), root))
    return std::nullopt;
  return chosen;
}

}  // namespace setup
