#pragma once
// The injectable clock: the real monotonic clock in runs, a virtual clock in
// tests, so that an 8-second time-out takes no real time. Wall-clock time
// (dates in traces and file names) comes from the same object.

#include <chrono>
#include <cstdint>
#include <mutex>

namespace platform::loop {

class Clock {
 public:
  virtual ~Clock() = default;
  /// Monotonic milliseconds since an arbitrary start; never goes back.
  virtual std::int64_t nowMs() const = 0;
  /// Wall-clock time, local time zone applied by the caller.
  virtual std::chrono::system_clock::time_point wallNow() const = 0;
  /// The 32-bit millisecond tick count (GetTickCount): wraps after 49.7 days.
  std::uint32_t tickCount() const { return static_cast<std::uint32_t>(nowMs()); }
  /// True for a clock that only moves when told to.
  virtual bool isVirtual() const { return false; }
  /// Moves a virtual clock forward (a negative step is ignored: the clock
  /// never goes back); the real clock ignores it.
  virtual void advance(std::int64_t ms) {}
};

/// CLOCK_MONOTONIC (time since boot, as GetTickCount) and the system clock.
class RealClock : public Clock {
 public:
  std::int64_t nowMs() const override;
  std::chrono::system_clock::time_point wallNow() const override;
};

/// Starts at monotonic 0 and at the given wall time; moves only by advance()
/// (called by the loop when it is idle, or by a test). Thread-safe.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(
      std::chrono::system_clock::time_point wallStart =
          std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)));
  std::int64_t nowMs() const override;
  std::chrono::system_clock::time_point wallNow() const override;
  bool isVirtual() const override { return true; }
  void advance(std::int64_t ms) override;

 private:
  mutable std::mutex mutex_;  // guards now_
  std::int64_t now_ = 0;
  std::chrono::system_clock::time_point wallStart_;
};

}  // namespace platform::loop
