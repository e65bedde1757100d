/*
 * Takes snapshots of files and registry values as plain comparable data, and writes raw bytes as
 * hex text. A file becomes two decimal strings, while a registry value is looked up, typed and
 * read in turn, with nothing returned as soon as one step fails.
 */
#include "setup/engines/native/native_kept_state.h"

#include "platform/winpath/file_info.h"
#include "platform/winpath/file_system.h"
#include "setup/system/registry_helpers.h"

namespace setup {

FileStamp fileStampOf(const platform::winpath::FileInfo& info) {
  return {std::to_string(info.size), std::to_string(info.lastWriteTime.time_since_epoch().count())};
}

std::optional<FileStamp> fileStampAt(platform::winpath::FileSystem& files, std::string_view path) {
  std::optional<platform::winpath::FileInfo> info = files.fileInfo(path);
  if (!info || info->isDirectory()) return std::nullopt;
  return fileStampOf(*info);
}

std::string bytesToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Where char is signed, byte 0xE9 would be negative and b >> 4 would index before the table;
    // unsigned, it gives "E9".
    auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::optional<RegistryValueState> readRegistryValue(RegistryHelpers& registry,
                                                    platform::registry::HKEY root,
                                                    std::string_view key, std::string_view name) {
  if (!registry.RegValueExists(root, key, name)) return std::nullopt;
  // The type is read first because the data read takes it as an argument.
  RegRead<platform::registry::DWORD> type = registry.RegGetValueType(root, key, name);
  if (!type) return std::nullopt;
  RegRead<std::string> data = registry.RegGetValue(root, key, name, type.value);
  if (!data) return std::nullopt;
  return RegistryValueState{type.value, data.value};
}

}  // namespace setup
