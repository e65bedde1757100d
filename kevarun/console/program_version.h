#pragma once
// The program's version information: what the version resource of the
// original carries and its About box and start banner show.

#include <string>

namespace kevarun {

/// `App.Major`, `App.Minor`, `App.Revision` and the texts of the version
/// resource that the console shows.
struct VersionInfo {
  int Major = 0;
  int Minor = 0;
  int Revision = 0;
  std::string ProductName;
  std::string CompanyName;
};

/// The version of this build of the bridge.
const VersionInfo& kevarunVersion();

/// Major + "." + Minor + "." + Revision, as "2.3.41".
std::string versionNumbers(const VersionInfo& version);

}  // namespace kevarun
