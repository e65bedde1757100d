#pragma once
// What a plug-in statement asks of the plug-in job (`TScriptThread`): call
// the library's RunTimeExecute on a worker thread and wait for it while the
// loop keeps serving. While the user's cancel stands the job is asked to
// stop (its callbacks answer 0) and its kill timer gives up a plug-in that
// stops calling back. What the cancel means to the run is the statement's
// business afterwards (job_cancel.h).
//
// setup/engines implements it over the job protocol; tests use a fake.
// Main thread only.

#include <string>

#include "setup/interpreter/wizard_port.h"

namespace setup {

struct PluginCall {
  std::string library;    // Windows path of the library
  std::string variables;  // every variable as comma text
  std::string parameter;  // the statement's parameter 1, not expanded
  PageWindow window = 0;  // the page shown without waiting
  /// File-system redirection off for the plug-in's thread.
  bool redirectionOff = true;
};

class PluginJobs {
 public:
  virtual ~PluginJobs() = default;
  /// The variables as the plug-in returned them: the variables passed in
  /// when it gave no result; "" when its second call failed or it was
  /// given up.
  virtual std::string RunPlugin(const PluginCall& call) = 0;
};

}  // namespace setup
