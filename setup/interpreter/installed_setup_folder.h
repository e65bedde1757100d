#pragma once
// The folder of the cached setup an earlier install of the product left:
// the program that the uninstall entry of the script's TITLE runs. Media
// mode 3 looks for the setup's sources there. Main thread only.

#include <string>

namespace setup {

struct InterpreterParts;

/// The media mode whose sources are tested beside the cached setup of an
/// earlier install (a file named by the product code there).
inline constexpr int kMediaBesideCachedSetup = 3;

/// The folder, with a trailing backslash, of the program that
/// `UninstallString` of "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\"
/// + TITLE names (below HKEY_LOCAL_MACHINE when ALLUSERS is true or on the
/// Windows 9x platform, else below HKEY_CURRENT_USER): the value with its
/// first double quote removed and cut at the next one. "" when there is no
/// such entry or it names no folder.
std::string InstalledSetupFolder(const InterpreterParts& parts);

}  // namespace setup
