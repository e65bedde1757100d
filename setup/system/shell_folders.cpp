/*
 * Maps CSIDL numbers to the paths of a Windows installation and creates those folders on a machine
 * root. A table gives each number a base and a fixed rest; baseFolder turns the base into a path
 * from the OS facts, and the two are simply joined. Lookup and seeding share the table, so a row
 * added there is both answered and created. One number, kSystemX86, is handled beside the table in
 * both places.
 */
#include "setup/system/shell_folders.h"

#include "platform/machine/os_facts.h"
#include "platform/winpath/file_system.h"

namespace setup {
namespace {

/// Where a folder lies: below the user's profile, the user's roaming or
/// local data, the shared data, the public profile, Windows or a program
/// files folder.
enum class Base {
  Profile,
  Roaming,
  Local,
  ProgramData,
  Public,
  Windows,
  ProgramFiles,
  ProgramFilesX86,
  Users  // the folder of every user's profile
};

// One row: the path is the base's folder followed directly by `rest`, so `rest` is either empty or
// starts with a backslash, and it must not end with one.
struct ShellFolder {
  int csidl;
  Base base;
  const char* rest;
};

constexpr const char* kStartMenu = "\\Microsoft\\Windows\\Start Menu";

// Lookup takes the first row with the number, so a number should stand here once. Two numbers may
// share a path: 0x00 and 0x10 both give the Desktop.
const ShellFolder kShellFolders[] = {
    {0x00, Base::Profile, "\\Desktop"},
    {0x02, Base::Roaming, "\\Microsoft\\Windows\\Start Menu\\Programs"},
    {0x05, Base::Profile, "\\Documents"},
    {0x06, Base::Profile, "\\Favorites"},
    {0x07, Base::Roaming, "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
    {0x08, Base::Roaming, "\\Microsoft\\Windows\\Recent"},
    {0x09, Base::Roaming, "\\Microsoft\\Windows\\SendTo"},
    {0x0B, Base::Roaming, kStartMenu},
    {0x0D, Base::Profile, "\\Music"},
    {0x0E, Base::Profile, "\\Videos"},
    {0x10, Base::Profile, "\\Desktop"},
    {0x13, Base::Roaming, "\\Microsoft\\Windows\\Network Shortcuts"},
    {0x14, Base::Windows, "\\Fonts"},
    {0x15, Base::Roaming, "\\Microsoft\\Windows\\Templates"},
    {0x16, Base::ProgramData, kStartMenu},
    {0x17, Base::ProgramData, "\\Microsoft\\Windows\\Start Menu\\Programs"},
    {0x18, Base::ProgramData, "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
    {0x19, Base::Public, "\\Desktop"},
    {0x1A, Base::Roaming, ""},
    {0x1B, Base::Roaming, "\\Microsoft\\Windows\\Printer Shortcuts"},
    {0x1C, Base::Local, ""},
    {0x1F, Base::Public, "\\Favorites"},
    {0x20, Base::Local, "\\Microsoft\\Windows\\INetCache"},
    {0x21, Base::Local, "\\Microsoft\\Windows\\INetCookies"},
    {0x22, Base::Local, "\\Microsoft\\Windows\\History"},
    {0x23, Base::ProgramData, ""},
    {0x24, Base::Windows, ""},
    {0x25, Base::Windows, "\\system32"},
    {0x26, Base::ProgramFiles, ""},
    {0x27, Base::Profile, "\\Pictures"},
    {0x28, Base::Profile, ""},
    {0x2A, Base::ProgramFilesX86, ""},
    {0x2B, Base::ProgramFiles, "\\Common Files"},
    {0x2C, Base::ProgramFilesX86, "\\Common Files"},
    {0x2D, Base::ProgramData, "\\Microsoft\\Windows\\Templates"},
    {0x2E, Base::Public, "\\Documents"},
    {0x2F, Base::ProgramData, "\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools"},
    {0x30, Base::Roaming, "\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools"},
    {0x35, Base::Public, "\\Music"},
    {0x36, Base::Public, "\\Pictures"},
    {0x37, Base::Public, "\\Videos"},
    {0x3B, Base::Local, "\\Microsoft\\Windows\\Burn\\Burn"},
    {0x3E, Base::Users, ""},
};

// Not a table row, because its last part depends on the OS: SysWOW64 on a 64-bit one, system32
// otherwise.
constexpr int kSystemX86 = 0x29;

// Without a user name the profile is C:\Users\User, so that the folders below it never land
// directly in C:\Users.
std::string profileOf(const platform::machine::OsFacts& facts) {
  return "C:\\Users\\" + (facts.userName.empty() ? std::string("User") : facts.userName);
}

std::string baseFolder(Base base, const platform::machine::OsFacts& facts) {
  switch (base) {
    case Base::Profile:
      return profileOf(facts);
    case Base::Roaming:
      return profileOf(facts) + "\\AppData\\Roaming";
    case Base::Local:
      return profileOf(facts) + "\\AppData\\Local";
    case Base::ProgramData:
      return "C:\\ProgramData";
    case Base::Public:
      return "C:\\Users\\Public";
    case Base::Windows:
      return std::string(kWindowsFolder);
    case Base::ProgramFiles:
      // A 32-bit program under WOW64 is given the 32-bit folder.
      return facts.wow64 ? "C:\\Program Files (x86)" : "C:\\Program Files";
    // Depends on the OS, not on the process: under WOW64 both program bases give the (x86) folder,
    // while a 64-bit process on a 64-bit OS gets two different ones.
    case Base::ProgramFilesX86:
      return facts.is64BitOs ? "C:\\Program Files (x86)" : "C:\\Program Files";
    case Base::Users:
      return "C:\\Users";
  }
  // Reached only by a value outside the enumeration, as the switch covers each enumerator.
  return {};
}

}  // namespace

std::optional<std::string> defaultShellFolder(int csidl, const platform::machine::OsFacts& facts) {
  // Only the low byte names the folder: 0x8026, a request with the creation flag, becomes 0x26 and
  // finds the program files row.
  csidl &= 0xFF;
  if (csidl == kSystemX86)
    return std::string(kWindowsFolder) + (facts.is64BitOs ? "\\SysWOW64" : "\\system32");
  for (const ShellFolder& f : kShellFolders) {
    if (f.csidl == csidl) return baseFolder(f.base, facts) + f.rest;
  }
  return std::nullopt;
}

int seedShellFolders(platform::winpath::FileSystem& files,
                     const platform::machine::OsFacts& facts) {
  int made = 0;
  auto seed = [&](const std::string& folder) {
    // The try stands inside the lambda, so a folder that fails is skipped and the remaining ones
    // are still tried.
    try {
      // Folders already there are not counted, including those made as the parent of an earlier
      // row: seeding the user's Desktop also makes the profile folder that row 0x28 names.
      if (files.isDirectory(folder)) return;
      files.createFolders(folder);
      ++made;
    } catch (const platform::winpath::FileError&) {
      // Made when a script first asks for it.
    }
  };
  for (const ShellFolder& f : kShellFolders) seed(baseFolder(f.base, facts) + f.rest);
  // The dereference relies on the kSystemX86 branch of defaultShellFolder, which returns a path
  // for any facts. On a 32-bit OS that path is system32, already handled by row 0x25.
  seed(*defaultShellFolder(kSystemX86, facts));
  return made;
}

// Unlike the shell folders this path ends with a backslash, for example
// C:\Users\Tester\AppData\Local\Temp\, and it is not among the folders that seedShellFolders
// makes.
std::string defaultTempFolder(const platform::machine::OsFacts& facts) {
  return baseFolder(Base::Local, facts) + "\\Temp\\";
}

}  // namespace setup
