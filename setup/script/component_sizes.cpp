/*
 * Finds a name among the even lines of a flat name and size list, and does size arithmetic that
 * stops at the 64-bit limits.
 */
#include "setup/script/component_sizes.h"

#include <limits>

#include "platform/text/casefold.h"
#include "setup/script/text_list.h"

namespace setup {

std::optional<std::size_t> componentSizeNameLine(const TextList& sizes, std::string_view name) {
  for (std::size_t i = 0; i < sizes.size(); i += 2) {
    if (platform::text::equalsNoCase(sizes.at(i), name)) return i;
  }
  return std::nullopt;
}

std::int64_t addSizes(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both operands share a sign, so b alone tells which limit was passed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

std::int64_t subtractSizes(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  // Taking away a negative number can only overflow upwards, so the test is reversed here.
  return b < 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

}  // namespace setup
