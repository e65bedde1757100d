// libFuzzer target (clang only): setup's shortcut files (a text of the
// link's fields and shell properties) over arbitrary bytes. What reads as a
// shortcut is written back and reads as the same shortcut.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/fuzz_util.h"
#include "setup/engines/shell/shortcut_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<setup::ShellLink> link = setup::parseShellLink(fuzz::bytesOf(data, size));
  if (link) {
    std::optional<setup::ShellLink> again = setup::parseShellLink(setup::formatShellLink(*link));
    fuzz::check(again && *again == *link);
  }
  return 0;
}
