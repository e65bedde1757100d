/*
 * Answers two query statements about the machine, storing the result in the variable named by
 * their first parameter. "Get OS or SP Level" gives a Windows name or a service pack number. "Get
 * System Settings" looks its question number up in kSettings and calls the row's answer function
 * with a Machine, which bundles the query services with the Windows version read once, and with
 * the row itself, which carries the threshold. Both handlers define the result variable before
 * querying, so it exists even if a later step throws.
 */
#include "setup/statements/system_query_statements.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/registry/registry.h"
#include "platform/text/casefold.h"
#include "setup/interpreter/iis_services.h"
#include "setup/interpreter/statement_table.h"
#include "setup/interpreter/system_queries.h"
#include "setup/statements/file_query_statements.h"
#include "setup/statements/iis_site_statements.h"
#include "setup/statements/statement_support.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"

namespace setup {
namespace {

using namespace platform::registry;

constexpr std::uint64_t kMegabyte = 1048576;
/// A memory threshold counts what the system keeps for itself.
constexpr std::uint64_t kReservedMegabytes = 2;
constexpr int kCsidlSystemFolder = 0x25;
constexpr std::string_view kBrowserLibrary = "shdocvw.dll";
/// The base board of Microsoft's virtual machines names its maker.
constexpr std::string_view kMicrosoft = "microsoft";

// ---- Get OS or SP Level -------------------------------------------------------------

struct VersionName {
  // Needed to tell rows apart: version 4.0 is "NT4" when set and "95" when not.
  bool nt;
  std::uint32_t major;
  std::uint32_t minor;
  std::string_view name;
  std::string_view serverName;  // "" : the same on a server
  // When set, a server without a service pack gets the plain name instead of serverName.
  bool serverNeedsServicePack = false;
};

// Rows match on exact numbers, not on ranges, so a version without a row, such as 10.0, comes out
// as "UNKNOWN".
constexpr VersionName kVersionNames[] = {
    {true, 4, 0, "NT4", ""},
    {true, 5, 0, "2000", ""},
    {true, 5, 1, "XP", ""},
    {true, 5, 2, "2003", ""},
    {true, 6, 0, "VISTA", "2008", true},
    {true, 6, 1, "SEVEN", "2008R2"},
    {true, 6, 2, "METRO", "SERVER8"},
    {false, 4, 0, "95", ""},
    {false, 4, 10, "98", ""},
    {false, 4, 11, "98SE", ""},
    {false, 4, 90, "ME", ""},
};

// A true second parameter asks for the Windows name, anything else for the service pack number as
// text. The server query is made just for NT versions, because the && stops before it on the
// others.
void runGetOsOrSpLevel(Statement& s) {
  // Lives until the handler returns, so the queries and the storing of the result run within its
  // scope. Keep it ahead of them.
  ScopedScriptPlatform scriptPlatform(s.parts().wow64, true);
  defineResultVariable(s, 1);
  SystemQueries& queries = s.parts().systemQueries;
  OsVersionInfo version = queries.GetOsVersionInfo();
  std::string result = TextToBool(s.param(2))
                           ? windowsVersionName(version, version.nt && queries.IsServerOS())
                           : std::to_string(version.servicePack);
  s.storeResult(1, result);
}

// ---- Get System Settings ------------------------------------------------------------

/// What the settings read, asked once per statement where it is shared.
struct Machine {
  // The references are borrowed from the running statement, so a Machine must not outlive the
  // handler that builds it.
  Statement& statement;
  SystemQueries& queries;
  Wow64& wow64;
  OsVersionInfo version;

