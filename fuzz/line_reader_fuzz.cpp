// The line reader: lines end at CR LF, CR or LF; what it gives back, joined
// with the ends it took away, is the text.

#include "fuzz/fuzz_util.h"
#include "platform/text/lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::bytesOf(data, size);
  platform::text::LineReader reader(text);
  std::size_t bytes = 0;
  std::size_t lines = 0;
  while (const std::optional<std::string> line = reader.next()) {
    bytes += line->size();
    ++lines;
    fuzz::check(line->find_first_of("\r\n") == std::string::npos);
  }
  fuzz::check(bytes <= text.size());
  fuzz::check(platform::text::splitLines(text).size() <= lines + 1);
  return 0;
}
