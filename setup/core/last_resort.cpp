/*
 * Keeps C++ exceptions from leaving the program's body: whatever runProgram lets through becomes a
 * fixed exit code.
 */
#include "setup/core/last_resort.h"

#include "platform/forms/program_end.h"
#include "setup/core/exit_codes.h"

namespace setup {

int runWithLastResortHandler(const std::function<int()>& body) {
  try {
    return platform::forms::runProgram(body);
  } catch (...) {
    return static_cast<int>(kExitUncaughtError);
  }
}

}  // namespace setup
