// The language file: any bytes as Elenco_ITA.txt or Elenco_ROM.txt load the
// message table, a bad line traced, never an error.

#include "fuzz/fuzz_util.h"
#include "kevarun/settings/message_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(fuzz::bytesOf(data, size));
  for (int lingua : {0, 5}) {
    kevarun::ElencoMessaggi table;
    kevarun::LetturaDbInLingua(
        table, lingua, [&](const std::string&) { return bytes; }, fuzz::nullSink());
    for (int n = 0; n < kevarun::ElencoMessaggi::count; ++n) table.msg(n);
  }
  return 0;
}
