#pragma once
// Reading and writing text lines the Windows way: a line ends at CR LF, CR or
// LF; the last line is kept even without an end; files are written with CR LF.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

/// Reads lines one by one from a text held in memory. The view must outlive
/// the reader.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  /// The next line without its end, or nothing at the end of the text.
  std::optional<std::string> next();
  bool atEnd() const { return pos_ >= text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

/// All lines of a text. "a\r\nb" and "a\r\nb\r\n" both give {"a", "b"};
/// "a\r\n\r\n" gives {"a", ""}; "" gives {}.
std::vector<std::string> splitLines(std::string_view text);

/// Appends `line` and CR LF.
void appendLine(std::string& out, std::string_view line);

/// Every line followed by CR LF.
std::string joinLines(const std::vector<std::string>& lines);

/// `text` as one line to show: each control character (below 32, and 127)
/// as "<" + two hex digits + ">", so that text from outside cannot end,
/// split or forge a line of a trace or a listing. "a\r\nb" gives
/// "a<0D><0A>b"; other bytes stay as they are.
std::string escapedControls(std::string_view text);

/// `text` without the blanks, tabs, CRs and LFs around it (an answer typed
/// on a terminal).
std::string trimmedLine(std::string_view text);

}  // namespace platform::text
