/*
 * Decides by file name whether the settle time has run out, using the watch's activity when there
 * is any and otherwise remembered sightings, which held() and keepOnly() erase.
 */
#include "kevarun/commands/settle_gate.h"

#include <algorithm>

namespace kevarun {

bool SettleGate::settled(const std::string& key, const FileSighting& seen,
                         const std::optional<NameActivity>& activity) {
  const std::int64_t now = clock_.nowMs();
  if (activity) {
    // Dropping the sighting makes a later look without activity start timing from zero.
    seen_.erase(key);
    return activity->done(now, settleMs_);
  }
  const auto it = seen_.find(key);
  if (it == seen_.end() || it->second.state != seen) {
    seen_[key] = {seen, now};
    return settleMs_ <= 0;
  }
  return now - it->second.sinceMs >= settleMs_;
}

void SettleGate::held(const std::string& key) {
  seen_.erase(key);
}

void SettleGate::keepOnly(const std::vector<std::string>& keys) {
  std::erase_if(seen_, [&](const auto& entry) {
    return std::find(keys.begin(), keys.end(), entry.first) == keys.end();
  });
}

}  // namespace kevarun
