#pragma once
// Test helper: the process's time zone at UTC for the helper's lifetime, so
// that local dates and times in expectations are fixed.

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace setup {

class ScopedUtc {
 public:
  ScopedUtc() {
    if (const char* tz = getenv("TZ")) saved_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~ScopedUtc() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedUtc(const ScopedUtc&) = delete;
  ScopedUtc& operator=(const ScopedUtc&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace setup
