/*
 * Lets one thread block until another has run a call for it, through a state shared by both sides.
 * The posted function records that the call ran, with any exception; its destruction unrun, or a
 * cancel, ends the wait instead. Every flag changes under the mutex and is followed by a
 * notification.
 */
#include "platform/loop/call_handshake.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace platform::loop {

struct CallHandshake::State {
  std::mutex mutex;  // guards the rest
  std::condition_variable changed;
  bool ran = false;
  bool dropped = false;
  bool cancelled = false;
  std::exception_ptr error;

  void end(bool State::*flag) {
    std::lock_guard<std::mutex> lock(mutex);
    this->*flag = true;
    changed.notify_all();
  }
};

CallHandshake::CallHandshake() : state_(std::make_shared<State>()) {}

std::function<void()> CallHandshake::posted(const std::function<void()>& call) const {
  // Destroyed after the call ran, or unrun when the loop goes away: then the
  // worker must not wait for ever.
  struct Ticket {
    std::shared_ptr<State> state;
    bool ran = false;
    ~Ticket() {
      if (!ran) state->end(&State::dropped);
    }
  };
  // Shared because std::function may be copied: only the end of the last copy may report the call
  // as dropped.
  auto ticket = std::make_shared<Ticket>();
  ticket->state = state_;
  return [ticket, &call] {
    State& state = *ticket->state;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (state.cancelled) return;  // the worker has left already
    }
    // Set before the call, which runs without the lock, so the ticket leaves the outcome to the
    // code below.
    ticket->ran = true;
    std::exception_ptr error;
    try {
      call();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    state.error = error;
    state.ran = true;
    state.changed.notify_all();
  };
}

CallHandshake::Outcome CallHandshake::wait() const {
  State& state = *state_;
  std::unique_lock<std::mutex> lock(state.mutex);
  state.changed.wait(lock, [&] { return state.ran || state.dropped || state.cancelled; });
  if (state.ran) {
    if (state.error) std::rethrow_exception(std::exchange(state.error, nullptr));
    return Outcome::kRan;
  }
  // A cancelled call's ticket also sets dropped when it is destroyed, so cancelled is tested
  // first.
  return state.cancelled ? Outcome::kCancelled : Outcome::kDropped;
}

void CallHandshake::cancel() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->ran) return;
  state_->cancelled = true;
  state_->changed.notify_all();
}

}  // namespace platform::loop
