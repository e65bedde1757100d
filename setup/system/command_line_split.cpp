/*
 * Turns a command-line text into its argument vector in one forward pass, with an index that the
 * helpers move along. splitCommandLine reads argument 0 in its own loop and hands the index to
 * argumentsFrom, which skips breaks and calls nextArgument until the text ends; splitArguments
 * enters at argumentsFrom with index 0.
 */
#include "setup/system/command_line_split.h"

namespace setup {
namespace {

bool isArgumentBreak(char c) {
  return c == ' ' || c == '\t';
}

void skipArgumentBreaks(std::string_view text, std::size_t& at) {
  while (at < text.size() && isArgumentBreak(text[at])) ++at;
}

/// One argument after the program, from `at`, which it moves past it.
std::string nextArgument(std::string_view text, std::size_t& at) {
  std::string argument;
  bool quoted = false;
  while (true) {
    std::size_t backslashes = 0;
    while (at < text.size() && text[at] == '\\') {
      ++at;
      ++backslashes;
    }
    bool copy = true;
    if (at < text.size() && text[at] == '"') {
      if (backslashes % 2 == 0) {
        if (quoted && at + 1 < text.size() && text[at + 1] == '"') {
          ++at;  // "" inside quotes: one literal quote
        } else {
          copy = false;
          quoted = !quoted;
        }
      }
      // Only a run before a quote is halved: 3 backslashes leave 1, and since 3 is odd copy is
      // still true, so the quote is appended too.
      backslashes /= 2;
    }
    argument.append(backslashes, '\\');
    // Tested after the backslashes are appended, so a run at the end of the text is kept.
    if (at >= text.size() || (!quoted && isArgumentBreak(text[at]))) break;
    if (copy) argument += text[at];
    ++at;
  }
  return argument;
}

std::vector<std::string> argumentsFrom(std::string_view text, std::size_t at) {
  std::vector<std::string> arguments;
  while (true) {
    skipArgumentBreaks(text, at);
    if (at >= text.size()) return arguments;
    arguments.push_back(nextArgument(text, at));
  }
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view commandLine) {
  std::size_t at = 0;
  skipArgumentBreaks(commandLine, at);
  if (at >= commandLine.size()) return {};
  std::string program;
  bool quoted = false;
  for (; at < commandLine.size(); ++at) {
    char c = commandLine[at];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && isArgumentBreak(c)) {
      break;
    } else {
      program += c;
    }
  }
  std::vector<std::string> arguments = argumentsFrom(commandLine, at);
  arguments.insert(arguments.begin(), program);
  return arguments;
}

std::vector<std::string> splitArguments(std::string_view parameters) {
  return argumentsFrom(parameters, 0);
}

}  // namespace setup
