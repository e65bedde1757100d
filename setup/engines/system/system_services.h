#pragma once
// The system helpers the statements reach through SystemHelperServices, on
// this machine: environment references expanded over the environment a
// Windows session has (machineEnvironment); a restart asked of the session
// stand-in, which never restarts the host but keeps the request so that the
// program can say at its end that the machine wants one; self-registration
// by the host's registrar (a library's entry called in-process, a server
// program started). Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine/os_facts.h"
#include "setup/engines/system/self_registration.h"
#include "setup/engines/system/system_helpers.h"
#include "setup/interpreter/system_helper_services.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class HostSystemHelpers : public SystemHelperServices {
 public:
  /// The file system must outlive the helpers.
  HostSystemHelpers(platform::winpath::FileSystem& files, platform::machine::OsFacts facts);

  std::string ExpandEnvironmentText(std::string_view text) override;
  bool ShutdownWindows(std::uint32_t exitFlags) override;
  bool RegisterLibrary(std::string_view file, bool registering) override;

  /// The exit flags of the session end the script asked for, or nothing.
  std::optional<std::uint32_t> requestedSessionEnd() const { return session_.requested(); }

 private:
  platform::winpath::FileSystem& files_;
  const platform::machine::OsFacts facts_;
  const EnvironmentLookup environment_;
  ProcessToken token_;
  RecordedSessionEnd session_;
  HostSelfRegistrar registrar_;
};

/// What the program says of a session end the script asked for: the trace
/// line, and the line for the error output.
std::string sessionEndTraceLine(std::uint32_t exitFlags);
std::string sessionEndReport(std::uint32_t exitFlags);

}  // namespace setup
