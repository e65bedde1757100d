#pragma once
// The plug-in job over the job-thread protocol (script_thread.h): the
// library's Windows path mapped to the host's, one TScriptThread run and
// waited for. Main thread only.
//
// A silent run has nobody to cancel a plug-in that hangs: there the job is
// given up once the plug-in has not called back for the time-out (counted
// from its last call back, or from its start), as the kill timer gives up a
// silent job after a cancel. KOLV_PLUGIN_TIMEOUT sets the time-out in
// seconds; by default it is kDefaultPluginTimeoutSeconds. The library given
// up is named in the trace log and on the program's error output.

#include <cstdint>
#include <functional>
#include <string_view>

#include "setup/interpreter/plugin_jobs.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class JobProtocol;
class ScriptVariables;
class Wow64;

/// The variable that sets a silent run's plug-in time-out, in seconds.
inline constexpr std::string_view kPluginTimeoutVariable = "KOLV_PLUGIN_TIMEOUT";
/// A silent run's plug-in time-out when the variable sets none (a positive
/// whole number of seconds), ten minutes.
inline constexpr std::int64_t kDefaultPluginTimeoutSeconds = 600;

/// The silent run's plug-in time-out in milliseconds, as the variables set
/// it.
std::int64_t silentPluginTimeoutMs(const ScriptVariables& variables);

class PluginJobRunner : public PluginJobs {
 public:
  using LineSink = std::function<void(std::string_view line)>;
  /// All must outlive the runner. `trace` (the trace log) and `report` (the
  /// error output) may be empty.
  PluginJobRunner(JobProtocol& protocol, platform::winpath::FileSystem& files, Wow64& wow64,
                  LineSink trace = {}, LineSink report = {})
      : protocol_(protocol),
        files_(files),
        wow64_(wow64),
        trace_(std::move(trace)),
        report_(std::move(report)) {}
  std::string RunPlugin(const PluginCall& call) override;

 private:
  JobProtocol& protocol_;
  platform::winpath::FileSystem& files_;
  Wow64& wow64_;
  LineSink trace_;
  LineSink report_;
};

}  // namespace setup
