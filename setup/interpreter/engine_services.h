#pragma once
// What the run itself asks of the engines: its trace log. Each subsystem the
// statements call has a small interface of its own beside this one
// (instance_services.h, component_services.h, file_services.h,
// installer_services.h, taskbar_services.h ...), all gathered in
// InterpreterParts. setup/engines implements them; tests use a recording
// fake (recording_services_test_util.h); until the engines exist the
// program uses the stand-in of setup/engines/cache/standin_services.h.
// Main thread only.

#include <string_view>

namespace setup {

class EngineServices {
 public:
  virtual ~EngineServices() = default;

  /// `AppendTraceLine`: a line of the trace log ("/l="); nothing when the
  /// run has no trace log.
  virtual void AppendTraceLine(std::string_view line) = 0;
};

}  // namespace setup
