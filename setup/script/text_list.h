#pragma once
// The interpreter's text lists: lines in order, found by a whole-line
// comparison that ignores letter case (the code page's table). Two lookup
// rules, fixed when a list is made:
// - Hashed: when a text stands on several lines, the LAST of them is found
//   (the lists that the original keeps hashed: payload lists such as the
//   build constants, command headers and parameter records);
// - Plain: the FIRST matching line is found, searching line by line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace setup {

class TextList {
 public:
  enum class Lookup { Plain, Hashed };

  TextList() = default;
  explicit TextList(Lookup lookup) : lookup_(lookup) {}
  TextList(Lookup lookup, std::vector<std::string> lines);

  Lookup lookup() const { return lookup_; }
  const std::vector<std::string>& lines() const { return lines_; }
  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  /// Line `index`; throws std::out_of_range past the end.
  const std::string& at(std::size_t index) const { return lines_.at(index); }
  /// Line `index`, or "" past the end (or for a negative index).
  std::string lineOr(long long index) const;

  /// The position of `text` by the list's lookup rule, or nothing.
  std::optional<std::size_t> indexOf(std::string_view text) const;
  /// The first or the last matching position whatever the list's rule.
  std::optional<std::size_t> firstIndexOf(std::string_view text) const;
  std::optional<std::size_t> lastIndexOf(std::string_view text) const;
  bool contains(std::string_view text) const { return indexOf(text).has_value(); }

  void add(std::string line);
  void set(std::size_t index, std::string line);
  void erase(std::size_t index);
  void clear();

  bool operator==(const TextList& other) const { return lines_ == other.lines_; }

 private:
  Lookup lookup_ = Lookup::Plain;
  std::vector<std::string> lines_;
  void rebuildIndex();

  // Hashed lists: folded line -> last position. Kept up to date by every
  // change, so that lookups change nothing and may run on several threads.
  std::unordered_map<std::string, std::size_t> index_;
};

using Lookup = TextList::Lookup;

}  // namespace setup
