#pragma once
// What the Windows profile reads leave in the caller's fixed-size buffer, and
// the count they return. Kept apart so the cut rules sit in one place.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::profile {

/// The bytes a profile read writes into the caller's buffer, every
/// terminating NUL included (never more than the buffer's size), and the
/// count the call returns.
struct ProfileBuffer {
  std::string bytes;
  std::uint32_t count = 0;

  bool operator==(const ProfileBuffer&) const = default;
};

/// One string: cut to size - 1 bytes and NUL-terminated; the count is the
/// length kept. A buffer of size 0 receives nothing (count 0).
ProfileBuffer stringBuffer(std::string_view text, std::size_t size);

/// A list (section or key names): each item NUL-terminated, then one more
/// NUL. When it fits, the count covers everything but the final NUL. When it
/// does not, the buffer receives the first size - 2 bytes of the list and
/// two NULs (the last item cut), and the count is size - 2. Empty items are
/// left out: they would end the list early.
ProfileBuffer listBuffer(const std::vector<std::string>& items, std::size_t size);

}  // namespace platform::profile
