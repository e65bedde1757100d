/*
 * Turns whatever error escapes the program body into one fixed exit code, after handing its text
 * to the optional report; otherwise the code from runProgram is passed on.
 */
#include "setup/startup/last_resort.h"

#include <exception>

#include "platform/forms/program_end.h"
#include "setup/interpreter/exit_codes.h"

namespace setup {

int runWithLastResortHandler(const std::function<int()>& body,
                             const std::function<void(std::string_view)>& report) {
  try {
    return platform::forms::runProgram(body);
  } catch (const std::exception& error) {
    if (report) report(error.what());
  } catch (...) {
    if (report) report("an unknown error");
  }
  return static_cast<int>(kExitUncaughtError);
}

}  // namespace setup
