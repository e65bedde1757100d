#pragma once
// The machine root: the host folder that stands for the Windows machine both
// programs believe they run on. Drives, UNC shares, the OS facts profile and
// the registry file all live below it, so a test that points the root at a
// temporary folder gets a whole fresh machine.
//
// Layout below the root (fixed here, used by platform/winpath):
//   drive_<letter>/            the drive "<LETTER>:\", letter in lower case
//   unc/<server>/<share>/...   the UNC path "\\server\share\..."
//   osfacts.ini                the OS facts profile (os_facts.h)

#include <string>
#include <string_view>

namespace platform::machine {

/// The root, an absolute host path without a trailing slash, never "/".
/// In order: the innermost ScopedMachineRoot; the rule of
/// machine_root_rule.h; where that names none, the data folder's root (a
/// KEVARUN_MACHINE_ROOT naming "/" is passed over), or without a home folder
/// the temporary folder's. (setup, which must not run on a guess, applies
/// the rule itself and stops where it names none.) Thread-safe.
std::string machineRoot();

/// Replaces the root for its lifetime (tests). Nests: the destructor restores
/// what was in force before. Throws std::invalid_argument for an empty path or
/// one that normalises to "/". Create and destroy on one thread, in LIFO order.
class ScopedMachineRoot {
 public:
  explicit ScopedMachineRoot(std::string hostPath);
  ~ScopedMachineRoot();
  ScopedMachineRoot(const ScopedMachineRoot&) = delete;
  ScopedMachineRoot& operator=(const ScopedMachineRoot&) = delete;

 private:
  std::string previous_;
  bool hadPrevious_;
};

/// Host folder of drive `letter` (either case): "<root>/drive_c".
std::string driveFolder(char letter, std::string_view root);
/// Host folder holding the UNC servers: "<root>/unc".
std::string uncFolder(std::string_view root);

/// The Windows form of a host path (UTF-8), the inverse of the drive and UNC
/// mapping: "<root>/drive_c/KR/x" gives "C:\KR\x" and "<root>/unc/srv/sh/x"
/// gives "\\srv\sh\x". A path elsewhere stays a host path (a valid path for
/// platform/winpath). The result is in the system code page, like every path
/// the programs handle.
std::string windowsFormOfHostPath(std::string_view hostPath, std::string_view root);

}  // namespace platform::machine
