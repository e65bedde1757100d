// libFuzzer target (clang only): setup's command line (its arguments split
// at NUL bytes): every argument is taken or named as unknown, and the
// command line setup keeps (CMDLINE, the restart command) reads back as the
// same arguments by the Windows rules.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "setup/startup/setup_command_line.h"
#include "setup/system/command_line_split.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::bytesOf(data, size);
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    arguments.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  setup::SetupCommandLine line = setup::parseSetupCommandLine(arguments);
  fuzz::check(line.overrides.size() % 2 == 0);
  fuzz::check(setup::splitArguments(line.commandLineText) == arguments);
  return 0;
}
