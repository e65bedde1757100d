/*
 * Turns a plug-in call into a script-thread job, runs it through the protocol and returns its
 * text.
 */
#include "setup/engines/plugin_job_runner.h"

#include <memory>

#include "platform/winpath/file_system.h"
#include "setup/engines/script_thread.h"

namespace setup {

std::string PluginJobRunner::RunPlugin(const PluginCall& call) {
  ScriptJobInputs inputs;
  inputs.libraryPath = files_.hostPath(call.library);
  inputs.variables = call.variables;
  inputs.parameter = call.parameter;
  inputs.window = static_cast<std::int32_t>(call.window);
  inputs.redirectionOff = call.redirectionOff;
  // Holding a share here keeps the job readable after run() returns.
  auto job = std::make_shared<TScriptThread>(protocol_, wow64_, std::move(inputs));
  protocol_.run(job, call.window);
  return job->resultText();
}

}  // namespace setup