  // The minor number counts only when the major numbers are equal: 10.0 passes a threshold of 6.1,
  // while 6.0 does not.
  bool versionAtLeast(std::uint32_t major, std::uint32_t minor) const {
    return version.major > major || (version.major == major && version.minor >= minor);
  }
  bool server() { return queries.IsServerOS(); }
  // Lower-cased so that the search for kMicrosoft ignores case; that constant must therefore stay
  // in lower case.
  std::string baseBoard() { return platform::text::lower(queries.GetBaseBoardText()); }
  // Question 74 needs this to be false along with both virtual machine checks. Question 90 needs
  // it true while the Virtual PC check is false.
  bool microsoftBoard() { return baseBoard().find(kMicrosoft) != std::string::npos; }
};

// Declared ahead because Answer takes a Setting and Setting in turn holds an Answer. Being a plain
// function pointer, an Answer accepts the named functions below as well as lambdas without
// captures.
struct Setting;
using Answer = std::string (*)(Machine&, const Setting&);

/// One question: its number, how it is answered and the threshold the
/// answer compares with (unused by the single questions).
struct Setting {
  // The value scripts pass as the second parameter. Renumbering a row changes what existing
  // scripts get back.
  int number;
  Answer answer;
  // How many fields count depends on the answer function: memory reads the first, the screen the
  // first two, file and browser versions the whole set. Fields a row leaves out are zero.
  VersionFields threshold{};
};

std::string flag(bool value) {
  return BoolToText(value);
}

// The families of thresholds.
std::string memoryAtLeast(Machine& m, const Setting& s) {
  // For the 512 row the limit is 510 x 1048576 = 534773760 bytes, so a machine reporting slightly
  // less than 512 MB still passes. The subtraction is unsigned, so a threshold below 2 would wrap
  // to a huge limit.
  std::uint64_t physical = m.queries.GetMemoryStatus(true).physical;
  return flag(physical >= (s.threshold[0] - kReservedMegabytes) * kMegabyte);
}
std::string screenAtLeast(Machine& m, const Setting& s) {
  // Both orientations count: a screen of 768 x 1024 meets the threshold 1024 x 768 through the
  // second half of the test. Both sides must be large enough in the same orientation.
  auto [width, height] = m.queries.GetScreenSize();
  int w = static_cast<int>(s.threshold[0]), h = static_cast<int>(s.threshold[1]);
  return flag((width >= w && height >= h) || (width >= h && height >= w));
}
std::string coloursAtLeast(Machine& m, const Setting& s) {
  return flag(m.queries.GetDisplayColors() >= static_cast<int>(s.threshold[0]));
}
std::string versionAtLeast(Machine& m, const Setting& s) {
  // Compares the numbers alone without looking at version.nt, so 5.0 also meets the threshold
  // 4.90.
  return flag(m.versionAtLeast(s.threshold[0], s.threshold[1]));
}
std::string serverVersionAtLeast(Machine& m, const Setting& s) {
  return flag(m.server() && m.versionAtLeast(s.threshold[0], s.threshold[1]));
}
/// Windows Server 2008 is version 6.0 with its first service pack.
std::string server2008OrLater(Machine& m, const Setting&) {
  // Version 6.0 needs the service pack, whereas 6.1 and later pass without one. The server check
  // applies to both.
  bool server2008 = m.version.major == 6 && m.version.minor == 0 && m.version.servicePack >= 1;
  return flag(m.server() && (m.versionAtLeast(6, 1) || server2008));
}
std::string servicePackAtLeast(Machine& m, const Setting& s) {
  return flag(m.version.servicePack >= static_cast<int>(s.threshold[0]));
}
std::string browserLibraryAtLeast(Machine& m, const Setting& s) {
  // Joined without a separator, so the folder text has to end with a backslash already.
  std::string library =
      m.queries.GetSpecialFolder(kCsidlSystemFolder) + std::string(kBrowserLibrary);
  // Fields are compared from the left, and the first difference decides: 6.0.2900.0 meets
  // 6.0.2800.1106 although its last field is smaller.
  return flag(fileVersionFields(m.queries.GetFileVersionNumbers(library)) >= s.threshold);
}
std::string browserAtLeast(Machine& m, const Setting& s) {
  // Takes the browser's version as dotted text rather than from a library file, then compares it
  // in the same way.
  return flag(dottedVersionFields(m.queries.GetInternetExplorerVersion()) >= s.threshold);
}
/// MajorVersion x 10 + MinorVersion of IIS, read without a view flag;
/// "FALSE" without IIS.
std::string iisAtLeast(Machine& m, const Setting& s) {
  RegistryViewMask noView;
  RegistryHelpers helpers(m.statement.parts().registry, noView);
  RegRead<std::uint32_t> major =
      helpers.RegGetDWord(HKEY_LOCAL_MACHINE, kInetStpKey, "MajorVersion");
  RegRead<std::uint32_t> minor =
      helpers.RegGetDWord(HKEY_LOCAL_MACHINE, kInetStpKey, "MinorVersion");
  // Both values are required; with one of them unreadable no version can be formed, and the answer
  // is "FALSE" for any threshold.
  if (!major || !minor) return flag(false);
  // Version 7.5 gives 7 x 10 + 5 = 75 and so meets the row with 75, while 7.0 gives 70 and does
  // not. Widening to 64 bits before multiplying keeps odd registry values from overflowing.
  std::int64_t version = std::int64_t(std::int32_t(major.value)) * 10 + std::int32_t(minor.value);
  return flag(version >= s.threshold[0]);
}

// Tests from the highest level down and stops at the first match, so a member of both
// Administrators and Users is "ADMIN". "ERROR" means that none of the four groups matched.
std::string rightsLevel(Machine& m, const Setting&) {
  SystemQueries& q = m.queries;
  if (q.IsAdministratorsMember()) return "ADMIN";
  if (q.IsPowerUsersMember()) return "POWER";
  if (q.IsUsersMember()) return "USER";
  if (q.IsGuestsMember()) return "GUEST";
  return "ERROR";
}

std::string iisAnonymousUser(Machine& m, const Setting&) {
  // The host is set from the statement before the IIS service is asked; keep this order.
  setIisHost(m.statement);
  return m.statement.parts().iis.GetIISAnonymousUser();
}

/// A single question answered by one query.
#define SINGLE(expression) [](Machine& m, const Setting&) -> std::string { return expression; }

// Rows are found by number, not by position, so they may stand in any order, but a repeated number
// would never reach its second row. An expression given to SINGLE may use m, and a comma in it
// must be inside parentheses or the preprocessor takes it for another argument.
const Setting kSettings[] = {
    {0, SINGLE(flag(m.queries.IsAdministratorsMember()))},
    {1, memoryAtLeast, {32}},
    {2, memoryAtLeast, {64}},
    {3, memoryAtLeast, {128}},
    {4, memoryAtLeast, {256}},
    {5, memoryAtLeast, {512}},
    {6, memoryAtLeast, {1024}},
    {7, memoryAtLeast, {2048}},
    {8, screenAtLeast, {800, 600}},
    {9, screenAtLeast, {1024, 768}},
    {10, screenAtLeast, {1280, 1024}},
    {11, screenAtLeast, {1600, 1200}},
    {12, screenAtLeast, {1920, 1440}},
    {13, coloursAtLeast, {8}},
    {14, coloursAtLeast, {16}},
    {15, coloursAtLeast, {24}},
    {16, coloursAtLeast, {32}},
    {17, SINGLE(flag(!m.version.nt))},
    {18, SINGLE(flag(m.version.nt))},
    {19, versionAtLeast, {4, 0}},
    {20, versionAtLeast, {4, 10}},
    {21, versionAtLeast, {4, 11}},
    {22, versionAtLeast, {4, 90}},
    {23, versionAtLeast, {4, 0}},
    {24, versionAtLeast, {5, 0}},
    {25, versionAtLeast, {5, 1}},
    {26, versionAtLeast, {5, 2}},
    {27, servicePackAtLeast, {1}},
    {28, servicePackAtLeast, {2}},
    {29, servicePackAtLeast, {3}},
    {30, servicePackAtLeast, {4}},
    {31, servicePackAtLeast, {5}},
    {32, servicePackAtLeast, {6}},
    {33, SINGLE(std::to_string(m.queries.GetSystemLanguage().id))},
    {34, SINGLE(m.queries.GetSystemLanguage().name)},
    {35, SINGLE(m.queries.GetRegisteredOwner().first)},
    {36, SINGLE(m.queries.GetRegisteredOwner().second)},
    {37, browserLibraryAtLeast, {6, 0, 2800, 1106}},
    {38, browserLibraryAtLeast, {6, 0, 2600, 0}},
    {39, browserLibraryAtLeast, {5, 5, 4807, 2300}},
    {40, browserLibraryAtLeast, {5, 5, 4522, 1800}},
    {41, browserLibraryAtLeast, {5, 5, 4134, 100}},
    {42, browserLibraryAtLeast, {5, 0, 3502, 5400}},
    {43, browserLibraryAtLeast, {5, 0, 3314, 2100}},
    {44, browserLibraryAtLeast, {5, 0, 2919, 6307}},
    {45, browserLibraryAtLeast, {5, 0, 2014, 213}},
    {46, browserLibraryAtLeast, {4, 72, 3612, 1707}},
    {47, browserLibraryAtLeast, {4, 72, 3110, 3}},
    {48, browserLibraryAtLeast, {4, 72, 2106, 7}},
    {49, browserLibraryAtLeast, {4, 71, 1712, 5}},
    {50, browserLibraryAtLeast, {4, 70, 1300, 0}},
    {51, browserLibraryAtLeast, {4, 70, 1215, 0}},
    {52, browserLibraryAtLeast, {4, 70, 1155, 0}},
    {53, iisAtLeast, {60}},
    {54, iisAtLeast, {51}},
    {55, iisAtLeast, {50}},
    {56, iisAtLeast, {40}},
    {57, iisAtLeast, {30}},
    {58, iisAtLeast, {20}},
    {59, iisAnonymousUser},
    {60, SINGLE(m.queries.GetCurrentUserOrDomain(true))},
    {61, SINGLE(m.queries.GetComputerNameText())},
    {62, SINGLE(m.version.nt ? m.queries.GetCurrentUserOrDomain(false) : std::string())},
    {63, rightsLevel},
    {64, SINGLE(std::to_string(m.queries.GetScreenDpi()))},
    {65, SINGLE(flag(m.wow64.IsWow64()))},
    {66, SINGLE(flag(m.queries.GetSystemMetrics(kSmTabletPc) != 0))},
    {67, SINGLE(flag(m.queries.GetSystemMetrics(kSmMediaCenter) != 0))},
    {68, SINGLE(flag(m.server()))},
    {69, versionAtLeast, {6, 0}},
    {70, SINGLE(flag(m.queries.RunningUnderVMware()))},
    {71, SINGLE(flag(m.queries.RunningUnderVirtualPC()))},
    {72, browserAtLeast, {7, 0, 5730, 11}},
    {73, iisAtLeast, {70}},
    {74, SINGLE(flag(!m.queries.RunningUnderVMware() && !m.queries.RunningUnderVirtualPC() &&
                     !m.microsoftBoard()))},
    {75, SINGLE(m.wow64.GetNativeArchitectureText())},
    {76, server2008OrLater},
    {77, SINGLE(flag(m.queries.IsProcessElevated()))},
    {78, browserAtLeast, {8, 0, 6001, 18702}},
    {79, versionAtLeast, {6, 1}},
    {80, iisAtLeast, {75}},
    {81, serverVersionAtLeast, {6, 1}},
    {82, SINGLE(std::to_string(m.queries.GetScreenSize().first))},
    {83, SINGLE(std::to_string(m.queries.GetScreenSize().second))},
    {84, SINGLE(std::to_string(m.queries.GetPhysicalMemoryMB()))},
    {85, browserAtLeast, {9, 0, 8112, 16421}},
    {86, browserAtLeast, {9, 10, 8102, 0}},
    {87, versionAtLeast, {6, 2}},
    {88, serverVersionAtLeast, {6, 2}},
    {89, iisAtLeast, {80}},
    {90, SINGLE(flag(m.microsoftBoard() && !m.queries.RunningUnderVirtualPC()))},
};

#undef SINGLE

// Every question shares this path: find the row, build the Machine, call the answer and store its
// text.
void runGetSystemSettings(Statement& s) {
  ScopedScriptPlatform scriptPlatform(s.parts().wow64, true);
  defineResultVariable(s, 1);
  // Throws ConversionError when the parameter is not a whole number. The result variable is
  // already defined by then, so it stays in place.
  std::int32_t number = wholeNumber(s.param(2));
  const Setting* setting = std::find_if(std::begin(kSettings), std::end(kSettings),
                                        [&](const Setting& row) { return row.number == number; });
  std::string answer;
  // An unknown number is not an error: the answer stays empty and is stored like any other.
  if (setting != std::end(kSettings)) {
    SystemQueries& queries = s.parts().systemQueries;
    // The version is read once here and kept, while the other facts are queried by the answer
    // functions that need them.
    Machine machine{s, queries, s.parts().wow64, queries.GetOsVersionInfo()};
    answer = setting->answer(machine, *setting);
  }
  s.storeResult(1, answer);
}

}  // namespace

// Gives the name from the first matching row, using the server name only where the row has one and
// its service pack condition holds. A 6.0 server is "VISTA" without a service pack and "2008" from
// the first on; a 5.2 server is "2003" either way.
std::string windowsVersionName(const OsVersionInfo& version, bool server) {
  for (const VersionName& row : kVersionNames) {
    if (row.nt != version.nt || row.major != version.major || row.minor != version.minor) continue;
    bool serverName = server && !row.serverName.empty() &&
                      (!row.serverNeedsServicePack || version.servicePack >= 1);
    return std::string(serverName ? row.serverName : row.name);
  }
  return "UNKNOWN";
}

void addSystemQueryStatements(StatementHandlers& handlers) {
  handlers.set("Get OS or SP Level", runGetOsOrSpLevel);
  handlers.set("Get System Settings", runGetSystemSettings);
}

}  // namespace setup
