#pragma once
// Worker jobs: a long operation (a file search, a program run, an archive
// extraction) runs its body on its own std::thread while the loop's thread
// keeps dispatching; its end is reported on the loop's thread.
//
// A hung job is abandoned, never killed. A forced thread kill
// (pthread_cancel, as TerminateThread was on the original platform) stops the
// thread wherever it happens to be: inside the variable store's lock, inside
// malloc, inside a library holding its own mutex. That lock then stays held
// for ever and the next thread that takes it (usually the loop's) hangs;
// nothing is unwound, nothing released. So a job the program gives up on is
// abandoned instead:
// - it counts as finished at once, and its kind is free for the next job;
// - its kind's generation number moves on, so whatever it still tries to
//   publish and its late finish are dropped;
// - its terminate request is set, so it stops at its next checkpoint
//   (progress report, copy chunk, retry wait);
// - the child process it registered is killed (SIGKILL), which also ends a
//   wait for that child;
// - its thread is detached: at process end it is left behind, and the
//   program ends with a quick exit rather than joining it.
//
// Locks: each JobKind has one mutex; it guards the kind's generation and
// current job, and it is held while a job publishes (see Job::publish), never
// while the loop's thread runs a finish routine. Lock order: kind, then
// anything taken inside a publish (the variable store's lock), then the
// loop's post queue.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/loop/call_handshake.h"
#include "platform/loop/event_loop.h"

namespace platform::loop {

class Job;

/// Thrown by Job::checkpoint() (and Job::synchronize()) to unwind a body that
/// must stop. Deliberately not a std::exception, so that a body's
/// `catch (const std::exception&)` lets it through; a body that catches
/// everything must rethrow it.
struct JobStopped {};

/// How a job's body ended, as its finish routine sees it.
enum class JobEnd {
  kCompleted,  // run() returned
  kStopped,    // run() left through JobStopped (terminate request honoured)
  kFailed,     // run() threw anything else; the finish routine gets its text
};

/// One kind of job. At most one job of a kind runs at a time; its generation
/// number tells the live job from abandoned ones. The per-kind state outlives
/// this object for as long as an abandoned thread still needs it.
class JobKind {
 public:
  explicit JobKind(std::string name);
  const std::string& name() const;
  /// The running (started, not yet finished or abandoned) job, or null.
  /// Loop thread.
  std::shared_ptr<Job> current() const;
  /// Moves on at every start and every abandonment. Any thread.
  std::uint64_t generation() const;

  struct State;

 private:
  friend class Job;
  std::shared_ptr<State> state_;
};

/// A job: derive and implement run() and finish(), or use FunctionJob.
/// Create it with std::make_shared and start() it on the loop's thread, then
/// wait with loop.waitUntil([&] { return job->finished(); }) (plus the
/// caller's own conditions, such as a cancel). The loop must outlive every
/// job started on it that has neither finished nor been abandoned; the job
/// object lives as long as its thread runs, whoever else lets go of it.
class Job : public std::enable_shared_from_this<Job> {
 public:
  Job(EventLoop& loop, JobKind& kind);
  virtual ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // ---- Loop thread ----

  /// Starts the body on a new thread. Throws std::logic_error when the job
  /// was started before, is not owned by a std::shared_ptr, or a job of the
  /// same kind still runs. Counts as outside work of the loop until the
  /// finish is posted (see EventLoop::beginOutsideWork).
  void start();
  /// Gives up on the job (see the top of this file). No effect on a job that
  /// has finished or was abandoned already.
  void abandon();
  /// True once the finish routine has run, or the job was abandoned.
  bool finished() const;
  bool abandoned() const;

  // ---- Any thread ----

  /// Asks the body to stop at its next checkpoint; the job still finishes.
  void requestTerminate();
  bool terminateRequested() const;
  /// True once the worker thread has done its last step (tests, diagnostics).
  bool threadEnded() const;

  // ---- The job's own thread (the body) ----

  /// Throws JobStopped when a terminate was requested or the job was
  /// abandoned.
  void checkpoint() const;
  /// The same question without throwing, for library callbacks that answer
  /// "go on" or "stop".
  bool stopRequested() const;
  /// Runs `write` (a write to state others read: the kind's outputs, the
  /// variable store) under the kind's lock, only while the job is live;
  /// returns whether it ran. An abandoned job's late writes are dropped here.
  /// `write` must be short and must not wait for the loop's thread (no
  /// synchronize inside): abandon() takes the same lock.
  bool publish(const std::function<void()>& write);
  /// Runs `call` on the loop's thread and waits for it, as
  /// EventLoop::synchronize; throws JobStopped when the job is abandoned
  /// before the call ran (the call is then dropped).
  void synchronize(const std::function<void()>& call);
  /// Registers a child process of the job, killed with SIGKILL on abandon
  /// (its whole process group when `group`). Killed at once when the job was
  /// abandoned already.
  void setChildPid(int pid, bool group = false);
  /// Waits for the registered child `pid` to end, forgets it before reaping
  /// it (so that abandon() never kills a recycled pid) and returns its
  /// waitpid() status; -1 when it is no child of this process.
  int waitChild(int pid);

 protected:
  /// The body, on the job's thread. Ends by returning, by JobStopped or by
  /// any other exception; the finish is delivered in all three cases.
  virtual void run() = 0;
  /// On the loop's thread after the body ended; `error` is the text of the
  /// exception for JobEnd::kFailed. Never called for an abandoned job.
  virtual void finish(JobEnd end, const std::string& error) = 0;

 private:
  void threadMain();
  void deliver(JobEnd end, const std::string& error);
  bool liveLocked() const;  // REQUIRES: the kind's mutex held
  void killChild();
  void forgetSync();

  EventLoop& loop_;
  std::shared_ptr<JobKind::State> kind_;
  std::thread thread_;             // loop thread (detached on abandon)
  std::uint64_t generation_ = 0;   // written before the thread starts
  bool started_ = false;           // loop thread
  bool finished_ = false;          // loop thread
  bool holdsOutsideWork_ = false;  // guarded by the kind's mutex
  std::atomic<bool> terminate_{false};
  std::atomic<bool> abandoned_{false};
  std::atomic<bool> threadEnded_{false};

  std::mutex childMutex_;  // guards childPid_, childGroup_
  int childPid_ = 0;
  bool childGroup_ = false;

  /// The synchronized call the body waits for.
  std::optional<CallHandshake> pendingSync_;  // guarded by the kind's mutex
};

/// A job whose body and finish are functions (the body gets the job, for its
/// checkpoints and publishes).
class FunctionJob : public Job {
 public:
  FunctionJob(EventLoop& loop, JobKind& kind, std::function<void(Job&)> body,
              std::function<void(JobEnd, const std::string&)> onFinish);

 protected:
  void run() override;
  void finish(JobEnd end, const std::string& error) override;

 private:
  std::function<void(Job&)> body_;
  std::function<void(JobEnd, const std::string&)> onFinish_;
};

}  // namespace platform::loop
