#pragma once
// When to ping a quiet peer and when to give it up for dead: the keep-alive
// rule of the wire framing (wire_framing.h) as a small clock-driven state
// machine. Standard library only; times are milliseconds of any monotonic
// clock, passed in by the caller.

#include <cstdint>
#include <optional>

namespace kevarun::driver {

/// Timing of the keep-alive. A peer heard at time t is pinged at t + pingAfterMs,
/// t + 2 * pingAfterMs, ... while it stays quiet, and is dead at t + deadAfterMs.
/// 0 for deadAfterMs switches the watch off.
struct KeepAliveTiming {
  std::int64_t pingAfterMs = 2000;
  std::int64_t deadAfterMs = 7000;
};

/// Watches one link. Until the peer is heard for the first time (after
/// construction, reset() or a death) nothing is due: a peer that never spoke is
/// silent, not dead.
class KeepAlive {
 public:
  enum class Action { kNone, kPing, kDead };

  explicit KeepAlive(KeepAliveTiming timing = {}) : timing_(timing) {}

  /// The link was (re)opened: the peer is not known yet.
  void reset() { heard_ = false; }

  /// A valid message came from the peer at `nowMs`.
  void heard(std::int64_t nowMs) {
    heard_ = timing_.deadAfterMs > 0;
    lastHeardMs_ = nowMs;
    nextPingMs_ = nowMs + timing_.pingAfterMs;
  }

  /// When poll() next has something to do; nothing while the peer is unknown.
  std::optional<std::int64_t> nextDueMs() const {
    if (!heard_) return std::nullopt;
    return pingNext() ? nextPingMs_ : lastHeardMs_ + timing_.deadAfterMs;
  }
  /// What is due next is a ping (not the verdict on a silent peer).
  bool pingNext() const {
    return heard_ && timing_.pingAfterMs > 0 && nextPingMs_ < lastHeardMs_ + timing_.deadAfterMs;
  }

  /// What is due at `nowMs`: kDead once (the watch then waits for the peer to
  /// be heard again), kPing at most once per ping period, else kNone. A
  /// ping may go up to `earlyPingMs` before it is due (the peer is given up
  /// on time all the same); the next one is due a period after it.
  Action poll(std::int64_t nowMs, std::int64_t earlyPingMs = 0) {
    if (!heard_) return Action::kNone;
    if (nowMs >= lastHeardMs_ + timing_.deadAfterMs) {
      heard_ = false;
      return Action::kDead;
    }
    if (timing_.pingAfterMs > 0 && nowMs + earlyPingMs >= nextPingMs_) {
      nextPingMs_ = nowMs + timing_.pingAfterMs;
      return Action::kPing;
    }
    return Action::kNone;
  }

 private:
  KeepAliveTiming timing_;
  bool heard_ = false;
  std::int64_t lastHeardMs_ = 0;
  std::int64_t nextPingMs_ = 0;
};

}  // namespace kevarun::driver
