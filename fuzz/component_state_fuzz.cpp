// libFuzzer target (clang only): the component state file a maintenance
// run reads from the installer cache, over arbitrary bytes, read as a
// whole state, as a feature selection merged into the table, and without
// its sizes (the first byte chooses).

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "setup/engines/cache/instance_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static setup::InstanceBench bench;
  if (size == 0) return 0;
  setup::ScriptEngineGlobals& g = bench.globals;
  for (setup::TextList* list :
       {&g.componentNames, &g.componentStates, &g.deletedComponents, &g.hiddenComponents,
        &g.lockedComponents, &g.script.componentSizes, &g.savedVariableNames})
    list->clear();
  g.variables.ClearAllVariables();
  bench.table.DefineComponent("Program", "", true);
  bench.machine.put("drive_c/Setup/state.dat", std::string(fuzz::bytesOf(data + 1, size - 1)));
  bench.stateFile.LoadComponentState("C:\\Setup\\state.dat", data[0] & 1, data[0] & 2);
  return 0;
}
