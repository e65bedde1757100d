/*
 * Reads time from the system, or from a counter that moves only when advanced; the counter's wall
 * time is its start plus the same milliseconds, so both readings move together.
 */
#include "platform/loop/clock.h"

#include <time.h>

namespace platform::loop {

std::int64_t RealClock::nowMs() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::chrono::system_clock::time_point RealClock::wallNow() const {
  return std::chrono::system_clock::now();
}

VirtualClock::VirtualClock(std::chrono::system_clock::time_point wallStart)
    : wallStart_(wallStart) {}

std::int64_t VirtualClock::nowMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

std::chrono::system_clock::time_point VirtualClock::wallNow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wallStart_ + std::chrono::milliseconds(now_);
}

void VirtualClock::advance(std::int64_t ms) {
  if (ms <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += ms;
}

}  // namespace platform::loop
