/*
 * One port ends the process with the low byte of the code; the other keeps the full code and
 * throws, so tests can go on.
 */
#include "platform/machine/exit_port.h"

#include <unistd.h>

#include <cstdlib>

namespace platform::machine {

void ProcessExitPort::exit(std::uint32_t code) {
  std::exit(processStatus(code));
}

void ProcessExitPort::quickExit(std::uint32_t code) {
  _exit(processStatus(code));
}

ProcessExitPort& processExitPort() {
  static ProcessExitPort port;
  return port;
}

void RecordingExitPort::exit(std::uint32_t code) {
  // Stored before the throw, so lastCode() still answers once the exception is caught.
  lastCode_ = code;
  lastWasQuick_ = false;
  throw ExitRequested{code, false};
}

void RecordingExitPort::quickExit(std::uint32_t code) {
  lastCode_ = code;
  lastWasQuick_ = true;
  throw ExitRequested{code, true};
}

}  // namespace platform::machine
