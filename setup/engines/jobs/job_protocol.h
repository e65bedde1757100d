#pragma once
// The job-thread protocol: how the main thread starts a worker job, waits for
// it while the page stays alive, passes the user's cancel to it, learns of
// its end, and stops waiting for a job that went silent after a cancel.
//
// Starter (main thread), every kind:
//   auto job = std::make_shared<MyJob>(protocol, inputs...);   // inputs
//   JobOutputs out = protocol.run(job, currentPage);           // start + wait
// run() clears the kind's finished flag and outputs, starts the thread, then
// turns PumpOrWaitThread until the finished flag is set. After every turn
// while KOLV_IsCancelled is true it renews the heartbeat copy (compare rule),
// asks the job to terminate and arms the kind's kill timer (5000 ms); for the
// run-program kinds it also records the exit code -314.
//
// Job (worker thread): work() does the job, reports through
// ReportWorkerProgress and writes `outputs`. However work() ends (returns,
// stops at a checkpoint, throws), the wrapper runs the finish routine on the
// main thread (synchronised: the job waits for it), which copies the outputs
// and sets the finished flag, and then sends the kind's wake-ups. An
// exception becomes the kind's failure outputs (failureOutputs()).
//
// Kill timers: a hung job is abandoned, never killed (platform/loop/job.h):
// the timer keeps its rules and timing, sets the kind's finished flag and
// abandons the job; the job stops at its next checkpoint, its late reports,
// outputs and finish are dropped, and a program it started is killed. Before
// the next job of a single-writer kind (the native engine) starts, an
// abandoned one is given a bounded time to leave; a job that has not left by
// then keeps the new one from starting, which fails with
// kPreviousJobStillRunning, so that the native engine's unlocked state keeps
// one writer.
//
// The Windows Installer job has no kill timer: its finished flag is the
// variable KOLV_thFinished ("TRUE"), and a cancel only asks it to terminate.
//
// Threads: everything here runs on the loop's thread except the job's body
// and EngineJob's body helpers. The body reaches shared state only through
// the helpers, publish() and synchronize(), so that nothing of an abandoned
// job touches the run after it was given up.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/loop/event_loop.h"
#include "platform/loop/job.h"
#include "setup/engines/jobs/job_kinds.h"
#include "setup/interpreter/thread_pump.h"
#include "setup/interpreter/wizard_port.h"

namespace setup {

class ScriptVariables;
class JobProtocol;

/// A job's results as its starter reads them after the finished flag; each
/// kind's header says which fields it writes.
struct JobOutputs {
  bool success = false;
  std::int64_t resultCode = 0;  // native job result, exit code, installer error
  std::string errorText;
  bool rebootRequired = false;  // Windows Installer job
  bool damagedArchive = false;  // media extraction job
  bool operator==(const JobOutputs&) const = default;
};

/// The error text of a job that could not start because an abandoned job of
/// its kind had not left yet.
inline constexpr std::string_view kPreviousJobStillRunning =
    "The previous job of this kind has not stopped yet";

/// One turn of a starter's wait (`PumpOrWaitThread`, thread_pump.h).
class JobPump {
 public:
  virtual ~JobPump() = default;
  virtual void PumpOrWaitThread(const RunningJob* job) = 0;
};

/// The interpreter's pump over the event loop, silent as the variables say.
class LoopJobPump : public JobPump {
 public:
  /// Both must outlive the pump.
  LoopJobPump(platform::loop::EventLoop& loop, const ScriptVariables& variables)
      : loop_(loop), variables_(variables) {}
  void PumpOrWaitThread(const RunningJob* job) override {
    setup::PumpOrWaitThread(loop_, variables_, job);
  }

 private:
  platform::loop::EventLoop& loop_;
  const ScriptVariables& variables_;
};

/// Where a finished job's empty wake-up messages go. Called on the job's
/// thread after its finish routine; must not block.
class JobWakeUpSink {
 public:
  virtual ~JobWakeUpSink() = default;
  virtual void wakeApplication() = 0;
  virtual void wakePage(PageWindow page) = 0;
};

/// A job of one kind: derive, give the constructor the job's inputs, and
/// implement work().
class EngineJob : public platform::loop::Job, public RunningJob {
 public:
  /// The protocol must outlive the job unless the job is abandoned.
  EngineJob(JobProtocol& protocol, JobKindId kind);
  JobKindId kind() const { return kind_; }
  /// The page shown when the job started (its wake-up target), 0 for none.
  PageWindow pageWindow() const { return pageWindow_; }
  /// Its finish routine has run, or its kill timer gave it up. Loop thread.
  bool jobFinished() const override { return finishRan_ || abandoned(); }

  // ---- The job's own thread ----

  /// `ReportWorkerProgress` (worker_progress.h) with the clock's tick as
  /// the heartbeat. An abandoned job's report is dropped and ends the body
  /// (JobStopped); a terminate request does not stop it (the job decides,
  /// see terminateRequested()).
  void ReportWorkerProgress(std::string_view text, std::int64_t minimum, std::int64_t maximum,
                            std::int64_t position);
  /// Ends the body (JobStopped) when the job was abandoned.
  void checkAbandoned() const;
  /// Wakes the page the job started under (the kind's page wake-up) while
  /// the job goes on, so that the page handles its progress; must not block.
  void wakePage();
  /// True once the body has left (it writes nothing more of the run).
  bool bodyLeft() const;

