#pragma once
// What the statements ask of the program runner: start a program as the
// shell would, and wait for it. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;

  /// `ShellExecuteAndWait`: starts the program `arguments[0]` with the
  /// other items as its arguments (an argument vector: no shell, no
  /// quoting) in `folder`, shown or hidden; with `wait`, waits for its end
  /// while the loop keeps serving. Its exit code; -1 when it cannot start.
  virtual std::int32_t ShellExecuteAndWait(const std::vector<std::string>& arguments,
                                           std::string_view folder, bool shown, bool wait) = 0;
};

}  // namespace setup
