#pragma once
// Process exit through one port. Exit codes are full 32-bit values inside the
// programs (Windows keeps all 32 bits); the port sees the full value so that
// traces and tests can check it, and only the real port hands it to the
// kernel, which keeps the low 8 bits of the process status.

#include <cstdint>
#include <optional>

namespace platform::machine {

/// Where a program ends its process.
class ExitPort {
 public:
  virtual ~ExitPort() = default;
  /// Ends the process with `code` after the normal clean-up (static
  /// destructors, flushed streams). The real port never returns.
  virtual void exit(std::uint32_t code) = 0;
  /// Ends the process at once, without clean-up: for a run that leaves
  /// abandoned threads behind. The real port never returns.
  virtual void quickExit(std::uint32_t code) = 0;
};

/// The process status the kernel will report for `code`: its low 8 bits.
inline int processStatus(std::uint32_t code) {
  return static_cast<int>(code & 0xFFu);
}

/// Calls std::exit / _exit.
class ProcessExitPort : public ExitPort {
 public:
  [[noreturn]] void exit(std::uint32_t code) override;
  [[noreturn]] void quickExit(std::uint32_t code) override;
};

/// The process's real port.
ProcessExitPort& processExitPort();

/// Thrown by RecordingExitPort in place of ending the process. It does not
/// derive from std::exception, so handlers that trap ordinary errors let it
/// through to the test.
struct ExitRequested {
  std::uint32_t code;
  bool quick;
};

/// For tests: keeps the full code of the last call, then throws
/// ExitRequested (so code after the call does not run, as with a real exit).
class RecordingExitPort : public ExitPort {
 public:
  void exit(std::uint32_t code) override;
  void quickExit(std::uint32_t code) override;
  /// The code of the last call, or nothing when none was made.
  std::optional<std::uint32_t> lastCode() const { return lastCode_; }
  bool lastWasQuick() const { return lastWasQuick_; }

 private:
  std::optional<std::uint32_t> lastCode_;
  bool lastWasQuick_ = false;
};

}  // namespace platform::machine
