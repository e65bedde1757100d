// libFuzzer target (clang only): instance.dat beside a setup started from
// its installer cache (product code, revision code, title), read by the
// start of every run, over arbitrary bytes. Codes that are no GUIDs are
// never taken.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "setup/engines/cache/instance_test_util.h"
#include "setup/variables/value_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  setup::InstanceBench bench;
  bench.machine.put("drive_c/Setup/instance.dat", std::string(fuzz::bytesOf(data, size)));
  bench.runBootstrap();
  fuzz::check(setup::isGuidText(bench.identity.productCode) &&
              setup::isGuidText(bench.identity.revisionCode));
  return 0;
}