 protected:
  /// The body. Throws what it likes: see the top of this file.
  virtual void work() = 0;
  /// The outputs of a body that threw `message`. Default: not successful,
  /// result code -1, the message as error text.
  virtual JobOutputs failureOutputs(const std::string& message) const;
  /// The kind's own last step of the finish routine, on the main thread,
  /// before the outputs are handed to the starter (it may change them).
  virtual void onFinished(JobOutputs& outputs) {}
  /// The wake-ups after the finish routine; default: the kind's.
  virtual WakeUp wakeUps() const;

  JobProtocol& protocol() const { return protocol_; }

  /// Written by the body; the starter sees them after the finish routine.
  /// A job's constructor sets the values the starter reads when the job is
  /// killed before it finishes.
  JobOutputs outputs;

 private:
  friend class JobProtocol;
  struct LeaveSignal;

  void run() final;
  void finish(platform::loop::JobEnd end, const std::string& error) final;
  void sendWakeUps();

  JobProtocol& protocol_;
  const JobKindId kind_;
  PageWindow pageWindow_ = 0;  // set by the starter before the thread starts
  bool finishRan_ = false;     // loop thread
  std::shared_ptr<LeaveSignal> leave_;
};

class JobProtocol {
 public:
  /// All must outlive the protocol. The kill timers start disabled.
  JobProtocol(platform::loop::EventLoop& loop, ScriptVariables& variables, JobPump& pump);
  /// Abandons the jobs that still run, so that none touches the protocol
  /// after it has gone.
  ~JobProtocol();
  JobProtocol(const JobProtocol&) = delete;
  JobProtocol& operator=(const JobProtocol&) = delete;

  platform::loop::EventLoop& loop() const { return loop_; }
  ScriptVariables& variables() const { return variables_; }

  /// Where wake-ups go (null: loop.wake() for each). Must outlive the jobs.
  void setWakeUpSink(JobWakeUpSink* sink) { wakeUpSink_ = sink; }
  /// How long a single-writer kind waits for its abandoned job to leave
  /// (real time: it waits for a real thread). Default 10 s.
  void setLeaveBound(std::chrono::milliseconds bound) { leaveBound_ = bound; }

  // ---- Starter (main thread) ----

  /// Clears the kind's finished flag (KOLV_thFinished := "FALSE" for the
  /// Windows Installer job), sets its outputs to the job's initial ones,
  /// makes the job the kind's current one and starts its thread. When an
  /// abandoned job of a single-writer kind does not leave within the bound,
  /// the job is not started: the kind is finished at once with
  /// failureOutputs(kPreviousJobStillRunning). Throws std::logic_error for a
  /// job started before or while a job of its kind runs.
  void start(const std::shared_ptr<EngineJob>& job, PageWindow page = 0);
  /// Waits as the top of this file says, disables the kill timer, lets the
  /// job's thread end its turn on the loop, and gives the outputs.
  /// `beforeTurn` (may be empty) runs before every turn of the wait, as the
  /// starters' own progress reports do; when it throws, the kill timer is
  /// disabled, the job abandoned (its program ended) and the exception goes
  /// on.
  JobOutputs wait(JobKindId kind, const std::function<void()>& beforeTurn = {});
  /// start() then wait().
  JobOutputs run(const std::shared_ptr<EngineJob>& job, PageWindow page = 0,
                 const std::function<void()>& beforeTurn = {});

  /// The kind's finished flag.
  bool finished(JobKindId kind) const;
  /// The outputs as the starter reads them.
  const JobOutputs& outputs(JobKindId kind) const;
  /// The kind's current job (the last one started), or null.
  std::shared_ptr<EngineJob> current(JobKindId kind) const;

  // ---- The hidden main form's kill timers ----

  /// The kind's kill timer (interval 5000 ms, disabled until a cancel); null
  /// for the Windows Installer job.
  platform::loop::Timer* killTimer(JobKindId kind);
  /// The end of a kill timer: sets the kind's finished flag and abandons its
  /// running job. Touches no script variable (so it works while a job holds
  /// the variable store's lock).
  void abandonJob(JobKindId kind);

 private:
  friend class EngineJob;
  struct Slot;

  Slot& slot(JobKindId kind) const;
  void afterTurn(JobKindId kind);
  void onKillTimer(JobKindId kind);
  /// The finish routine: main thread, synchronised from the job; idempotent.
  void finishJob(EngineJob& job);

  platform::loop::EventLoop& loop_;
  ScriptVariables& variables_;
  JobPump& pump_;
  JobWakeUpSink* wakeUpSink_ = nullptr;
  std::chrono::milliseconds leaveBound_{10000};
  std::unique_ptr<Slot[]> slots_;
};

}  // namespace setup
