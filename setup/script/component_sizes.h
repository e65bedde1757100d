#pragma once
// The component sizes (payload item 17, then changed by the component
// statements and the component state file): a flat list of pairs, a
// component name on one line and its size in bytes, a decimal 64-bit
// integer, on the next. Only the first line of a pair is a name: a size
// line is never taken for one, so a component named "0" finds its own pair.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace setup {

class TextList;

/// The line of the first pair whose name equals `name` (ignoring case), or
/// nothing. Its size, when there is one, stands on the next line.
std::optional<std::size_t> componentSizeNameLine(const TextList& sizes, std::string_view name);

/// `a` + `b`, held at the largest or smallest 64-bit value instead of
/// wrapping.
std::int64_t addSizes(std::int64_t a, std::int64_t b);
/// `a` - `b`, held likewise.
std::int64_t subtractSizes(std::int64_t a, std::int64_t b);

}  // namespace setup
