/*
 * Runs work on a thread of its own and hands its end back to the loop's thread, with one current
 * job per kind. start() claims the kind and launches threadMain(), which runs the body and posts
 * deliver(); that frees the kind and calls finish(). abandon() cuts a job off instead: its finish
 * and later publishes are dropped and its child is killed. The kind's mutex orders the worker's
 * use of the loop against abandon(), and the generation number tells a live job from a superseded
 * one.
 */
#include "platform/loop/job.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace platform::loop {

struct JobKind::State {
  std::string name;
  std::mutex mutex;  // guards the rest, and publishes of the kind's jobs
  // Raised by a start, an abandon and a failed thread launch. A job started as 1 is no longer live
  // once abandon() makes this 2; the next start takes 3.
  std::uint64_t generation = 0;
  std::weak_ptr<Job> current;
};

JobKind::JobKind(std::string name) : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
}

const std::string& JobKind::name() const {
  return state_->name;
}

std::shared_ptr<Job> JobKind::current() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->current.lock();
}

std::uint64_t JobKind::generation() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->generation;
}

// ---- Job --------------------------------------------------------------------

Job::Job(EventLoop& loop, JobKind& kind) : loop_(loop), kind_(kind.state_) {}

Job::~Job() {
  if (!thread_.joinable()) return;
  // The last owner may be the job's own thread, letting go at its very end.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void Job::start() {
  if (!loop_.onLoopThread()) throw std::logic_error("job started off the loop's thread");
  if (started_) throw std::logic_error("job of kind " + kind_->name + " started twice");
  std::shared_ptr<Job> self = weak_from_this().lock();
  if (!self) throw std::logic_error("job of kind " + kind_->name + " not owned by a shared_ptr");
  {
    std::lock_guard<std::mutex> lock(kind_->mutex);
    if (kind_->current.lock())
      throw std::logic_error("a job of kind " + kind_->name + " still runs");
    generation_ = ++kind_->generation;
    kind_->current = self;
    // Taken before the thread exists, so that a virtual clock cannot jump to a timer ahead of the
    // worker. The flag pairs this begin with one end, whichever path gets there first.
    holdsOutsideWork_ = true;
    loop_.beginOutsideWork();
  }
  started_ = true;
  try {
    thread_ = std::thread([self] { self->threadMain(); });
  } catch (...) {
    std::lock_guard<std::mutex> lock(kind_->mutex);
    kind_->current.reset();
    ++kind_->generation;
    holdsOutsideWork_ = false;
    loop_.endOutsideWork();
    finished_ = true;
    throw;
  }
}

// The caller holds the kind's mutex, or the answer may be stale before it is used.
bool Job::liveLocked() const {
  return !abandoned_.load() && generation_ == kind_->generation;
}

void Job::threadMain() {
  JobEnd end = JobEnd::kCompleted;
  std::string error;
  try {
    run();
  } catch (const JobStopped&) {
    end = JobEnd::kStopped;
  } catch (const std::exception& e) {
    end = JobEnd::kFailed;
    error = e.what();
  } catch (...) {
    end = JobEnd::kFailed;
    error = "unknown exception";
  }
  {
    // Posted under the kind's lock: once abandon() has taken it, this job no
    // longer touches the loop, which may then go away.
    std::lock_guard<std::mutex> lock(kind_->mutex);
    if (liveLocked()) {
      std::shared_ptr<Job> self = shared_from_this();
      loop_.post([self, end, error] { self->deliver(end, error); });
    }
    // Ended after the post: the other way round, an idle virtual clock could jump to the next
    // timer before the finish is queued.
    if (holdsOutsideWork_) {
      holdsOutsideWork_ = false;
      loop_.endOutsideWork();
    }
  }
  threadEnded_.store(true);
}

void Job::deliver(JobEnd end, const std::string& error) {
  if (abandoned_.load() || finished_) return;  // a late finish is dropped
  {
    std::lock_guard<std::mutex> lock(kind_->mutex);
    // Freed, and the lock released, before finish() runs, so that finish() can start the next job
    // of this kind.
    if (kind_->current.lock().get() == this) kind_->current.reset();
  }
  finished_ = true;
  finish(end, error);
}

