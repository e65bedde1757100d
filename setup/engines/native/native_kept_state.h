#pragma once
// What the undo entries keep of a target a change replaces, and how the
// replay tells whether the target is still what the change wrote: a file by
// its size and last-write time (a copy keeps the source's), a registry value
// by its type and bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry_types.h"

namespace platform::winpath {
class FileSystem;
struct FileInfo;
}  // namespace platform::winpath

namespace setup {

class RegistryHelpers;

/// A file's size and last-write time as the entries keep them.
struct FileStamp {
  std::string size;
  std::string time;
  bool operator==(const FileStamp&) const = default;
};
FileStamp fileStampOf(const platform::winpath::FileInfo& info);
/// The stamp of the file at `path`; nothing when it is no file.
std::optional<FileStamp> fileStampAt(platform::winpath::FileSystem& files, std::string_view path);

/// Bytes as upper-case hexadecimal digit pairs (HexToBytes reads them back).
std::string bytesToHex(std::string_view bytes);

/// A registry value as it stands: its type and its bytes.
struct RegistryValueState {
  platform::registry::DWORD type = 0;
  std::string data;
  bool operator==(const RegistryValueState&) const = default;
};
/// The value, or nothing when it does not exist (or cannot be read).
std::optional<RegistryValueState> readRegistryValue(RegistryHelpers& registry,
                                                    platform::registry::HKEY root,
                                                    std::string_view key, std::string_view name);

}  // namespace setup
