/*
 * Turns a yes-or-no wish into a compression format, then refuses it without touching the path.
 */
#include "setup/engines/stores/ntfs_compression.h"

namespace setup {

bool SetCompressionFormat(std::string_view, std::uint16_t) {
  return false;
}

void SetNtfsCompression(std::string_view path, bool compress) {
  SetCompressionFormat(path, compress ? COMPRESSION_FORMAT_LZNT1 : COMPRESSION_FORMAT_NONE);
}

}  // namespace setup
