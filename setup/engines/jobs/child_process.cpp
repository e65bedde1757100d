#include "setup/engines/jobs/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace setup {

struct ChildProcess::State {
  std::mutex mutex;
  std::condition_variable changed;                       // the end, and the end of the end calls
  bool exited = false;                                   // guarded by mutex
  std::int32_t code = kStillActive;                      // guarded by mutex
  std::map<std::uint64_t, std::function<void()>> onEnd;  // guarded by mutex
  std::uint64_t nextId = 1;                              // guarded by mutex
  bool calling = false;  // the end calls run (without the lock); guarded by mutex
};

namespace {

std::int32_t exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kStillActive;
}

/// The reaper of one process: waits for its end without reaping it, tells
/// the observer (the pid is still ours then), reaps it and runs the end calls.
void reap(int pid, std::shared_ptr<ChildProcess::State> state,
          std::shared_ptr<ChildObserver> observer) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  if (observer) observer->childEnding(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::map<std::uint64_t, std::function<void()>> calls;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->exited = true;
    state->code = exitCodeOf(status);
    calls.swap(state->onEnd);
    state->calling = true;
  }
  state->changed.notify_all();
  for (auto& [id, call] : calls) call();
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->calling = false;
  }
  state->changed.notify_all();
}

/// The C strings of a list of texts, null-terminated.
std::vector<char*> cStrings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::shared_ptr<ChildProcess> ChildProcess::start(const Start& start, int* error) {
  if (start.arguments.empty()) {
    if (error) *error = ENOENT;
    return nullptr;
  }
  std::vector<std::string> arguments = start.arguments;
  std::vector<char*> argv = cStrings(arguments);
  std::vector<std::string> environment = start.environment.value_or(std::vector<std::string>{});
  std::vector<char*> envp = cStrings(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Nothing of setup's reaches the program: a caller that waits for setup's
  // output to end (out=$(setup /s)) must not wait for a program it started.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!start.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(),
                             start.environment ? envp.data() : environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    if (error) *error = failed;
    return nullptr;
  }
  if (start.observer) start.observer->childStarted(pid);
  auto state = std::make_shared<State>();
  std::thread(reap, pid, state, start.observer).detach();
  return std::make_shared<ChildProcess>(pid, state);
}

bool ChildProcess::exited() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->exited;
}

std::int32_t ChildProcess::exitCode() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->code;
}

bool ChildProcess::waitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->exited; });
}

std::unique_ptr<ChildProcess::Registration> ChildProcess::notifyOnEnd(std::function<void()> onEnd) {
  std::uint64_t id = 0;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->exited) {
      id = state_->nextId++;
      state_->onEnd.emplace(id, std::move(onEnd));
    }
  }
  if (id == 0) onEnd();
  return std::make_unique<Registration>(state_, id);
}

ChildProcess::Registration::~Registration() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->onEnd.erase(id_);
  state_->changed.wait(lock, [&] { return !state_->calling; });
}

}  // namespace setup
