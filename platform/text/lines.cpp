/*
 * Splits text into lines, joins them with CR LF and cleans single lines for display or input.
 * LineReader keeps a position in a view it does not own, and splitLines drains it until next
 * returns nothing.
 */
#include "platform/text/lines.h"

namespace platform::text {

std::optional<std::string> LineReader::next() {
  // A final line end leaves the position at the size, so "a\r\n" yields no extra empty line.
  if (pos_ >= text_.size()) return std::nullopt;
  std::size_t end = text_.find_first_of("\r\n", pos_);
  if (end == std::string_view::npos) {
    std::string line(text_.substr(pos_));
    pos_ = text_.size();
    return line;
  }
  std::string line(text_.substr(pos_, end - pos_));
  pos_ = end + 1;
  // Takes the LF of a CR LF pair as part of the same end; LF followed by CR stays two ends.
  if (text_[end] == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  return line;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  LineReader reader(text);
  while (auto line = reader.next()) lines.push_back(std::move(*line));
  return lines;
}

void appendLine(std::string& out, std::string_view line) {
  out += line;
  out += "\r\n";
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) appendLine(out, line);
  return out;
}

std::string escapedControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, because where char is signed 0xE8 would be negative and pass the test for values
    // below 32.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 32 || byte == 127) {
      out += '<';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
      out += '>';
    } else {
      out += ch;
    }
  }
  return out;
}

std::string trimmedLine(std::string_view text) {
  constexpr std::string_view kAround = " \t\r\n";
  std::size_t first = text.find_first_not_of(kAround);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kAround) - first + 1));
}

}  // namespace platform::text
