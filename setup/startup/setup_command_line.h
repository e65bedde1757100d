#pragma once
// The command line of `setup`, read once at start-up:
//   /s /qn (also with "-", any case)   a silent run
//   /update /updatesetup               no start-up windows
//   /terminal                          windows and pages answered on the
//                                      terminal even with a display
//   /l=PATH or -l=PATH                 the trace log
//   /p=PATH or -p=PATH                 the cached-setup folder
//   /g=PATH                            the group-policy path
//   /m=PATH                            the self-extractor's path
//   NAME=VALUE                         a script variable set before the script
// A switch counts only at the start of an argument; the first of each kind
// wins, and its value is lower-cased (the paths are Windows paths, which
// ignore case). Any other argument (another switch, a bare word) is not
// taken: setup refuses the command line with kSetupUsage. Empty arguments
// are ignored. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

/// The arguments setup takes, as the usage line gives them.
inline constexpr std::string_view kSetupUsage =
    "usage: setup [/s | /qn] [/update | /updatesetup] [/terminal] [/l=LOG] [/p=FOLDER] [/g=PATH] "
    "[/m=PATH] [NAME=VALUE ...]";

struct SetupCommandLine {
  /// The command line less the program name (`CMDLINE`).
  std::string commandLineText;
  bool silent = false;
  bool noStartupWindows = false;
  /// No window even with a display: the windows and pages are answered on
  /// the terminal, as without one.
  bool terminal = false;
  std::string traceLogPath;
  std::string cachedSetupOverride;
  /// The "/g=" and "/m=" values as given (start-up maps them to paths the
  /// 8-bit calls can use).
  std::string groupPolicyPath;
  std::string selfExtractorPath;
  /// `CommandLineOverrides`: NAME (upper-cased), value, NAME, value...
  std::vector<std::string> overrides;
  /// The first argument of none of the forms above; nothing when all are.
  std::optional<std::string> unknownArgument;
};

/// Reads the arguments after the program name (code-page text).
SetupCommandLine parseSetupCommandLine(const std::vector<std::string>& arguments);

/// The arguments as one command line, each quoted as the standard rules
/// read it back when it holds a blank or a double quote, or is empty.
std::string joinCommandLine(const std::vector<std::string>& arguments);

}  // namespace setup
