#pragma once
// The plug-in job over the job-thread protocol (script_thread.h): the
// library's Windows path mapped to the host's, one TScriptThread run and
// waited for. Main thread only.

#include "setup/interpreter/plugin_jobs.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class JobProtocol;
class Wow64;

class PluginJobRunner : public PluginJobs {
 public:
  /// All must outlive the runner.
  PluginJobRunner(JobProtocol& protocol, platform::winpath::FileSystem& files, Wow64& wow64)
      : protocol_(protocol), files_(files), wow64_(wow64) {}
  std::string RunPlugin(const PluginCall& call) override;

 private:
  JobProtocol& protocol_;
  platform::winpath::FileSystem& files_;
  Wow64& wow64_;
};

}  // namespace setup
