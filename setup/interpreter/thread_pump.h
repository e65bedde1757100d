#pragma once
// The one-step wait of every loop that waits for a worker job: the
// interpreter's progress step, the plug-in call, the Windows Installer run,
// the native engine and the program, extraction and search jobs. Callers
// loop on it until their job's finished flag is set:
//
//   while (!job.jobFinished()) {
//     PumpOrWaitThread(loop, variables, &job);
//     ... cancel handling ...
//   }

namespace platform::loop {
class EventLoop;
}

namespace setup {

class ScriptVariables;

/// A worker job as the wait sees it. setup/engines implements it over
/// platform::loop::Job for each job kind.
class RunningJob {
 public:
  virtual ~RunningJob() = default;
  /// The job counts as finished: its finish routine has run on the loop's
  /// thread (so its outputs are there to read), or its kill timer gave it
  /// up. Loop thread.
  virtual bool jobFinished() const = 0;
};

/// `PumpOrWaitThread`: one turn of a wait loop, on the loop's thread.
/// - Not silent: handles one item of the loop (a posted call, a ready fd, a
///   due timer), waiting for one when none is ready. With nothing that could
///   come by itself (no armed timer, no running job or other outside work)
///   it returns at once rather than wait for ever.
/// - Silent, with a job: waits until the job has finished; its finish and
///   the loop's timers run during the wait.
/// - Silent, no job: returns at once.
/// The silent flag is `SilentMode` of the variables, read at each call.
void PumpOrWaitThread(platform::loop::EventLoop& loop, const ScriptVariables& variables,
                      const RunningJob* job);

}  // namespace setup
