/*
 * Keeps lines in order and, for Hashed lists, a map from each upper-cased line to its last
 * position, so that indexOf needs no scan there. Appending updates the map in place, while
 * replacing or erasing a line rebuilds it, because positions or last occurrences may shift. Plain
 * lists leave the map empty and compare line by line.
 */
#include "setup/script/text_list.h"

#include <stdexcept>

#include "platform/text/casefold.h"

namespace setup {

namespace text = platform::text;

TextList::TextList(Lookup lookup, std::vector<std::string> lines)
    : lookup_(lookup), lines_(std::move(lines)) {
  rebuildIndex();
}

std::string TextList::lineOr(long long index) const {
  if (index < 0 || static_cast<unsigned long long>(index) >= lines_.size()) return {};
  return lines_[static_cast<std::size_t>(index)];
}

std::optional<std::size_t> TextList::indexOf(std::string_view line) const {
  return lookup_ == Lookup::Plain ? firstIndexOf(line) : lastIndexOf(line);
}

std::optional<std::size_t> TextList::firstIndexOf(std::string_view line) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (text::equalsNoCase(lines_[i], line)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> TextList::lastIndexOf(std::string_view line) const {
  if (lookup_ == Lookup::Hashed) {
    auto found = index_.find(text::upper(line));
    if (found == index_.end()) return std::nullopt;
    return found->second;
  }
  // The decrement sits inside the test, so the unsigned index gets to 0 without wrapping and an
  // empty list skips the body.
  for (std::size_t i = lines_.size(); i-- > 0;) {
    if (text::equalsNoCase(lines_[i], line)) return i;
  }
  return std::nullopt;
}

void TextList::add(std::string line) {
  // Must run before the push: size() is still the new line's position, and the text has not been
  // moved away yet.
  if (lookup_ == Lookup::Hashed) index_[text::upper(line)] = lines_.size();
  lines_.push_back(std::move(line));
}

void TextList::set(std::size_t index, std::string line) {
  lines_.at(index) = std::move(line);
  rebuildIndex();
}

void TextList::erase(std::size_t index) {
  if (index >= lines_.size()) throw std::out_of_range("TextList::erase past the end");
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
  rebuildIndex();
}

void TextList::clear() {
  lines_.clear();
  index_.clear();
}

void TextList::rebuildIndex() {
  index_.clear();
  if (lookup_ != Lookup::Hashed) return;
  // Later lines overwrite earlier ones, so "a", "b", "A" leaves the folded "A" at 2.
  for (std::size_t i = 0; i < lines_.size(); ++i) index_[text::upper(lines_[i])] = i;
}

}  // namespace setup
