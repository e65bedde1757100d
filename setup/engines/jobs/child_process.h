#pragma once
// A program started by setup: one host process, started with posix_spawn
// from an argument vector (never through a shell), in a session of its own
// (as a new console gives a Windows program), with no descriptor of setup's:
// standard input, output and error are /dev/null (as a new console's are
// nobody's but its own), nothing else is open. Each
// started process is reaped by a thread of its own as soon as it ends,
// whether or not anybody waits for it, so none is left a zombie; the parent
// keeps no handle to it.
//
// Exit codes: the program's exit status (0..255); a process ended by a
// signal gives 128 + the signal's number; kStillActive while it runs.
//
// Thread-safe: any thread may ask and wait.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace setup {

/// STILL_ACTIVE: the exit code of a process that has not ended.
inline constexpr std::int32_t kStillActive = 259;

/// Told of a started process, so that its owner can end it (a job that is
/// abandoned kills the program it started).
class ChildObserver {
 public:
  virtual ~ChildObserver() = default;
  /// Right after the start, on the starting thread.
  virtual void childStarted(int pid) = 0;
  /// When the process has ended, before it is reaped (so its pid cannot be
  /// reused yet); on the reaping thread.
  virtual void childEnding(int pid) = 0;
};

class ChildProcess {
 public:
  struct Start {
    /// argv[0] is the host path of the program; the texts are host bytes.
    std::vector<std::string> arguments;
    /// "NAME=value" entries; nothing: setup's own environment.
    std::optional<std::vector<std::string>> environment;
    /// The host folder it starts in; "": setup's.
    std::string folder;
    /// Told of the start and the end (kept until the process is reaped).
    std::shared_ptr<ChildObserver> observer;
  };

  /// Starts the program. Nothing when it cannot be started; `error` (may be
  /// null) then receives the errno of the failure.
  static std::shared_ptr<ChildProcess> start(const Start& start, int* error = nullptr);

  int pid() const { return pid_; }
  bool exited() const;
  /// The exit code, or kStillActive.
  std::int32_t exitCode() const;
  /// Waits up to `timeout` for the end; true when it has ended.
  bool waitFor(std::chrono::milliseconds timeout) const;

  /// `onEnd` runs once, on the reaping thread, when the process has ended;
  /// at once, on the calling thread, when it has ended already. The call is
  /// dropped when the returned registration is destroyed first; its
  /// destructor returns only when a running `onEnd` has returned.
  class Registration;
  std::unique_ptr<Registration> notifyOnEnd(std::function<void()> onEnd);

  struct State;
  explicit ChildProcess(int pid, std::shared_ptr<State> state)
      : pid_(pid), state_(std::move(state)) {}

 private:
  int pid_;
  std::shared_ptr<State> state_;
};

class ChildProcess::Registration {
 public:
  Registration(std::shared_ptr<State> state, std::uint64_t id)
      : state_(std::move(state)), id_(id) {}
  ~Registration();
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  std::shared_ptr<State> state_;
  std::uint64_t id_;
};

}  // namespace setup
