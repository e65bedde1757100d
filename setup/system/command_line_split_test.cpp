#include "setup/system/command_line_split.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLineSplit, WindowsRules) {
  struct Case {
    const char* line;
    Args arguments;
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"prog", {"prog"}},
      {"  prog  a \t b  ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\App\\app.exe\" /s", {"C:\\Program Files\\App\\app.exe", "/s"}},
      // The program name knows no escapes: its quotes only switch quoting.
      {"\"C:\\a b\\\"x y", {"C:\\a b\\x", "y"}},
      {"C:\\dir\\p.exe a\\b c\\\\d", {"C:\\dir\\p.exe", "a\\b", "c\\\\d"}},
      {"p a \"b c\" d", {"p", "a", "b c", "d"}},
      {"p \"\" x", {"p", "", "x"}},
      {"p a\\\"b", {"p", "a\"b"}},           // 1 backslash + quote: a literal quote
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},   // 2 backslashes + quote: one, then quoting
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},     // 3: one backslash and a literal quote
      {"p \"a\"\"b\" c", {"p", "a\"b", "c"}},  // "" inside quotes
      {"p a\"\"b", {"p", "ab"}},             // "" outside quotes: on and off
      {"p \"a b", {"p", "a b"}},             // an open quote takes the rest
      {"p \"C:\\dir\\\\\"", {"p", "C:\\dir\\"}},
      {"p x\"y z\"w", {"p", "xy zw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.arguments, splitCommandLine(c.line));
  }
}

TEST(CommandLineSplit, ParametersAloneFollowTheRulesOfLaterArguments) {
  EXPECT_EQ((Args{"\"C:\\x.dll\"", "/u"}), splitArguments("\\\"C:\\x.dll\\\" /u"));
  EXPECT_EQ((Args{"C:\\a b.dll", "/u", "/s"}), splitArguments("\"C:\\a b.dll\" /u /s"));
  EXPECT_EQ(Args{}, splitArguments(""));
}

}  // namespace
}  // namespace setup
