// libFuzzer target (clang only): the plain text of rich text that setup's
// readme and licence pages show, over arbitrary bytes.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_util.h"
#include "setup/wizard/pictures/rtf_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  setup::wizard::RtfToPlainText(fuzz::bytesOf(data, size));
  return 0;
}
