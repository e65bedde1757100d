#pragma once
// The handler of errors that no handler catches: such an error ends the
// program silently with kExitUncaughtError, no message box.

#include <cstdint>
#include <functional>

namespace setup {

/// Runs `body` under platform::forms::runProgram (an End unwinds to here
/// and gives its exit code) and returns its exit code; any other error that
/// escapes it gives kExitUncaughtError.
int runWithLastResortHandler(const std::function<int()>& body);

}  // namespace setup
