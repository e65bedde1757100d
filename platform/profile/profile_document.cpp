/*
 * Splits an INI text into lines and sections and answers lookups and edits from those tables. The
 * text is the master copy; the tables are derived from it and hold byte offsets into it. An edit
 * takes its offsets from the tables, changes the text and then parses all of it again. An index or
 * reference into the tables taken before an edit must therefore not be used after it.
 */
#include "platform/profile/profile_document.h"

#include <algorithm>
#include <utility>

#include "platform/text/casefold.h"

namespace platform::profile {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Ctrl-Z counts as a blank because old editors left it at the end of files.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view unquote(std::string_view s) {
  // The length test keeps a lone quote whole: it is both the first and the last character and
  // would otherwise match itself.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

bool isLineEnd(char c) {
  return c == '\r' || c == '\n';
}

}  // namespace

ProfileDocument::ProfileDocument(std::string text) : text_(std::move(text)) {
  parse();
}

void ProfileDocument::parse() {
  lines_.clear();
  sections_.clear();
  std::size_t pos = 0;
  while (pos < text_.size()) {
    Line line;
    line.begin = pos;
    line.end = pos;
    while (line.end < text_.size() && !isLineEnd(text_[line.end])) ++line.end;
    line.next = line.end;
    if (line.next < text_.size()) {
      // CR LF is one line end, and so is a CR or LF alone. For "a\r\nb" the first line has begin
      // 0, end 1 and next 3.
      bool crLf =
          text_[line.next] == '\r' && line.next + 1 < text_.size() && text_[line.next + 1] == '\n';
      line.next += crLf ? 2 : 1;
    }
    std::string_view content(text_.data() + line.begin, line.end - line.begin);
    // The mark is dropped from the parsed view only; line.begin stays 0, so removeSection has to
    // step over the mark itself.
    if (lines_.empty() && content.starts_with(kByteOrderMark))
      content.remove_prefix(kByteOrderMark.size());
    content = trim(content);
    // A "[" without "]" leaves close at npos, so the line is tried as a key next: "[a=b" inside a
    // section is a key named "[a".
    std::size_t close = content.starts_with('[') ? content.find(']') : std::string_view::npos;
    std::size_t equals = content.find('=');
    if (close != std::string_view::npos) {
      line.kind = Kind::header;
      line.name = trim(content.substr(1, close - 1));
      // This header is not in lines_ yet, so lines_.size() is its own index, which is also one
      // past the previous section's last line. The new section's end stays 0 until the next header
      // or the end of the parse sets it.
      if (!sections_.empty()) sections_.back().end = lines_.size();
      sections_.push_back({lines_.size(), 0});
    } else if (content.starts_with(';')) {
      line.kind = Kind::comment;
    } else if (!sections_.empty() && equals != std::string_view::npos) {
      line.kind = Kind::key;
      line.name = trim(content.substr(0, equals));
      line.value = trim(content.substr(equals + 1));
    }
    lines_.push_back(std::move(line));
    pos = lines_.back().next;
  }
  if (!sections_.empty()) sections_.back().end = lines_.size();
}

std::optional<std::size_t> ProfileDocument::firstSection(std::string_view name) const {
  name = trim(name);
  for (std::size_t i = 0; i < sections_.size(); ++i)
    if (text::equalsNoCase(lines_[sections_[i].header].name, name)) return i;
  return std::nullopt;
}

std::optional<std::size_t> ProfileDocument::firstKey(const Section& section,
                                                     std::string_view name) const {
  name = trim(name);
  for (std::size_t i = section.header + 1; i < section.end; ++i)
    if (lines_[i].kind == Kind::key && text::equalsNoCase(lines_[i].name, name)) return i;
  return std::nullopt;
}

std::optional<std::string> ProfileDocument::value(std::string_view section,
                                                  std::string_view key) const {
  auto s = firstSection(section);
  if (!s) return std::nullopt;
  auto k = firstKey(sections_[*s], key);
  if (!k) return std::nullopt;
  // Quotes come off here and not in parse, so that setValue can compare against the spelling in
  // the text.
  return std::string(unquote(lines_[*k].value));
}

bool ProfileDocument::hasSection(std::string_view section) const {
  return firstSection(section).has_value();
}

std::vector<std::string> ProfileDocument::sectionNames() const {
  std::vector<std::string> names;
  for (const Section& s : sections_)
    if (!lines_[s.header].name.empty()) names.push_back(lines_[s.header].name);
  return names;
}

std::vector<std::string> ProfileDocument::keyNames(std::string_view section) const {
  std::vector<std::string> names;
  auto s = firstSection(section);
  if (!s) return names;
  for (std::size_t i = sections_[*s].header + 1; i < sections_[*s].end; ++i)
    if (lines_[i].kind == Kind::key && !lines_[i].name.empty()) names.push_back(lines_[i].name);
  return names;
}

bool ProfileDocument::setValue(std::string_view section, std::string_view key,
                               std::string_view value) {
  section = trim(section);
  key = trim(key);
  auto s = firstSection(section);
  if (!s) {
    std::string add;
    if (!text_.empty() && !isLineEnd(text_.back())) add = "\r\n";
    add.append("[").append(section).append("]\r\n");
    add.append(key).append("=").append(value).append("\r\n");
    replace(text_.size(), text_.size(), add);
    return true;
  }
  const Section& found = sections_[*s];
  if (auto k = firstKey(found, key)) {
    const Line& line = lines_[*k];
    // The stored value has its blanks trimmed but its quotes kept: writing 3 over "k = 3 " changes
    // nothing, while writing a bare v over a quoted one rewrites the line.
    if (line.value == value) return false;
    // Stopping at line.end, not line.next, keeps the line's own end. The new bytes are built as a
    // separate string before replace parses again and invalidates line.
    replace(line.begin, line.end, line.name + "=" + std::string(value));
    return true;
  }
  // Anchoring on the last key leaves the comments and blank lines that trail the section below the
  // new key.
  std::size_t anchor = found.header;
  for (std::size_t i = found.header + 1; i < found.end; ++i)
    if (lines_[i].kind == Kind::key) anchor = i;
  const Line& after = lines_[anchor];
  std::string add;
  if (after.next == after.end) add = "\r\n";  // the text's last line has no end yet
  add.append(key).append("=").append(value).append("\r\n");
  replace(after.next, after.next, add);
  return true;
}

bool ProfileDocument::removeKey(std::string_view section, std::string_view key) {
  auto s = firstSection(section);
  if (!s) return false;
  key = trim(key);
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (std::size_t i = sections_[*s].header + 1; i < sections_[*s].end; ++i)
    if (lines_[i].kind == Kind::key && text::equalsNoCase(lines_[i].name, key))
      ranges.emplace_back(lines_[i].begin, lines_[i].next);
  if (ranges.empty()) return false;
  // Erasing from the back keeps the earlier offsets right. In "[A]\r\nk=1\r\n;c\r\nK = 2\r\n" the
  // ranges for k are 5 to 10 and 14 to 21; erasing the first one first would move the second down
  // by 5.
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
    text_.erase(it->first, it->second - it->first);
  parse();
  return true;
}

bool ProfileDocument::removeSection(std::string_view section) {
  section = trim(section);
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (const Section& s : sections_) {
    if (!text::equalsNoCase(lines_[s.header].name, section)) continue;
    std::size_t from = lines_[s.header].begin;
    // The mark belongs to the text and not to the section, so it stays when a header on the first
    // line goes.
    if (from == 0 && std::string_view(text_).starts_with(kByteOrderMark))
      from = kByteOrderMark.size();
    // s.end is the index of the next header line; for the last section it equals lines_.size() and
    // must not be looked up.
    std::size_t to = s.end < lines_.size() ? lines_[s.end].begin : text_.size();
    ranges.emplace_back(from, to);
  }
  if (ranges.empty()) return false;
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
    text_.erase(it->first, it->second - it->first);
  parse();
  return true;
}

// With from equal to to this is a plain insertion. The offsets come by value because parse
// discards the Line they were read from.
void ProfileDocument::replace(std::size_t from, std::size_t to, std::string_view bytes) {
  text_.replace(from, to - from, bytes);
  parse();
}

}  // namespace platform::profile
