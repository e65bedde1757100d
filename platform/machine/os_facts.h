#pragma once
// The OS facts profile: what the programs learn of "their" Windows machine
// (version, platform, 64-bit and WOW64, names, locale, screen). There is no
// Windows underneath, so the facts are a profile: defaults of a 64-bit
// Windows 10 running the 32-bit program, overridable by the file
// "<machine root>/osfacts.ini" and by tests.
//
// osfacts.ini holds "key=value" lines in the system code page; keys ignore
// case; blank lines, lines starting with ';' or '#' and "[section]" lines are
// skipped. Keys: Major, Minor, Build, PlatformNT, CSDVersion, ProductType,
// Is64BitOS, WOW64, UserName, ComputerName, LocaleID, ANSICodePage,
// OEMCodePage, ScreenWidth, ScreenHeight, ScreenDpi, VisualThemes,
// DesktopComposition, RegisteredOwner,
// RegisteredOrganization, UserDomain, Elevated, BuiltinGroups, TabletPC,
// MediaCenter. Numbers are decimal or 0x-hex; booleans 1/0, true/false,
// yes/no; BuiltinGroups is a comma list of numbers ("" for none). A profile
// that names the user (the computer) but not the owner (the domain) gives the
// owner (the domain) that name too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::machine {

/// One machine's facts. Texts are in the system code page.
struct OsFacts {
  std::uint32_t majorVersion = 10;
  std::uint32_t minorVersion = 0;
  std::uint32_t buildNumber = 19045;
  bool platformNt = true;        // VER_PLATFORM_WIN32_NT (else the 9x family)
  std::string csdVersion;        // service-pack text, "" for none
  std::uint8_t productType = 1;  // VER_NT_WORKSTATION 1, domain controller 2, server 3
  bool is64BitOs = true;
  bool wow64 = true;  // the 32-bit program runs under WOW64; implies is64BitOs
  std::string userName;
  std::string computerName;
  std::uint32_t localeId = 0x0409;  // en-US
  std::uint32_t ansiCodePage = 1252;
  std::uint32_t oemCodePage = 437;
  int screenWidth = 1920;
  int screenHeight = 1080;
  // The screen's logical pixels per inch (LOGPIXELSX), and whether visual
  // themes and desktop composition (the glass) are on.
  int screenDpi = 96;
  bool visualThemes = true;
  bool desktopComposition = true;
  // The Tablet PC and Media Center editions of Windows.
  bool tabletPc = false;
  bool mediaCenter = false;
  // Whom Windows was installed for, as its setup recorded it.
  std::string registeredOwner;
  std::string registeredOrganization;
  // The process token: setup's account is userName in userDomain (a local
  // account's domain is the computer); it runs elevated, as an
  // administrator, unless the profile says otherwise; builtinGroups are the
  // relative identifiers of the BUILTIN groups (S-1-5-32-n) in the token
  // (544 Administrators, 545 Users, 546 Guests, 547 Power Users).
  std::string userDomain;
  bool elevated = true;
  std::vector<std::uint32_t> builtinGroups = {544, 545};

  bool operator==(const OsFacts&) const = default;
};

/// The defaults above with the host's names: the user name of the effective
/// user (else "User"), the computer name as Windows shows it: the host name
/// up to its first '.', upper case, at most 15 characters (else "KEVARUN-PC");
/// the registered owner is the user, the domain the computer.
OsFacts defaultOsFacts();

/// Facts read from a profile text, with what was wrong with it. A bad line
/// leaves its fact at the base value and adds one problem text.
struct ParsedOsFacts {
  OsFacts facts;
  std::vector<std::string> problems;
};

/// Applies the "key=value" lines of `text` over `base`. A profile that sets
/// WOW64 on a 32-bit OS is a problem; WOW64 is then cleared.
ParsedOsFacts parseOsFacts(std::string_view text, OsFacts base);

/// defaultOsFacts() overridden by "<root>/osfacts.ini" when it exists; a file
/// that cannot be read is one problem.
ParsedOsFacts loadOsFacts(std::string_view root);

/// The facts in force: the innermost ScopedOsFacts, else
/// loadOsFacts(machineRoot()).facts (read at each call). Thread-safe.
OsFacts osFacts();

/// Makes the machine's ANSI code page (`ANSICodePage`) the system code page
/// of the process (platform::text): its paths, files and texts are in it.
/// A code page that cannot be the system code page (unknown to the host, or
/// not single-byte, as the Far East's) leaves the one in force; the problem
/// text then says so.
std::optional<std::string> useAnsiCodePage(const OsFacts& facts);

/// Replaces the facts for its lifetime (tests). Nests; create and destroy on
/// one thread in LIFO order.
class ScopedOsFacts {
 public:
  explicit ScopedOsFacts(OsFacts facts);
  ~ScopedOsFacts();
  ScopedOsFacts(const ScopedOsFacts&) = delete;
  ScopedOsFacts& operator=(const ScopedOsFacts&) = delete;

 private:
  OsFacts previous_;
  bool hadPrevious_;
};

}  // namespace platform::machine
