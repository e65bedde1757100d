/*
 * Implements the timer as a handle on a state block shared with the loop's timer list. The methods
 * here only record the handler, interval, slack and next due time; they never run the handler
 * themselves. Due times are absolute readings of the loop's clock.
 */
#include <stdexcept>

#include "platform/loop/event_loop.h"
#include "platform/loop/event_loop_impl.h"

namespace platform::loop {

Timer::Timer(EventLoop& loop, std::function<void()> onTick, int intervalMs, bool enabled)
    : state_(std::make_shared<State>()) {
  if (intervalMs < 0) throw std::invalid_argument("timer interval must not be negative");
  EventLoop::Impl& impl = *loop.impl_;
  state_->loop = &impl;
  state_->onTick = std::make_shared<std::function<void()>>(std::move(onTick));
  state_->interval = intervalMs;
  state_->order = impl.nextTimerOrder++;
  impl.timers.push_back(state_);
  // Comes last because it reads the loop and interval set above to work out the first due time.
  setEnabled(enabled);
}

Timer::~Timer() {
  if (state_->loop) state_->loop->removeTimer(state_.get());
  // The loop may still hold this state among timers it has collected as due, so it is marked as
  // detached and off.
  state_->loop = nullptr;
  state_->enabled = false;
}

void Timer::setHandler(std::function<void()> onTick) {
  // A new object: a handler running now keeps the one it started with.
  state_->onTick = std::make_shared<std::function<void()>>(std::move(onTick));
}

void Timer::setEnabled(bool enabled) {
  if (enabled == state_->enabled) return;  // enabling again keeps the period
  state_->enabled = enabled;
  if (enabled && state_->loop) state_->due = state_->loop->clock.nowMs() + state_->interval;
}

bool Timer::enabled() const {
  return state_->enabled;
}

void Timer::setInterval(int ms) {
  if (ms < 0) throw std::invalid_argument("timer interval must not be negative");
  state_->interval = ms;
  // Restarts the period even for an unchanged value: 800 set at time 300 gives a due time of 1100.
  if (state_->enabled && state_->loop) state_->due = state_->loop->clock.nowMs() + ms;
}

void Timer::setSlack(int ms) {
  if (ms < 0) throw std::invalid_argument("timer slack must not be negative");
  state_->slack = ms;
}

int Timer::interval() const {
  return state_->interval;
}

bool Timer::running() const {
  return state_->running;
}

}  // namespace platform::loop
