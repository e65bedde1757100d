#pragma once
// A fake of the plug-in job: records each call and answers what the test
// scripted.

#include <functional>
#include <string>
#include <vector>

#include "setup/interpreter/plugin_jobs.h"

namespace setup {

class RecordingPluginJobs : public PluginJobs {
 public:
  std::vector<PluginCall> calls;
  /// The plug-in: the result text for a call (default: no result, the
  /// variables handed back).
  std::function<std::string(const PluginCall&)> plugin = [](const PluginCall& call) {
    return call.variables;
  };
  std::string RunPlugin(const PluginCall& call) override {
    calls.push_back(call);
    return plugin(call);
  }
};

}  // namespace setup
