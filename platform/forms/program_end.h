#pragma once
// Program end: the runtime's End statement.
//
// End stops the program wherever it is called, deep inside handlers and
// nested waits. Here it is a throwable that unwinds the whole stack to main:
//
//   int main(int argc, char** argv) {
//     ...
//     return platform::forms::runProgram([&] { ...; return 0; });
//   }
//
// ProgramEnd deliberately derives from nothing (not std::exception), so the
// per-routine error traps of the programs (catch of VbError, of statement
// errors, even catch (const std::exception&)) let it pass. Only a
// catch (...) would stop it: a routine that must clean up on every exit
// rethrows (`catch (...) { cleanUp(); throw; }`) or uses a destructor.
// Nested loops (modal forms, waits) unwind with it; nothing runs after End
// but destructors.

#include <functional>

namespace platform::forms {

class ProgramEnd final {
 public:
  explicit ProgramEnd(int exitCode = 0) noexcept : exitCode_(exitCode) {}
  /// The process exit code the program ends with (full 32 bits; the kernel
  /// keeps only the low 8).
  int exitCode() const noexcept { return exitCode_; }

 private:
  int exitCode_;
};

/// Ends the program: throws ProgramEnd with `exitCode`.
[[noreturn]] void endProgram(int exitCode = 0);

/// Runs `body` and returns its result, or the exit code of a ProgramEnd that
/// unwound out of it. Other exceptions pass through.
int runProgram(const std::function<int()>& body);

}  // namespace platform::forms
