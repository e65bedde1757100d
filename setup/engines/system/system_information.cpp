#include "setup/engines/system/system_information.h"

#include <sys/statfs.h>
#include <sys/sysinfo.h>

#include <algorithm>

#include "platform/registry/registry.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/jobs/process_tokens.h"
#include "setup/script/light_setup.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_layer.h"
#include "setup/system/registry_defaults.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/shell_folders.h"
#include "setup/system/wide_text.h"
#include "setup/variables/language_names.h"

namespace setup {
namespace {

using platform::registry::HKEY_LOCAL_MACHINE;

/// The product type of a workstation (VER_NT_WORKSTATION).
constexpr std::uint8_t kProductTypeWorkstation = 1;
/// The build number field of Windows 98 Second Edition is above this.
constexpr std::uint32_t kWindows98SecondEditionBuild = 67766445;
/// The longest name GetComputerNameA fills into its 16-byte buffer.
constexpr std::size_t kComputerNameLength = 15;
/// The longest user name GetUserNameA gives (UNLEN + 1 buffer).
constexpr std::size_t kUserNameLength = 260;
/// The buffer of GetShortPathNameA.
constexpr std::size_t kMaxPath = 260;
/// The colour depth of the screen: the profile has none, and every screen
/// of a Windows 10 machine runs at 32 bits per pixel.
constexpr int kBitsPerPixel = 32;
/// The address space a 32-bit process is given (GlobalMemoryStatus).
constexpr std::uint64_t kUserAddressSpace = 0x7FFE0000u;
/// A 32-bit count of the plain memory status saturates.
constexpr std::uint64_t kMaxStatusCount = 0xFFFFFFFFu;
/// File systems of optical media (statfs f_type): ISO 9660 and UDF.
constexpr long kIso9660Magic = 0x9660;
constexpr long kUdfMagic = 0x15013346;

bool isPathSeparator(char c) {
  return c == '\\' || c == '/';
}

/// The folder of a path without its final separator, unless that separator
/// is the path's root ("C:\", "/"); "" for a bare name.
std::string parentOf(std::string_view path) {
  std::string folder = folderPart(path);
  if (folder.size() > 1 && isPathSeparator(folder.back()) && folder[folder.size() - 2] != ':')
    folder.pop_back();
  return folder;
}

/// `parent` and `name` joined by the separator the parent uses.
std::string joinPath(const std::string& parent, const std::string& name) {
  if (parent.empty()) return name;
  if (isPathSeparator(parent.back())) return parent + name;
  return parent + (parent.front() == '/' ? "/" : "\\") + name;
}

}  // namespace

SystemInformation::SystemInformation(platform::machine::OsFacts facts,
                                     platform::registry::Registry& registry,
                                     const RegistryViewMask& viewMask,
                                     platform::winpath::FileSystem& files, PathLayer& paths,
                                     TokenPort& token, SystemProbes probes)
    : facts_(std::move(facts)),
      registry_(registry),
      viewMask_(viewMask),
      files_(files),
      paths_(paths),
      token_(token),
      probes_(std::move(probes)) {}

std::string SystemInformation::readMachineValue(std::string_view key, std::string_view name) const {
  return RegistryHelpers(registry_, viewMask_).RegGetString(HKEY_LOCAL_MACHINE, key, name).value;
}

// ---- Identity, rights and accounts -------------------------------------------

std::string SystemInformation::GetComputerNameText() {
  return facts_.computerName.substr(0, kComputerNameLength);
}

std::string SystemInformation::GetCurrentUserOrDomain(bool name) {
  if (!facts_.platformNt) return name ? facts_.userName.substr(0, kUserNameLength) : "";
  std::optional<TokenAccount> account = token_.account();
  if (!account) return {};
  return name ? account->name : account->domain;
}

std::pair<std::string, std::string> SystemInformation::GetRegisteredOwner() {
  std::string_view key = facts_.platformNt ? kWindowsNtCurrentVersionKey : kWindowsCurrentVersionKey;
  return {readMachineValue(key, "RegisteredOwner"), readMachineValue(key, "RegisteredOrganization")};
}

bool SystemInformation::IsProcessElevated() {
  return token_.elevated().value_or(false);
}

bool SystemInformation::IsUserAdmin() {
  if (!IsAdministratorsMember()) return false;
  return facts_.majorVersion < 6 || IsProcessElevated();
}

bool SystemInformation::IsAdministratorsMember() {
  return TokenHasBuiltinGroup(kAdministratorsGroup);
}

bool SystemInformation::IsUsersMember() {
  return facts_.platformNt && TokenHasBuiltinGroup(kUsersGroup);
}

bool SystemInformation::IsGuestsMember() {
  return facts_.platformNt && TokenHasBuiltinGroup(kGuestsGroup);
}

bool SystemInformation::IsPowerUsersMember() {
  return facts_.platformNt && TokenHasBuiltinGroup(kPowerUsersGroup);
}

bool SystemInformation::TokenHasBuiltinGroup(std::uint32_t rid) {
  if (!facts_.platformNt) return true;
  std::optional<std::vector<std::uint32_t>> groups = token_.builtinGroups();
  return groups && std::find(groups->begin(), groups->end(), rid) != groups->end();
}

// ---- Windows version and hardware ---------------------------------------------

OsVersionInfo SystemInformation::GetOsVersionInfo() {
  OsVersionInfo info{facts_.platformNt, facts_.majorVersion, facts_.minorVersion, 0};
  if (!facts_.platformNt && info.major == 4 && info.minor == 10 &&
      facts_.buildNumber > kWindows98SecondEditionBuild)
    info.minor = 11;
  for (int n = 10; n >= 1; --n) {
    if (facts_.csdVersion.find(std::to_string(n)) != std::string::npos) {
      info.servicePack = n;
      break;
    }
  }
  return info;
}

bool SystemInformation::IsWindowsMeOr2000OrLater() {
  return facts_.majorVersion > 4 || (facts_.majorVersion == 4 && facts_.minorVersion >= 90);
}

// The system's language is the translation of winver.exe's version resource
// on Windows; this machine carries no Windows programs, so it is the
// profile's language, named as the system names it in English.
SystemLanguage SystemInformation::GetSystemLanguage() {
  std::uint32_t id = facts_.localeId & 0xFFFF;
  return {systemEnglishLanguageName(id).value_or("Language Neutral"), id};
}

int SystemInformation::GetDisplayColors() {
  return kBitsPerPixel;
}

std::pair<int, int> SystemInformation::GetScreenSize() {
  return {facts_.screenWidth, facts_.screenHeight};
}

MemoryStatus memoryStatusOf(const HostMemory& memory, bool total) {
  auto figure = [](std::uint64_t bytes, std::uint64_t more = 0) {
    std::uint64_t sum = bytes + more < bytes ? kMaxStatusCount : bytes + more;
    return std::min(sum, kMaxStatusCount);
  };
  // The page file of Windows is the commit limit: memory and swap.
  if (total)
    return {figure(memory.totalRam), figure(memory.totalRam, memory.totalSwap), kUserAddressSpace};
  return {figure(memory.freeRam), figure(memory.freeRam, memory.freeSwap), kUserAddressSpace};
}

MemoryStatus SystemInformation::GetMemoryStatus(bool total) {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return {};
  std::uint64_t unit = info.mem_unit;
  return memoryStatusOf(
      {info.totalram * unit, info.freeram * unit, info.totalswap * unit, info.freeswap * unit},
      total);
}

std::string SystemInformation::GetFirstCdromDrive() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string root = std::string(1, letter) + ":\\";
    struct statfs fs {};
    try {
      if (::statfs(files_.hostPath(root).c_str(), &fs) != 0) continue;
    } catch (const platform::winpath::FileError&) {
      continue;
    }
    if (fs.f_type == kIso9660Magic || fs.f_type == kUdfMagic) return root;
  }
  return {};
}

