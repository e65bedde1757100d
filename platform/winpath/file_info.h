#pragma once
// What the file layer tells about a file: Win32 attribute bits, size, the
// three times, and the FILETIME form of a time.

#include <chrono>
#include <cstdint>
#include <string>

namespace platform::winpath {

/// Win32 FILE_ATTRIBUTE_* bits.
inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr std::uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr std::uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100;
/// A symbolic link or a mount point (host_file_system.h).
inline constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
/// GetFileAttributes' answer for a path that does not exist.
inline constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

/// Times keep the Windows resolution, 100 ns, which also gives them the
/// Windows range (FILETIME 0 is 1601-01-01; a nanosecond system_clock time
/// cannot reach back that far). Convert from system_clock::now() with
/// std::chrono::time_point_cast<FileTimeTicks>.
using FileTimeTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
using FileTimePoint = std::chrono::time_point<std::chrono::system_clock, FileTimeTicks>;

/// One file or folder.
struct FileInfo {
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;  // 0 for a folder
  FileTimePoint creationTime;
  FileTimePoint lastAccessTime;
  FileTimePoint lastWriteTime;
  /// Which file this is (GetFileInformationByHandle's volume serial and file
  /// index): the host's device and inode. A file keeps them through renames
  /// within its volume; a new file under the same name gets others.
  std::uint64_t volume = 0;
  std::uint64_t fileIndex = 0;

  bool isDirectory() const { return attributes & FILE_ATTRIBUTE_DIRECTORY; }
  bool isReadOnly() const { return attributes & FILE_ATTRIBUTE_READONLY; }
  bool isHidden() const { return attributes & FILE_ATTRIBUTE_HIDDEN; }
  bool isSystem() const { return attributes & FILE_ATTRIBUTE_SYSTEM; }
  bool isReparsePoint() const { return attributes & FILE_ATTRIBUTE_REPARSE_POINT; }
};

/// One match of a file search: the name (system code page, no folder) and
/// the data of FileInfo.
struct FindEntry : FileInfo {
  std::string name;
  /// The entry's own name on the host (UTF-8 as the folder holds it, bytes
  /// that are not UTF-8 included): what FileSystem::moveEntry reaches it by
  /// when `name` cannot name it (a character the code page lacks).
  std::string hostName;
};

/// FILETIME: 100-nanosecond intervals since 1601-01-01 00:00 UTC.
std::uint64_t fileTimeFromTimePoint(FileTimePoint t);
FileTimePoint timePointFromFileTime(std::uint64_t fileTime);

}  // namespace platform::winpath
