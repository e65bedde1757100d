// The code pages: any bytes to UTF-8 and any text from UTF-8, for the code
// pages the programs may be set to (single-byte only, as the programs are).

#include "fuzz/fuzz_util.h"
#include "platform/text/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int pages[] = {1252, 1250, 1251, 437, 850};
  FuzzedDataProvider in(data, size);
  const int page = in.PickValueInArray(pages);
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  const std::string utf8 = platform::text::toUtf8(bytes, page);
  platform::text::fromUtf8(bytes, page);
  platform::text::fromUtf8(utf8, page);
  for (unsigned char c : bytes) platform::text::toCodePoint(c, page);
  return 0;
}
