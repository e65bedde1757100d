// The command-file line splitters: any line into its fields, as a command
// and as a macro line; never an error, at most the fields there are.

#include "fuzz/fuzz_util.h"
#include "kevarun/commands/command_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = fuzz::bytesOf(data, size);
  const kevarun::CampiComando command = kevarun::ASSEGNACOMANDO(line, fuzz::nullSink());
  fuzz::check(command.UltimoCampoComando >= 0 &&
              command.UltimoCampoComando < kevarun::CampiComando::kCount);
  const kevarun::CampiComando macro = kevarun::ASSEGNAMACRO(line, fuzz::nullSink());
  fuzz::check(macro.UltimoCampoComando >= 0 &&
              macro.UltimoCampoComando < kevarun::CampiComando::kCount);
  return 0;
}
