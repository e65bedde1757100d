/*
 * Carries a job from its start on the loop's thread, through its body on a worker thread, back to
 * a finish routine on the loop's thread. Each kind has one slot with its current job, finished
 * flag, outputs and kill timer; start() fills it, wait() turns the pump until the flag is set, and
 * finishJob() or abandonJob() sets it. Whichever of those two comes first wins, because both do
 * nothing once the flag is set. An abandoned body may run on for a while, so its leave signal is
 * shared and outlives the job's place in the slot.
 */
#include "setup/engines/jobs/job_protocol.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"
#include "setup/variables/worker_progress.h"

namespace setup {

using platform::loop::EventLoop;
using platform::loop::Job;
using platform::loop::JobEnd;
using platform::loop::JobStopped;
using platform::loop::Timer;

// ---- EngineJob ------------------------------------------------------------------

/// Shared by the job and its kind's slot, so that the protocol can wait for
/// an abandoned job's body to leave without touching the job after it.
struct EngineJob::LeaveSignal {
  std::mutex mutex;
  std::condition_variable changed;
  bool left = false;  // guarded by mutex

  void markLeft() {
    std::lock_guard<std::mutex> lock(mutex);
    left = true;
    changed.notify_all();
  }
  bool hasLeft() {
    std::lock_guard<std::mutex> lock(mutex);
    return left;
  }
  // Returns at once when the body has already left, and false when `bound` passes first. The
  // predicate also covers spurious wake-ups.
  bool waitLeft(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, bound, [this] { return left; });
  }
};

// The flag starts as true, so waiting for a kind that was never started returns default outputs
// instead of hanging. `current` keeps the last job alive after its end, until another one replaces
// it.
struct JobProtocol::Slot {
  std::unique_ptr<platform::loop::JobKind> platformKind;
  std::unique_ptr<Timer> killTimer;  // null for KillRule::None
  bool finished = true;
  JobOutputs outputs;
  std::shared_ptr<EngineJob> current;
  std::shared_ptr<EngineJob::LeaveSignal> abandonedLeave;  // the last abandoned job's
};

EngineJob::EngineJob(JobProtocol& protocol, JobKindId kind)
    : Job(protocol.loop(), *protocol.slot(kind).platformKind),
      protocol_(protocol),
      kind_(kind),
      leave_(std::make_shared<LeaveSignal>()) {}

void EngineJob::ReportWorkerProgress(std::string_view text, std::int64_t minimum,
                                     std::int64_t maximum, std::int64_t position) {
  checkAbandoned();
  JobProtocol& protocol = protocol_;
  // The job can be abandoned between the check above and this call, so the result of publish() is
  // tested too and a refused report ends the body.
  bool written = publish([&] {
    reportWorkerProgress(protocol.variables(), protocol.loop().clock().tickCount(), text, minimum,
                         maximum, position);
  });
  if (!written) throw JobStopped{};
}

void EngineJob::checkAbandoned() const {
  if (abandoned()) throw JobStopped{};
}

bool EngineJob::bodyLeft() const {
  return leave_->hasLeft();
}

JobOutputs EngineJob::failureOutputs(const std::string& message) const {
  JobOutputs failed;
  failed.resultCode = -1;
  failed.errorText = message;
  return failed;
}

WakeUp EngineJob::wakeUps() const {
  return jobKindInfo(kind_).wakeUp;
}

void EngineJob::run() {
  // Declared first so that it is destroyed last: the signal is set on every way out, after the
  // finish and the wake-ups. It holds its own reference to the signal.
  struct LeaveGuard {
    std::shared_ptr<LeaveSignal> signal;
    ~LeaveGuard() { signal->markLeft(); }
  } leaveGuard{leave_};

  try {
    work();
  } catch (const JobStopped&) {
    // A body that stopped without being abandoned, for instance after a cancel, goes on to the
    // normal finish with the outputs it has written so far.
    if (abandoned()) return;  // given up: nothing more of this job reaches the run
  } catch (const std::exception& e) {
    outputs = failureOutputs(e.what());
  } catch (...) {
    outputs = failureOutputs("unknown error");
  }
  try {
    synchronize([this] { protocol_.finishJob(*this); });
  } catch (const JobStopped&) {
    return;  // abandoned while it finished: the late finish is dropped
  }
  sendWakeUps();
}

