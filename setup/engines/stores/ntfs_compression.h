#pragma once
// NTFS compression of files and folders (the installer cache, copied media,
// files the script names). The file systems of this machine keep no NTFS
// compression state, so setting it never succeeds; callers go on as they
// do on a volume without compression.

#include <cstdint>
#include <string_view>

namespace setup {

inline constexpr std::uint16_t COMPRESSION_FORMAT_NONE = 0;
inline constexpr std::uint16_t COMPRESSION_FORMAT_LZNT1 = 2;

/// `SetCompressionFormat`: false.
bool SetCompressionFormat(std::string_view path, std::uint16_t format);
/// `SetNtfsCompression`: LZNT1 when compressing, none when not; the outcome
/// is not reported.
void SetNtfsCompression(std::string_view path, bool compress);

}  // namespace setup