std::string SystemInformation::GetBootDir() {
  return readMachineValue(std::string(kWindowsCurrentVersionKey) + "\\Setup", "BootDir");
}

// ---- Files and folders ----------------------------------------------------------

// The program files folders come from the registry, in the view the script
// chose; every other folder from the shell's location of it, which names the
// folders of shell_folders.h and has every one of them (they are made when
// first asked for). What neither gives comes from the shell-folder call
// as it stands, without the trailing backslash.
std::string SystemInformation::GetSpecialFolder(int csidl) {
  std::string folder;
  if (csidl == kCsidlProgramFiles || csidl == kCsidlProgramFilesCommon) {
    folder = readMachineValue(kWindowsCurrentVersionKey,
                              csidl == kCsidlProgramFiles ? "ProgramFilesDir" : "CommonFilesDir");
  } else if (std::optional<std::string> location = defaultShellFolder(csidl, facts_)) {
    try {
      files_.createFolders(*location);
    } catch (const platform::winpath::FileError&) {
      // The location stands whether or not the folder can be made.
    }
    folder = paths_.GetPathFromIDListSafe(ItemIdList{toWide(*location)}).value_or("");
  }
  if (!folder.empty()) return AddBackslash(folder);
  return paths_.GetShellFolderPath(csidl).value_or("");
}

FileVersionNumbers SystemInformation::GetFileVersionNumbers(std::string_view path) {
  return setup::GetFileVersionNumbers(files_, path);
}

std::string SystemInformation::GetLongPathText(std::string_view text) {
  std::string path = StripQuotesAndTrailingBackslash(text);
  std::string parent = parentOf(path);
  if (parent.empty() || parent == path) return path;
  std::string longParent = GetLongPathText(parent);
  std::vector<platform::winpath::FindEntry> found;
  try {
    found = files_.findFiles(path);
  } catch (const platform::winpath::FileError&) {
  }
  if (found.empty()) return path;
  return joinPath(longParent, found.front().name);
}

std::string SystemInformation::GetShortPathText(std::string_view path) {
  if (path.empty() || path.size() >= kMaxPath || !files_.exists(path)) return {};
  return std::string(path);
}

// ---- Editions, probes and small queries -------------------------------------------

bool SystemInformation::IsServerOS() {
  return facts_.productType != kProductTypeWorkstation;
}

std::int64_t SystemInformation::GetPhysicalMemoryMB() {
  return setup::GetPhysicalMemoryMB();
}

std::string SystemInformation::GetInternetExplorerVersion() {
  RegistryViewMask noView;
  RegistryHelpers helpers(registry_, noView);
  return setup::GetInternetExplorerVersion(
      [&](std::string_view key, std::string_view name) -> std::optional<std::string> {
        RegRead<std::string> read = helpers.RegGetString(HKEY_LOCAL_MACHINE, key, name);
        if (!read) return std::nullopt;
        return read.value;
      });
}

int SystemInformation::GetSystemMetrics(int index) {
  if (index == kSmTabletPc) return facts_.tabletPc ? 1 : 0;
  if (index == kSmMediaCenter) return facts_.mediaCenter ? 1 : 0;
  return 0;
}

std::string StripDoubleQuotes(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '"') out += c;
  }
  return out;
}

std::string StripQuotesAndTrailingBackslash(std::string_view text) {
  return RemoveBackslash(StripDoubleQuotes(text));
}

std::string Int64ToText(std::int64_t value) {
  return std::to_string(value);
}

}  // namespace setup
