/*
 * Pins the line rules on small texts: where a line ends, that a final end adds no empty line, and
 * that writing ends each line with CR LF. The remaining tests cover the display escape and the
 * trimming of typed answers.
 */
#include "platform/text/lines.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

struct LineCase {
  const char* text;
  std::vector<std::string> lines;
};

TEST(Lines, EndAtCrLfCrOrLf) {
  const LineCase cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR is two ends
      {"a\r\n\r\n", {"a", ""}},
      {"\r\n", {""}},
      {"x\r", {"x"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.lines, splitLines(c.text));
  }
}

TEST(Lines, WriterEndsEveryLineWithCrLf) {
  EXPECT_EQ("a\r\n\r\nb\r\n", joinLines({"a", "", "b"}));
  // Starts from a non-empty string to show that appendLine adds no break before the line.
  std::string out = "x";
  appendLine(out, "y");
  EXPECT_EQ("xy\r\n", out);
}

TEST(Lines, ReaderKeepsBytesAsTheyAre) {
  // The explicit length of 5 carries the NUL into the view; built from the pointer alone, it would
  // stop after 0xE8.
  LineReader r(std::string_view("\xE8\0z\r\n", 5));
  EXPECT_EQ(std::string("\xE8\0z", 3), r.next().value());
  EXPECT_TRUE(r.atEnd());
  EXPECT_FALSE(r.next().has_value());
}

TEST(EscapedControls, ControlCharactersBecomeTheirHexCodes) {
  EXPECT_EQ("1090;1<0D><0A>12-12-2026 fake line<7F>",
            escapedControls("1090;1\r\n12-12-2026 fake line\x7f"));
  // Nine bytes, again with a leading NUL; the blank (32) and 0xE8 lie outside the escaped ranges
  // and pass through.
  EXPECT_EQ("<00><09><1F> caff\xe8", escapedControls(std::string_view("\0\t\x1f caff\xe8", 9)));
  EXPECT_EQ("", escapedControls(""));
}

}  // namespace
}  // namespace platform::text

namespace platform::text {
namespace {

TEST(TrimmedLine, DropsBlanksTabsAndLineEndsAroundOnly) {
  EXPECT_EQ("next page", trimmedLine(" \tnext page\r\n"));
  EXPECT_EQ("", trimmedLine(" \t\r\n"));
  EXPECT_EQ("", trimmedLine(""));
}

}  // namespace
}  // namespace platform::text
