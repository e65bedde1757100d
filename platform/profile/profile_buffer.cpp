/*
 * Lays out strings and name lists as a caller's fixed-size buffer would receive them, with the
 * count kept beside the bytes.
 */
#include "platform/profile/profile_buffer.h"

namespace platform::profile {

ProfileBuffer stringBuffer(std::string_view text, std::size_t size) {
  // Also keeps size - 1 from wrapping round.
  if (size == 0) return {};
  std::string kept(text.substr(0, size - 1));
  auto count = static_cast<std::uint32_t>(kept.size());
  kept.push_back('\0');
  return {std::move(kept), count};
}

ProfileBuffer listBuffer(const std::vector<std::string>& items, std::size_t size) {
  std::string all;
  for (const std::string& item : items) {
    if (item.empty()) continue;
    all += item;
    all.push_back('\0');
  }
  all.push_back('\0');
  if (all.size() <= size) {
    auto count = static_cast<std::uint32_t>(all.size() - 1);
    return {std::move(all), count};
  }
  // Sizes 0 and 1 cannot hold the two closing NULs, and size - 2 would wrap.
  if (size < 2) return {std::string(size, '\0'), 0};
  std::string cut = all.substr(0, size - 2);
  cut.append(2, '\0');
  return {std::move(cut), static_cast<std::uint32_t>(size - 2)};
}

}  // namespace platform::profile
