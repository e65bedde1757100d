#pragma once
// The per-instance names of the bridge. Up to five instances run side by
// side, each chosen by a number on the command line and each with its own
// settings, folders, trace and status files. Instances "0" and "1" share
// every file and folder; "2" to "5" carry the suffixes "1" to "4".

#include <optional>
#include <string>
#include <string_view>

namespace kevarun {

/// `NomiIstanza`: file and folder names relative to the program folder (each
/// begins with a backslash and is appended to it), the share names (bare),
/// and the unavailable marker (relative to the output folder).
struct NomiIstanza {
  std::string inputFolder;       // "\KR_IN"
  std::string inputShare;        // "KR_INPUT"
  std::string outputFolder;      // "\KR_OUT"
  std::string outputShare;       // "KR_OUTPUT"
  std::string settingsIni;       // "\ConfigKR.ini"
  std::string settingsTemplate;  // "\ConfigKR.rel"; empty: the instance restores no template
  std::string statusIni;         // "\Status.ini"
  std::string traceFile;         // "\Trace.txt"
  std::string shareBatch;        // "\ShareDir.bat"
  std::string tempFolder;        // "\Temp"
  std::string markerFile;        // "ECR_NU.TXT"

  bool operator==(const NomiIstanza&) const = default;
};

/// `NumeroIstanza` from the command-line argument: the argument without
/// surrounding blanks, "1" when that is empty.
std::string instanceNumber(std::string_view argument);

/// The names of instance `numero` ("" counts as "1"); nothing for any text
/// other than "", "0" to "5".
std::optional<NomiIstanza> instanceNames(std::string_view number);

/// The folder the trace rollover keeps old traces in, relative to the
/// program folder: the temporary folder followed by "\OldTrace".
std::string oldTraceFolder(const NomiIstanza& names);

}  // namespace kevarun