void EngineJob::finish(JobEnd, const std::string&) {
  // The synchronised finish normally ran already; this catches the one case
  // where it could not (the loop dropped the call), so the starter never
  // waits for ever.
  protocol_.finishJob(*this);
}

void EngineJob::wakePage() {
  JobWakeUpSink* sink = protocol_.wakeUpSink_;
  sink ? sink->wakePage(pageWindow_) : protocol_.loop().wake();
}

// Runs on the job's thread. Without a sink each wake-up becomes a loop wake, so
// PageThenApplication wakes the loop twice.
void EngineJob::sendWakeUps() {
  JobWakeUpSink* sink = protocol_.wakeUpSink_;
  auto application = [&] { sink ? sink->wakeApplication() : protocol_.loop().wake(); };
  switch (wakeUps()) {
    case WakeUp::None:
      break;
    case WakeUp::Application:
      application();
      break;
    case WakeUp::PageThenApplication:
      sink ? sink->wakePage(pageWindow_) : protocol_.loop().wake();
      application();
      break;
  }
}

// ---- JobProtocol ----------------------------------------------------------------

JobProtocol::JobProtocol(EventLoop& loop, ScriptVariables& variables, JobPump& pump)
    : loop_(loop), variables_(variables), pump_(pump), slots_(new Slot[kJobKindCount]) {
  for (const JobKindInfo& info : jobKinds()) {
    Slot& s = slot(info.id);
    s.platformKind = std::make_unique<platform::loop::JobKind>(std::string(info.className));
    if (info.rule != KillRule::None) {
      // Copied so that the timer's callback does not refer to the loop variable.
      JobKindId kind = info.id;
      s.killTimer = std::make_unique<Timer>(
          loop, [this, kind] { onKillTimer(kind); }, kKillTimerIntervalMs, false);
    }
  }
}

JobProtocol::~JobProtocol() {
  for (const JobKindInfo& info : jobKinds()) {
    Slot& s = slot(info.id);
    if (s.current && !s.current->finished()) s.current->abandon();
  }
}

// Does no range check, unlike jobKindInfo(). It can return a changeable slot from a const method
// because the array is held by pointer.
JobProtocol::Slot& JobProtocol::slot(JobKindId kind) const {
  return slots_[static_cast<std::size_t>(kind)];
}

void JobProtocol::start(const std::shared_ptr<EngineJob>& job, PageWindow page) {
  if (!job) throw std::logic_error("no job to start");
  JobKindId kind = job->kind();
  Slot& s = slot(kind);
  if (s.current && s.current != job && !s.current->finished())
    throw std::logic_error("a job of kind " + std::string(jobKindInfo(kind).className) +
                           " still runs");
  // This blocks the loop's thread for up to `leaveBound_`. Other kinds skip it and may start while
  // an abandoned body is still running.
  if (jobKindInfo(kind).singleWriter && s.abandonedLeave) {
    if (!s.abandonedLeave->waitLeft(leaveBound_)) {
      // Not started: the kind's current job stays the abandoned one.
      s.outputs = job->failureOutputs(std::string(kPreviousJobStillRunning));
      s.finished = true;
      return;
    }
    s.abandonedLeave.reset();
  }
  s.finished = false;
  s.outputs = job->outputs;
  if (kind == JobKindId::WindowsInstaller) variables_.store().SetValue(kVarJobFinished, kFalseText);
  // Set before the thread starts, because the body and its wake-ups read the page without a lock,
  // and finishJob() ignores a job that is not the slot's current one.
  job->pageWindow_ = page;
  s.current = job;
  try {
    job->start();
  } catch (...) {
    // With the flag left cleared, a later wait() for this kind would have nothing to end it.
    s.finished = true;
    if (kind == JobKindId::WindowsInstaller)
      variables_.store().SetValue(kVarJobFinished, kTrueText);
    throw;
  }
}

JobOutputs JobProtocol::wait(JobKindId kind, const std::function<void()>& beforeTurn) {
  Slot& s = slot(kind);
  // Own reference, so the job stays valid for the pump even if the slot changes during a turn.
  std::shared_ptr<EngineJob> job = s.current;
  while (!finished(kind)) {
    if (beforeTurn) {
      try {
        beforeTurn();
      } catch (...) {
        if (s.killTimer) s.killTimer->setEnabled(false);
        abandonJob(kind);
        throw;
      }
    }
    pump_.PumpOrWaitThread(job.get());
    afterTurn(kind);
  }
  // The last turn may have armed the timer again after the job finished, so it is switched off
  // here in every case.
  if (s.killTimer) s.killTimer->setEnabled(false);
  // The job's thread still hands its end to the loop; the next job of the
  // kind may start only after that.
  if (job && !job->abandoned()) loop_.waitUntil([&] { return job->finished(); });
  return s.outputs;
}

