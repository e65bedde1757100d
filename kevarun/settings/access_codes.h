#pragma once
// The codes that open the diagnostic view. Each access group of the model
// table (`GruppoAccesso`) has a code of its own, kept in the instance's
// settings INI as a crypt(3) hash, never as the code itself:
//
//   [DIAGNOSTICS]
//   AccessCode1=$y$j9T$...      groups 1 to 12: the models of the group
//   ...
//   AccessCode13=$y$j9T$...     every other model, and no model at all
//
// The program holds no code: at start-up it writes the default hash of every
// key that is missing (a new instance, an older settings file), so that the
// service staff's usual codes work until an installer replaces them. A key
// left empty gives its group no code: nothing opens the view then. Any hash
// that the host's crypt(3) verifies may stand there (yescrypt "$y$",
// SHA-512 "$6$"...).

#include <string>
#include <string_view>
#include <utility>

namespace platform::profile {
struct ProfileFiles;
}

namespace kevarun {

/// The section of the codes in the settings INI.
inline constexpr const char* kAccessCodeSection = "DIAGNOSTICS";
/// Groups 1 to 12 of the model table, and 13 for the rest.
inline constexpr int kAccessGroups = 13;

/// The key of a group's code: "AccessCode" + the group's number.
std::string accessCodeKey(int group);

/// Whether `code` is the code `hash` was made from (crypt(3)). False for an
/// empty hash, one crypt(3) cannot read, and a code holding a NUL byte.
bool accessCodeMatches(std::string_view code, const std::string& hash);

/// The codes of one instance's settings INI, read at every check so that an
/// installer's change counts at once. Loop thread only; `profiles` must
/// outlive the object.
class AccessCodes {
 public:
  AccessCodes(platform::profile::ProfileFiles& profiles, std::string settingsIni)
      : profiles_(profiles), settingsIni_(std::move(settingsIni)) {}

  /// Writes the default hash of every group whose key is missing from the
  /// INI; keys that are there, empty ones included, stay as they are. False
  /// when the INI could not be written.
  bool writeDefaults();

  /// Whether `typed` is the code of `group` (1 to 13): compared exactly,
  /// letter case and blanks included. False for another group number and
  /// for a group without a code.
  bool accepts(int group, std::string_view typed) const;

 private:
  platform::profile::ProfileFiles& profiles_;
  std::string settingsIni_;
};

}  // namespace kevarun
