// The wildcard match of the file search: any pattern against any name, in
// bounded time ("*" and "?" compare ignoring case).

#include "fuzz/fuzz_util.h"
#include "platform/winpath/wildcard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string pattern = in.ConsumeRandomLengthString(256);
  const std::string name = in.ConsumeRemainingBytesAsString();
  platform::winpath::wildcardMatch(pattern, name);
  platform::winpath::wildcardMatch(name, pattern);
  return 0;
}
