#pragma once
// How many rounds a stress or random-damage test runs. A sanitizer build
// (the CI's) makes each round several times dearer, so there the test runs a
// smaller sample drawn from the same seed; KV_LONG_TESTS=1 in the
// environment runs the full count in any build (the long form, by hand):
//   KV_LONG_TESTS=1 ctest --test-dir build-asan -R RandomDamage

#include <cstdlib>
#include <string_view>

namespace platform::machine {

constexpr bool kSanitizedBuild =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

/// `full` in a plain build or with KV_LONG_TESTS=1, else `sanitized`.
inline int testRounds(int full, int sanitized) {
  const char* longForm = std::getenv("KV_LONG_TESTS");
  if (longForm != nullptr && std::string_view(longForm) == "1") return full;
  return kSanitizedBuild ? sanitized : full;
}

}  // namespace platform::machine
