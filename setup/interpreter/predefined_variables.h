#pragma once
// The variables every script starts with, defined by the run's preamble
// with the context "Initialization", in this order, from the facts of the
// run below. Pure; any thread.

#include <string>
#include <vector>

namespace setup {

/// What the defaults are made of.
struct PredefinedInputs {
  std::string programPath;  // the running program's full path
  std::string registeredOwner;
  std::string registeredOrganization;
  std::string version;  // the payload's version text
  bool silent = false;
  std::string traceLogPath;       // "/l="
  std::string commandLineText;    // the command line less the program
  std::string selfExtractorPath;  // "/m="
  std::string groupPolicyPath;    // "/g="
  bool glass = false;             // desktop composition or themes are on
  std::string title;              // the title in force after Bootstrap
  std::string company;            // the payload's company
  std::string date;               // today, the locale's short date
  std::string time;               // now, the locale's long time
  std::string temporaryFolder;
  std::string supportFolder;
  std::string packagePath;
};

struct PredefinedVariable {
  std::string name;
  std::string value;
  /// Defined only when the variable does not exist yet (a value the
  /// installed instance's state brought in stays).
  bool onlyWhenUndefined = false;
};

/// The "Initialization" variables in definition order.
std::vector<PredefinedVariable> initializationVariables(const PredefinedInputs& in);

/// The folder part of a path with its separator ("c:\x\a.exe" -> "c:\x\");
/// "" for a bare name.
std::string folderOfPath(std::string_view path);
/// folderOfPath with a separator at its end ("C:a.exe" -> "C:\"); "" for
/// a bare name. A host path keeps its "/".
std::string folderWithSeparator(std::string_view path);
/// The file name part of a path ("c:\x\a.exe" -> "a.exe").
std::string fileOfPath(std::string_view path);

}  // namespace setup