JobOutputs JobProtocol::run(const std::shared_ptr<EngineJob>& job, PageWindow page,
                            const std::function<void()>& beforeTurn) {
  start(job, page);
  return wait(job->kind(), beforeTurn);
}

// Runs after every pump turn, so while the cancel variable stays true all these steps are
// repeated, each of them harmless to repeat.
void JobProtocol::afterTurn(JobKindId kind) {
  if (!TextToBool(variables_.GetVariable(kVarIsCancelled))) return;
  Slot& s = slot(kind);
  const KillRule rule = jobKindInfo(kind).rule;
  TVariableManager& store = variables_.store();
  if (rule == KillRule::Compare)
    store.SetValue(kVarLastActiveTick, store.GetValue(kVarLastDelegateTick));
  if (s.current) s.current->requestTerminate();
  if (s.killTimer) s.killTimer->setEnabled(true);
  // Written after the pump, so it also replaces the code of a job that finished in this same turn:
  // a program that ended with 0 is still reported as -314.
  if (rule == KillRule::Immediate) s.outputs.resultCode = kCancelledExitCode;
}

// With the copy at 1000 and the heartbeat at 1400, the copy becomes 1400 and the timer is armed
// again; if both are equal at a tick, the job is abandoned. The immediate rule skips the
// comparison.
void JobProtocol::onKillTimer(JobKindId kind) {
  Timer& timer = *slot(kind).killTimer;
  timer.setEnabled(false);
  if (jobKindInfo(kind).rule == KillRule::Compare) {
    TVariableManager& store = variables_.store();
    std::string delegateTick = store.GetValue(kVarLastDelegateTick);
    if (store.GetValue(kVarLastActiveTick) != delegateTick) {
      // The job reported since the last look: give it another period.
      store.SetValue(kVarLastActiveTick, delegateTick);
      timer.setEnabled(true);
      return;
    }
  }
  abandonJob(kind);
}

// The outputs stay as start() or the cancel left them. The job remains the slot's current one, and
// its leave signal is kept for the next start() of a single-writer kind.
void JobProtocol::abandonJob(JobKindId kind) {
  Slot& s = slot(kind);
  if (s.finished) return;
  s.finished = true;
  if (s.current) {
    s.current->abandon();
    s.abandonedLeave = s.current->leave_;
  }
}

void JobProtocol::finishJob(EngineJob& job) {
  Slot& s = slot(job.kind());
  // Drops the finish of a replaced or abandoned job, and the second call that finish() makes after
  // a normal end.
  if (s.current.get() != &job || s.finished) return;
  // onFinished() works on a copy, so if it throws, its half-made changes are replaced by the
  // failure outputs.
  JobOutputs out = job.outputs;
  try {
    job.onFinished(out);
  } catch (const std::exception& e) {
    out = job.failureOutputs(e.what());
  } catch (...) {
    out = job.failureOutputs("unknown error");
  }
  s.outputs = std::move(out);
  s.finished = true;
  job.finishRan_ = true;
  if (job.kind() == JobKindId::WindowsInstaller)
    variables_.store().SetValue(kVarJobFinished, kTrueText);
}

bool JobProtocol::finished(JobKindId kind) const {
  // The starter's wait follows the variable for this kind, while the slot's own flag still keeps
  // finishJob() from running twice.
  if (kind == JobKindId::WindowsInstaller)
    return variables_.store().GetValue(kVarJobFinished) == kTrueText;
  return slot(kind).finished;
}

// Refers into the slot, so the values change with the next start() of the kind; copy them to keep
// them.
const JobOutputs& JobProtocol::outputs(JobKindId kind) const {
  return slot(kind).outputs;
}

std::shared_ptr<EngineJob> JobProtocol::current(JobKindId kind) const {
  return slot(kind).current;
}

Timer* JobProtocol::killTimer(JobKindId kind) {
  return slot(kind).killTimer.get();
}

}  // namespace setup
