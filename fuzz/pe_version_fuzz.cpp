// libFuzzer target (clang only): the PE version-resource reader over
// arbitrary bytes. Every input must be read or refused, inside its bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "setup/system/pe_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  setup::PeFileVersion v =
      setup::readPeFileVersion(std::string_view(reinterpret_cast<const char*>(data), size));
  if (v.hasFixedInfo && !v.hasVersionResource) std::abort();
  return 0;
}
