#pragma once
// Counts the writes a run makes to the machine (files and folders made or
// written, registry keys made and values set) and makes one chosen write
// fail. A test build of a program shares one counter between its file system
// and its registry, so a campaign can fail every write of a run in turn.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform::winpath {

/// Thread-safe.
class WriteFaultCounter {
 public:
  /// `failAt` 0 only counts; N fails the N-th write, once.
  explicit WriteFaultCounter(std::uint64_t failAt = 0) : failAt_(failAt) {}

  /// Writes count from here on (what start-up makes does not).
  void arm() { armed_ = true; }
  /// Counts one write once armed; true for the one that must fail.
  bool countWrite() { return armed_ && ++writes_ == failAt_; }
  std::uint64_t writes() const { return writes_; }
  std::uint64_t failAt() const { return failAt_; }

  /// What the write that failed was ("copy C:\App\a.txt"), for the run's
  /// report; empty until then.
  void noteFailedWrite(std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    failedWrite_ = std::move(what);
  }
  std::string failedWrite() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failedWrite_;
  }

 private:
  const std::uint64_t failAt_;
  std::atomic<bool> armed_{false};
  std::atomic<std::uint64_t> writes_{0};
  mutable std::mutex mutex_;
  std::string failedWrite_;  // guarded by mutex_
};

}  // namespace platform::winpath
