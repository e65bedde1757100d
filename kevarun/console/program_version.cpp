/*
 * Supplies one shared version record, built on first use, and joins its three numbers with dots.
 */
#include "kevarun/console/program_version.h"

namespace kevarun {

const VersionInfo& kevarunVersion() {
  static const VersionInfo version{1, 0, 0, "Kevarun", "BELVORNO"};
  return version;
}

std::string versionNumbers(const VersionInfo& version) {
  return std::to_string(version.Major) + "." + std::to_string(version.Minor) + "." +
         std::to_string(version.Revision);
}

}  // namespace kevarun
