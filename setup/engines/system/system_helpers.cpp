/*
 * Cuts marked texts apart, makes and packs GUIDs, expands environment references, reads name and
 * value lists and answers questions about the system from an OsFacts value. Text to expand goes
 * from ExpandEnvironmentText through a lookup, such as the one machineEnvironment builds, which
 * tries the process environment before the session defaults. ProcessToken and RecordedSessionEnd
 * each guard their state with a mutex of their own. ShutdownWindows joins the two: on the NT
 * platform the privilege has to be enabled before the session is asked to end.
 */
#include "setup/engines/system/system_helpers.h"

#include <array>
#include <cstdio>
#include <random>

#include "platform/machine/os_facts.h"
#include "platform/text/casefold.h"
#include "setup/script/text_list.h"
#include "setup/system/file_helpers.h"
#include "setup/system/shell_folders.h"
#include "setup/variables/value_text.h"

extern char** environ;

namespace setup {

namespace {

using platform::machine::OsFacts;

/// The file-name part of a path: after its last "\" or ":".
std::string_view fileNamePart(std::string_view path) {
  // "/" does not cut here, so IsValidFileName still sees it in the name and can reject it;
  // "C:\dir\" gives an empty name.
  std::size_t cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// ---- Texts ----------------------------------------------------------------------

void SplitAtSubstring(std::string_view text, std::string_view separator, std::string& left,
                      std::string& right) {
  // find() matches an empty separator at 0, which would leave `left` empty and put the whole text
  // into `right`; the guard treats it as not found.
  std::size_t at = separator.empty() ? std::string_view::npos : text.find(separator);
  if (at == std::string_view::npos) {
    left = std::string(text);
    right.clear();
    return;
  }
  // `left` is overwritten before `right` is cut from `text`, so `text` must not be a view of the
  // string passed as `left`.
  left = std::string(text.substr(0, at));
  right = std::string(text.substr(at + separator.size()));
}

std::string SplitNameBeforeStar(std::string_view text) {
  std::size_t star = text.find('*');
  if (star == std::string_view::npos) return {};
  // The folder goes before the extension is sought, so a dot in a folder name is never taken for
  // the extension's: "C:\a.b\main*1" gives "main".
  std::string_view name = fileNamePart(text.substr(0, star));
  std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::int32_t SplitNumberAfterStar(std::string_view text) {
  std::size_t star = text.find('*');
  if (star == std::string_view::npos) return 0;
  // A caller cannot tell "*0" from a missing star or an unreadable number, since all three give 0.
  return parseInteger(text.substr(star + 1)).value_or(0);
}

bool IsValidFileName(std::string_view path) {
  // Only the last part is judged, so "C:\d?r\ab.txt" passes. An empty name passes too; a caller
  // that needs a name has to check for that itself.
  return fileNamePart(path).find_first_of("/*?\"<>|") == std::string_view::npos;
}

// ---- GUIDs ----------------------------------------------------------------------

std::string NewGuidText() {
  // Each thread seeds its own generator on its first call, so concurrent callers share no state
  // and need no lock.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::uint64_t high = random();
  std::uint64_t low = random();
  // A random (version 4, RFC 4122 variant) GUID.
  high = (high & ~0xF000ull) | 0x4000ull;
  // The top two bits of `low` become 10, so the fourth group starts with 8, 9, A or B: a top byte
  // of FF turns into 3F, then BF.
  low = (low & ~(0xC0ull << 56)) | (0x80ull << 56);
  // 32 digits, four dashes and two braces make 38 characters, plus the terminating zero.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%012llX}",
                static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                static_cast<unsigned>(high & 0xFFFF), static_cast<unsigned>(low >> 48),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return text;
}

std::string NewGuidTextUpper() {
  return platform::text::upper(NewGuidText());
}

std::string PackGuidForMsi(std::string_view guid) {
  static constexpr std::array<std::size_t, 5> kGroups = {8, 4, 4, 4, 12};
  // The fixed length keeps every substr and index below in range.
  if (guid.size() != 38 || guid.front() != '{' || guid.back() != '}') return {};
  std::string packed;
  // Starts behind the brace; each pass skips a group and its dash, so the groups begin at 1, 10,
  // 15, 20 and 25.
  std::size_t at = 1;
  for (std::size_t g = 0; g < kGroups.size(); ++g) {
    std::string_view group = guid.substr(at, kGroups[g]);
    for (char c : group)
      if (!isHexDigit(c)) return {};
    if (g < 3) {
      packed.append(group.rbegin(), group.rend());
    } else {
      // Both remaining groups have an even length, so i + 1 stays inside the group; "2345" becomes
      // "3254".
      for (std::size_t i = 0; i < group.size(); i += 2) {
        packed += group[i + 1];
        packed += group[i];
      }
    }
    at += kGroups[g];
    // The test on g comes first so that nothing is consumed after the last group, where the
    // closing brace, already checked, stands.
    if (g < 4 && guid[at++] != '-') return {};
  }
  return packed;
}

// ---- Environment ------------------------------------------------------------------

namespace {

/// The variables every Windows session has, as this machine's would be.
std::optional<std::string> sessionVariable(std::string_view name, const OsFacts& facts) {
  struct Folder {
    std::string_view name;
    int csidl;
  };
  static constexpr Folder kFolders[] = {
      {"SystemRoot", 0x24},   {"windir", 0x24},
      {"ProgramFiles", 0x26}, {"CommonProgramFiles", 0x2B},
      {"ProgramData", 0x23},  {"ALLUSERSPROFILE", 0x23},
      {"APPDATA", 0x1A},      {"LOCALAPPDATA", 0x1C},
      {"USERPROFILE", 0x28},
  };
  auto is = [&](std::string_view known) { return platform::text::equalsNoCase(known, name); };
  for (const Folder& folder : kFolders)
    if (is(folder.name)) return defaultShellFolder(folder.csidl, facts);
  if (is("SystemDrive")) return "C:";
  // Without the trailing backslash, "%TEMP%\x" expands to a path with a single separator.
  if (is("TEMP") || is("TMP")) return RemoveBackslash(defaultTempFolder(facts));
  if (is("USERNAME")) return facts.userName;
  if (is("COMPUTERNAME")) return facts.computerName;
  // Off the NT platform OS counts as unset, so "%OS%" stays as written.
  if (is("OS") && facts.platformNt) return "Windows_NT";
  return std::nullopt;
}

}  // namespace

EnvironmentLookup machineEnvironment(const OsFacts& facts) {
  // The facts are captured by value, so the lookup may outlive the caller's object. The process
  // environment is read anew on each call, so later changes to it show.
  return [facts](std::string_view name) -> std::optional<std::string> {
    for (char** entry = environ; entry && *entry; ++entry) {
      std::string_view text(*entry);
      std::size_t equals = text.find('=');
      // Splitting at the first "=" keeps further ones in the value. A variable set to an empty
      // value still counts as set and hides the session default.
      if (equals != std::string_view::npos &&
          platform::text::equalsNoCase(text.substr(0, equals), name))
        return std::string(text.substr(equals + 1));
    }
    return sessionVariable(name, facts);
  };
}

// With only A set to 1, "%NOPE%A%" first yields "%NOPE" and resumes at the second "%" (index 5);
// that one now opens "%A%", giving "%NOPE1".
std::string ExpandEnvironmentText(std::string_view text, const EnvironmentLookup& lookup) {
  std::string result;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t open = text.find('%', at);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    std::optional<std::string> value;
    // "%%" encloses no name, so the lookup is not asked and both signs are kept.
    if (close > open + 1) value = lookup(text.substr(open + 1, close - open - 1));
    if (value) {
      result.append(text.substr(at, open - at));
      result += *value;
      // Scanning resumes behind the reference, not in the inserted value, so a variable that
      // refers to itself cannot loop.
      at = close + 1;
    } else {
      // Not a set variable: the "%" stays, and the closing one may open the next.
      result.append(text.substr(at, close - at));
      // `close` lies beyond `open`, which is at least `at`, so each pass moves forward and the
      // loop ends.
      at = close;
    }
  }
  result.append(text.substr(std::min(at, text.size())));
  // The extra one is room for a terminating zero: 266,239 characters still fit. A longer result is
  // dropped whole, not truncated.
  if (result.size() + 1 > kEnvironmentBufferSize) return std::string(text);
  return result;
}

// ---- Build constants ------------------------------------------------------------

std::string GetBuildConstant(const TextList& buildConstants, std::string_view name) {
  // Steps over pairs, so a value that looks like the name never matches. Testing i + 1 skips a
  // last name without a value and handles an empty list.
  for (std::size_t i = 0; i + 1 < buildConstants.size(); i += 2)
    if (platform::text::equalsNoCase(buildConstants.at(i), name)) return buildConstants.at(i + 1);
  return {};
}

bool GetBuildConstantBool(const TextList& buildConstants, std::string_view name) {
  return TextToBool(GetBuildConstant(buildConstants, name));
}

// ---- The operating system ---------------------------------------------------------

namespace {

/// The privileges a Windows system knows by name.
constexpr std::string_view kPrivilegeNames[] = {
    "SeAssignPrimaryTokenPrivilege",
    "SeAuditPrivilege",
    "SeBackupPrivilege",
    "SeChangeNotifyPrivilege",
    "SeCreateGlobalPrivilege",
    "SeCreatePagefilePrivilege",
    "SeCreatePermanentPrivilege",
    "SeCreateSymbolicLinkPrivilege",
    "SeCreateTokenPrivilege",
    "SeDebugPrivilege",
    "SeDelegateSessionUserImpersonatePrivilege",
    "SeEnableDelegationPrivilege",
    "SeImpersonatePrivilege",
    "SeIncreaseBasePriorityPrivilege",
    "SeIncreaseQuotaPrivilege",
    "SeIncreaseWorkingSetPrivilege",
    "SeLoadDriverPrivilege",
    "SeLockMemoryPrivilege",
    "SeMachineAccountPrivilege",
    "SeManageVolumePrivilege",
    "SeProfileSingleProcessPrivilege",
    "SeRelabelPrivilege",
    "SeRemoteShutdownPrivilege",
    "SeRestorePrivilege",
    "SeSecurityPrivilege",
    "SeShutdownPrivilege",
    "SeSyncAgentPrivilege",
    "SeSystemEnvironmentPrivilege",
    "SeSystemProfilePrivilege",
    "SeSystemtimePrivilege",
    "SeTakeOwnershipPrivilege",
    "SeTcbPrivilege",
    "SeTimeZonePrivilege",
    "SeTrustedCredManAccessPrivilege",
    "SeUndockPrivilege",
    "SeUnsolicitedInputPrivilege",
};

}  // namespace

bool ProcessToken::EnablePrivilege(std::string_view privilege, bool enable, const OsFacts& facts) {
  // Off the NT platform success is reported without recording anything, so enabled() does not
  // change.
  if (!facts.platformNt) return true;
  bool known = false;
  for (std::string_view name : kPrivilegeNames)
    if (platform::text::equalsNoCaseAscii(name, privilege)) known = true;
  if (!known) return false;  // ERROR_NO_SUCH_PRIVILEGE
  std::lock_guard<std::mutex> lock(mutex_);
  // The key is folded exactly as enabled() folds its argument; the two must stay alike or lookups
  // miss.
  std::string key = platform::text::upperAscii(privilege);
  if (enable)
    enabled_.insert(key);
  else
    enabled_.erase(key);
  // Repeating an enable, or disabling what was not enabled, also succeeds.
  return true;
}

bool ProcessToken::enabled(std::string_view privilege) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return enabled_.count(platform::text::upperAscii(privilege)) != 0;
}

bool IsServerOS(const OsFacts& facts) {
  // Any value but 1 counts as a server, domain controllers included.
  return facts.productType != 1;  // VER_NT_WORKSTATION
}

bool IsDwmCompositionEnabled(const OsFacts& facts) {
  return facts.platformNt && facts.majorVersion >= 6;
}

bool RecordedSessionEnd::requestSessionEnd(std::uint32_t exitFlags) {
  std::lock_guard<std::mutex> lock(mutex_);
  requested_ = exitFlags;
  return true;
}

std::optional<std::uint32_t> RecordedSessionEnd::requested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The optional keeps a log-off request, whose flags are 0, apart from no request at all.
  return requested_;
}

bool ShutdownWindows(SessionControl& session, ProcessToken& token, const OsFacts& facts,
                     std::uint32_t exitFlags) {
  // The privilege stays enabled afterwards, even when the session turns the request down.
  if (facts.platformNt && !token.EnablePrivilege("SeShutdownPrivilege", true, facts)) return false;
  return session.requestSessionEnd(exitFlags);
}

}  // namespace setup
