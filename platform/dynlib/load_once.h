#pragma once
// The calls of a library loaded when first used, from whichever thread
// first needs them.

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace platform::dynlib {

/// `Calls` (a struct of the library's calls) loaded at their first use: the
/// first caller loads them while callers of other threads wait; a load that
/// throws leaves nothing loaded, and the next caller tries again. Once
/// loaded they stay, and a call costs one atomic read. Every member may be
/// called from any thread.
template <class Calls>
class LoadOnce {
 public:
  /// The calls, made by `load()` (returning `Calls`) unless already loaded;
  /// what `load` throws passes through.
  template <class Load>
  const Calls& get(Load&& load) {
    if (const Calls* calls = ready_.load(std::memory_order_acquire)) return *calls;
    std::lock_guard lock(mutex_);
    if (!ready_.load(std::memory_order_relaxed)) {
      loaded_ = std::forward<Load>(load)();
      if (onLoad_) onLoad_(loaded_);
      ready_.store(&loaded_, std::memory_order_release);
    }
    return loaded_;
  }

  /// Whether the calls are loaded (nothing is loaded to answer).
  bool loaded() const { return ready_.load(std::memory_order_acquire) != nullptr; }

  /// `call` is made once with the calls as soon as they are loaded, before
  /// any caller gets them (now, when they already are): what must be set in
  /// the library before it is used. One call is kept; a second replaces the
  /// first. `call` must not throw.
  void whenLoaded(std::function<void(const Calls&)> call) {
    std::lock_guard lock(mutex_);
    onLoad_ = std::move(call);
    if (ready_.load(std::memory_order_relaxed) && onLoad_) onLoad_(loaded_);
  }

 private:
  std::mutex mutex_;
  Calls loaded_{};  // written once, under mutex_, before ready_
  std::atomic<const Calls*> ready_{nullptr};
  std::function<void(const Calls&)> onLoad_;  // guarded by mutex_
};

}  // namespace platform::dynlib
