/*
 * Sorts the program's arguments into plain switches, switches with a value and NAME=value
 * overrides, and rebuilds one quoted command line text from them. parseSetupCommandLine tries the
 * forms on each argument in turn; a match marks it as known, and the first argument that nothing
 * takes is kept as the unknown one.
 */
#include "setup/startup/setup_command_line.h"

#include <string_view>

#include "platform/text/casefold.h"

namespace setup {
namespace {

bool isSwitchStart(char c) {
  return c == '/' || c == '-';
}

/// The argument is the switch `name` behind "/" or "-", ignoring case.
bool isSwitch(std::string_view argument, std::string_view name) {
  // The size test comes first, so an empty argument never gets to argument[0], and "/silent" is
  // not taken for "s".
  return argument.size() == name.size() + 1 && isSwitchStart(argument[0]) &&
         platform::text::equalsNoCase(argument.substr(1), name);
}

/// The argument is "/x=..." (or "-x=..." when `dashToo`).
bool isValueSwitch(std::string_view argument, char letter, bool dashToo) {
  if (argument.size() < 3 || argument[2] != '=') return false;
  if (argument[0] != '/' && !(dashToo && argument[0] == '-')) return false;
  return platform::text::lowerAscii(argument.substr(1, 1))[0] == letter;
}

/// Takes the value of "/x=" (and "-x=" when `dashToo`) into `value` when it
/// is the first such argument; whether the argument is one.
bool takeValue(std::string_view argument, char letter, bool dashToo, std::string& value,
               bool& taken) {
  if (!isValueSwitch(argument, letter, dashToo)) return false;
  // The flag decides, not an empty value, so a first "/l=" also counts. With "/L=C:\A.txt" and
  // then "/l=b" the value stays "c:\a.txt", and the second argument is still accepted.
  if (!taken) value = platform::text::lower(argument.substr(3));
  taken = true;
  return true;
}

std::string quoted(std::string_view argument) {
  // An empty argument is quoted too, or it would vanish from the joined text.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos)
    return std::string(argument);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    // Backslashes are counted, not written, until the next character shows whether to double them:
    // a\"b becomes "a\\\"b", while a b\c becomes "a b\c".
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // before the closing quote
  return out + "\"";
}

}  // namespace

SetupCommandLine parseSetupCommandLine(const std::vector<std::string>& arguments) {
  SetupCommandLine line;
  line.commandLineText = joinCommandLine(arguments);
  bool traceTaken = false, cacheTaken = false, policyTaken = false, extractorTaken = false;
  for (const std::string& argument : arguments) {
    // An empty argument counts as known, so it is never reported as the unknown one.
    bool known = argument.empty();
    if (isSwitch(argument, "s") || isSwitch(argument, "qn")) known = line.silent = true;
    if (isSwitch(argument, "update") || isSwitch(argument, "updatesetup"))
      known = line.noStartupWindows = true;
    if (isSwitch(argument, "terminal")) known = line.terminal = true;
    // The call stands before the "||" so that it runs even when the argument is already known.
    known = takeValue(argument, 'l', true, line.traceLogPath, traceTaken) || known;
    known = takeValue(argument, 'p', true, line.cachedSetupOverride, cacheTaken) || known;
    known = takeValue(argument, 'g', false, line.groupPolicyPath, policyTaken) || known;
    known = takeValue(argument, 'm', false, line.selfExtractorPath, extractorTaken) || known;
    std::size_t equals = argument.find('=');
    // Text that starts like a switch is never an override, so "/x=1" stays unknown.
    if (!argument.empty() && !isSwitchStart(argument[0]) && equals != std::string::npos) {
      // Names and values alternate in one flat list, split at the first "=": "dir=a=b" adds "DIR"
      // and then "a=b".
      line.overrides.push_back(platform::text::upper(argument.substr(0, equals)));
      line.overrides.push_back(argument.substr(equals + 1));
      known = true;
    }
    if (!known && !line.unknownArgument) line.unknownArgument = argument;
  }
  return line;
}

std::string joinCommandLine(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    // Works as a test for the first argument because quoted never returns an empty text.
    if (!text.empty()) text += ' ';
    text += quoted(argument);
  }
  return text;
}

}  // namespace setup
