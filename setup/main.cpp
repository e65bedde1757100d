// setup: the installer engine. It carries its install script after its own
// program image; a program file without one has nothing to install.

#include <iostream>

#include "setup/core/exit_codes.h"
#include "setup/core/last_resort.h"
#include "setup/core/program_payload.h"

int main() {
  return setup::runWithLastResortHandler([] {
    setup::PayloadSearch found = setup::findProgramPayload("/proc/self/exe");
    if (!found.payload) {
      std::cerr << "setup: " << setup::kNoPayloadMessage << " (" << found.problem << ")\n";
      return static_cast<int>(setup::kExitNoPayload);
    }
    std::cerr << "setup: a script of " << found.payload->statementCount()
              << " statements was found; running scripts is not built yet\n";
    return 0;
  });
}
