#include "setup/engines/programs/script_thread.h"

#include <memory>
#include <mutex>
#include <optional>

#include "platform/loop/job.h"
#include "setup/engines/programs/plugin_call.h"
#include "setup/system/wow64.h"

namespace setup {

namespace {

/// The plug-in job whose callbacks are being answered.
struct RunningPlugin {
  std::mutex mutex;
  std::weak_ptr<platform::loop::Job> job;  // guarded by mutex
  TScriptThread* raw = nullptr;            // guarded by mutex; the object of `job`
};

RunningPlugin& runningPlugin() {
  static RunningPlugin* running =
      new RunningPlugin;  // left at exit: plug-in threads may outlive main
  return *running;
}

/// Makes the job the one the callback answers for the time of the call.
class RunningPluginScope {
 public:
  explicit RunningPluginScope(TScriptThread& job) : job_(job) {
    RunningPlugin& running = runningPlugin();
    std::lock_guard lock(running.mutex);
    running.job = job.weak_from_this();
    running.raw = &job;
  }
  ~RunningPluginScope() {
    RunningPlugin& running = runningPlugin();
    std::lock_guard lock(running.mutex);
    if (running.raw != &job_) return;  // a later job took over
    running.job.reset();
    running.raw = nullptr;
  }
  RunningPluginScope(const RunningPluginScope&) = delete;
  RunningPluginScope& operator=(const RunningPluginScope&) = delete;

 private:
  TScriptThread& job_;
};

}  // namespace

TScriptThread::TScriptThread(JobProtocol& protocol, Wow64& wow64, ScriptJobInputs inputs)
    : EngineJob(protocol, JobKindId::Script), wow64_(wow64), inputs_(std::move(inputs)) {}

void TScriptThread::work() {
  std::optional<ScopedThreadRedirectionOff> redirectionOff;
  if (inputs_.redirectionOff) redirectionOff.emplace(wow64_);
  RunningPluginScope scope(*this);
  std::string result;
  std::int32_t code =
      CallPluginRunTimeExecute(inputs_.window, inputs_.libraryPath, inputs_.variables,
                               inputs_.parameter, &PluginProgressCallback, &reserved_, result);
  if (code == kPluginNoResult) result = inputs_.variables;
  publish([&] { workerResult_ = std::move(result); });
  outputs.success = code != kPluginNoResult;
  outputs.resultCode = code;
}

void TScriptThread::onFinished(JobOutputs&) {
  resultText_ = std::move(workerResult_);
}

extern "C" std::int32_t PluginProgressCallback(std::int32_t position, const char* text) {
  RunningPlugin& running = runningPlugin();
  std::shared_ptr<platform::loop::Job> held;
  TScriptThread* job = nullptr;
  {
    std::lock_guard lock(running.mutex);
    held = running.job.lock();
    job = running.raw;
  }
  if (!held || !job) return 0;
  try {
    job->ReportWorkerProgress(text ? text : "", 1, 100, position);
  } catch (...) {  // given up (JobStopped) or the store refused: stop
    return 0;
  }
  return job->terminateRequested() ? 0 : 1;
}

}  // namespace setup
