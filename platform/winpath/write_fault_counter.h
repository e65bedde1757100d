#pragma once
// Counts the writes a run makes to the machine (files and folders made or
// written, registry keys made and values set) and makes one chosen write
// fail. A test build of a program shares one counter between its file system
// and its registry, so a campaign can fail every write of a run in turn.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace platform::winpath {

/// Thread-safe.
class WriteFaultCounter {
 public:
  /// `failAt` 0 only counts; N fails the N-th write, once; with
  /// `fromThereOn`, every write from the N-th on fails (a disk that stays
  /// full).
  explicit WriteFaultCounter(std::uint64_t failAt = 0, bool fromThereOn = false)
      : failAt_(failAt), fromThereOn_(fromThereOn) {}

  /// Writes count from here on (what start-up makes does not).
  void arm() { armed_ = true; }
  /// Runs in place of the N-th write's failure (a kill of the process:
  /// it never returns); set before arm().
  void onChosenWrite(std::function<void()> call) { atChosen_ = std::move(call); }
  /// Counts one write once armed; true for one that must fail.
  bool countWrite() {
    if (!armed_) return false;
    std::uint64_t n = ++writes_;
    if (failAt_ == 0 || n < failAt_ || (n > failAt_ && !fromThereOn_)) return false;
    if (n == failAt_ && atChosen_) atChosen_();
    return true;
  }
  std::uint64_t writes() const { return writes_; }
  std::uint64_t failAt() const { return failAt_; }

  /// What the write that failed was ("copy C:\App\a.txt"), for the run's
  /// report; empty until then.
  void noteFailedWrite(std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failedWrite_.empty()) failedWrite_ = std::move(what);
  }
  std::string failedWrite() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failedWrite_;
  }

 private:
  const std::uint64_t failAt_;
  const bool fromThereOn_;
  std::function<void()> atChosen_;
  std::atomic<bool> armed_{false};
  std::atomic<std::uint64_t> writes_{0};
  mutable std::mutex mutex_;
  std::string failedWrite_;  // guarded by mutex_
};

}  // namespace platform::winpath
