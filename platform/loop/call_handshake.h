#pragma once
// The worker's side of one call run on the loop's thread: the call is posted
// to the loop, and the worker blocks until the loop ran it, the loop went
// away with the call unrun, or the wait was given up (cancel()). What the
// call throws is handed back to the worker. EventLoop::synchronize and
// Job::synchronize are written over it.

#include <functional>
#include <memory>

namespace platform::loop {

/// A handle to the shared state of one call; copies share it. wait() on the
/// worker's thread; the posted function and cancel() on the loop's thread.
class CallHandshake {
 public:
  enum class Outcome { kRan, kDropped, kCancelled };

  CallHandshake();

  /// The function to post: runs `call` unless the wait was cancelled before
  /// it came to run, and keeps what it threw. Destroyed unrun, it ends the
  /// wait as kDropped. `call` must outlive the wait (it does: the worker
  /// blocks in wait() until the call has run or can no longer run).
  std::function<void()> posted(const std::function<void()>& call) const;

  /// Blocks until an outcome; rethrows here what the call threw.
  Outcome wait() const;

  /// Ends the wait with kCancelled, unless the call already ran; a call not
  /// yet run then never runs. Call it on the loop's thread, so that it never
  /// meets a call in progress.
  void cancel() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform::loop
