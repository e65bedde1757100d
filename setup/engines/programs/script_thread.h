#pragma once
// `TScriptThread`: the plug-in job. It calls a plug-in library's
// RunTimeExecute once (CallPluginRunTimeExecute) on its own thread while the
// main thread waits with the job-thread protocol; after a cancel its kill
// timer (`plugTimer`) gives up a plug-in that stops calling back.
//
// The plug-in's progress callback (`PluginProgressCallback`) has no
// argument that names the job, so the running plug-in job is kept
// process-wide (one plug-in job at a time). The callback may come from any
// thread of the plug-in; it reports through EngineJob::ReportWorkerProgress
// (1 to 100) and answers 0 once the job was asked to stop or given up.

#include <cstdint>
#include <string>

#include "setup/engines/jobs/job_protocol.h"

namespace setup {

class Wow64;

/// The plug-in job's inputs.
struct ScriptJobInputs {
  std::string libraryPath;  // host path of the library
  std::string variables;    // every variable as comma text (GetAllVariables)
  std::string parameter;    // the statement's parameter 1, not expanded
  std::int32_t window = 0;  // the page shown without waiting
  /// File-system redirection off for the job's thread (the system tool
  /// library on systems before 6.1).
  bool redirectionOff = false;
};

class TScriptThread : public EngineJob {
 public:
  /// `wow64` must outlive the job.
  TScriptThread(JobProtocol& protocol, Wow64& wow64, ScriptJobInputs inputs);
  /// The variables as the plug-in returned them: the variables passed in
  /// when it returned -1; "" when a second call failed or the job was given
  /// up. Read after the finished flag.
  const std::string& resultText() const { return resultText_; }

 protected:
  void work() override;
  void onFinished(JobOutputs& outputs) override;

 private:
  Wow64& wow64_;
  const ScriptJobInputs inputs_;
  std::int32_t reserved_ = 0;  // the plug-in's reserved cell; never read
  std::string workerResult_;   // the job's thread
  std::string resultText_;     // main thread, after the finish routine
};

/// `PluginProgressCallback`: the callback handed to every plug-in.
extern "C" std::int32_t PluginProgressCallback(std::int32_t position, const char* text);

}  // namespace setup
