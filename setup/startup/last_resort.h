#pragma once
// The handler of errors that no handler catches: such an error ends the
// program silently with kExitUncaughtError, no message box.

#include <cstdint>
#include <functional>
#include <string_view>

namespace setup {

/// Runs `body` under platform::forms::runProgram (an End unwinds to here
/// and gives its exit code) and returns its exit code; any other error that
/// escapes it gives kExitUncaughtError, and `report` (when given) its text.
int runWithLastResortHandler(const std::function<int()>& body,
                             const std::function<void(std::string_view)>& report = {});

}  // namespace setup
