/*
 * Carries an exit code up the stack as an exception and turns it back into a return value.
 */
#include "platform/forms/program_end.h"

namespace platform::forms {

void endProgram(int exitCode) {
  throw ProgramEnd(exitCode);
}

int runProgram(const std::function<int()>& body) {
  try {
    return body();
  } catch (const ProgramEnd& end) {
    return end.exitCode();
  }
}

}  // namespace platform::forms