void Job::abandon() {
  if (!started_ || finished_) return;
  {
    std::lock_guard<std::mutex> lock(kind_->mutex);
    abandoned_.store(true);
    if (generation_ == kind_->generation) ++kind_->generation;
    if (kind_->current.lock().get() == this) kind_->current.reset();
    if (holdsOutsideWork_) {
      holdsOutsideWork_ = false;
      loop_.endOutsideWork();
    }
    // A body waiting for a synchronized call goes on at once (and stops).
    if (pendingSync_) pendingSync_->cancel();
  }
  terminate_.store(true);
  // abandoned_ is set by now, so a child registered meanwhile is killed either here or by
  // setChildPid().
  killChild();
  finished_ = true;
  if (thread_.joinable()) thread_.detach();
}

bool Job::finished() const {
  return finished_;
}

bool Job::abandoned() const {
  return abandoned_.load();
}

// Only sets a flag: the job stays current and still delivers its end, kStopped if JobStopped
// leaves the body, kCompleted if the body returns normally.
void Job::requestTerminate() {
  terminate_.store(true);
}

bool Job::terminateRequested() const {
  return terminate_.load();
}

bool Job::threadEnded() const {
  return threadEnded_.load();
}

void Job::checkpoint() const {
  if (stopRequested()) throw JobStopped{};
}

bool Job::stopRequested() const {
  return terminate_.load() || abandoned_.load();
}

// The write runs under the kind's mutex, so abandon() waits for it and none follows. It must not
// call current(), generation(), publish() or synchronize(), which lock the same mutex.
bool Job::publish(const std::function<void()>& write) {
  std::lock_guard<std::mutex> lock(kind_->mutex);
  if (!liveLocked()) return false;
  write();
  return true;
}

void Job::synchronize(const std::function<void()>& call) {
  CallHandshake handshake;
  {
    std::lock_guard<std::mutex> lock(kind_->mutex);
    if (!liveLocked()) throw JobStopped{};
    pendingSync_ = handshake;
    loop_.post(handshake.posted(call));
  }
  CallHandshake::Outcome outcome = CallHandshake::Outcome::kDropped;
  try {
    // Waits without the kind's mutex, which abandon() needs to cancel this handshake.
    outcome = handshake.wait();
  } catch (...) {
    forgetSync();
    throw;
  }
  forgetSync();
  if (outcome != CallHandshake::Outcome::kRan) throw JobStopped{};
}

void Job::forgetSync() {
  std::lock_guard<std::mutex> lock(kind_->mutex);
  pendingSync_.reset();
}

void Job::setChildPid(int pid, bool group) {
  std::lock_guard<std::mutex> lock(childMutex_);
  childPid_ = pid;
  childGroup_ = group;
  // A negative pid signals the whole process group: pid 500 with group set becomes kill(-500).
  if (abandoned_.load() && pid > 0) ::kill(group ? -pid : pid, SIGKILL);
}

void Job::killChild() {
  std::lock_guard<std::mutex> lock(childMutex_);
  if (childPid_ > 0) ::kill(childGroup_ ? -childPid_ : childPid_, SIGKILL);
}

int Job::waitChild(int pid) {
  // Wait without reaping first: until it is reaped the pid cannot be reused,
  // so a kill from abandon() in between still reaches our child.
  siginfo_t info{};
  int result;
  do {
    result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (result < 0 && errno == EINTR);
  {
    std::lock_guard<std::mutex> lock(childMutex_);
    // Cleared before the reaping below, after which the number may belong to another process that
    // killChild() must not hit.
    if (childPid_ == pid) childPid_ = 0;
  }
  if (result < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // The raw wait status, not the exit code: on Linux an exit with 3 comes back as 768.
  return status;
}

// ---- FunctionJob --------------------------------------------------------------

FunctionJob::FunctionJob(EventLoop& loop, JobKind& kind, std::function<void(Job&)> body,
                         std::function<void(JobEnd, const std::string&)> onFinish)
    : Job(loop, kind), body_(std::move(body)), onFinish_(std::move(onFinish)) {}

void FunctionJob::run() {
  if (body_) body_(*this);
}

void FunctionJob::finish(JobEnd end, const std::string& error) {
  if (onFinish_) onFinish_(end, error);
}

}  // namespace platform::loop
