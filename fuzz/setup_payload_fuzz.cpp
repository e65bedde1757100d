// libFuzzer target (clang only): setup's script payload reader, the script
// checker and the program image size over arbitrary bytes. Every input must
// be read or refused with an error.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "setup/script/payload_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto violation = setup::testing::exercisePayloadBytes(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (violation) {
    std::fprintf(stderr, "%s\n", violation->c_str());
    std::abort();
  }
  return 0;
}
