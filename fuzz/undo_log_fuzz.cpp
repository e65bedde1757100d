// libFuzzer target (clang only): the reader of the native engine's undo
// log set (its four files, the input split at the bytes 0x1E), and the
// unwrapping of each entry's data line for the replay. A set whose files
// do not match is refused with NativeLogError.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/undo/native_undo_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::winpath::TempMachine machine;
  std::string_view input = fuzz::bytesOf(data, size);
  for (const std::string& file : setup::nativeLogFiles("C:\\KR\\product")) {
    std::size_t end = input.find('\x1E');
    machine.fs().writeFile(file, input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  try {
    setup::NativeLogSet set = setup::ReadNativeLogSet(machine.fs(), "C:\\KR\\product");
    fuzz::check(set.data.size() == set.size() && set.weights.size() == set.size() &&
                set.bitness.size() == set.size());
    for (const std::string& line : set.data) setup::UnwrapEntryItems(line);
  } catch (const setup::NativeLogError&) {
  }
  return 0;
}
