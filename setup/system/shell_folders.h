#pragma once
// The shell folders of the machine setup believes it runs on, by CSIDL
// number: the folders of a Windows 10 installation (the user's profile below
// C:\Users, the shared data in C:\ProgramData, the program folders as a
// 32-bit program sees them under WOW64). They live below the machine root
// like everything setup installs.

#include <optional>
#include <string>
#include <string_view>

namespace platform::machine {
struct OsFacts;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

/// The CSIDL numbers of the program files folders.
inline constexpr int kCsidlProgramFiles = 38;
inline constexpr int kCsidlProgramFilesCommon = 43;

/// The Windows folder.
inline constexpr std::string_view kWindowsFolder = "C:\\Windows";

/// The folder of shell folder `csidl` (the creation flag 0x8000 and the other
/// flag bits ignored), without a trailing backslash; nothing for a virtual
/// folder or an unknown number.
std::optional<std::string> defaultShellFolder(int csidl, const platform::machine::OsFacts& facts);

/// Makes the shell folders of the table that are missing, as every Windows
/// has them from its installation: a fresh machine root has none, and one
/// made only when a script first asks for it would be left behind by the
/// uninstall of the setup that asked. The number made. Throws nothing: a
/// folder that cannot be made is left out (it is made when first asked for).
int seedShellFolders(platform::winpath::FileSystem& files, const platform::machine::OsFacts& facts);

/// The user's temporary folder, with its trailing backslash.
std::string defaultTempFolder(const platform::machine::OsFacts& facts);

}  // namespace setup
