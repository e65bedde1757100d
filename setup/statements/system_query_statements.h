#pragma once
// The statements that ask about the machine setup runs on: "Get OS or SP
// Level" names the Windows version or gives its service pack, and "Get
// System Settings" answers one of 91 numbered questions (memory, screen,
// colours, Windows family and version, service pack, language, owner,
// browser and IIS versions, user, groups, elevation, 64-bit, editions,
// virtual machines, processor). Both run in the script's registry view
// with file-system redirection off for a 64-bit script (both back at their
// end, also after a failure), define their result variable p1 first and
// store the answer (result convention). Booleans are "TRUE" and "FALSE".

#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

class StatementHandlers;
struct OsVersionInfo;

/// Where IIS keeps its version and its web root (HKEY_LOCAL_MACHINE).
inline constexpr std::string_view kInetStpKey = "SOFTWARE\\Microsoft\\InetStp";

/// The name "Get OS or SP Level" gives a version: "NT4", "2000", "XP",
/// "2003", "VISTA" (on a server with a service pack "2008"), "SEVEN"
/// ("2008R2"), "METRO" ("SERVER8"), and on the 9x family "95", "98",
/// "98SE", "ME"; "UNKNOWN" for any other (6.3 and 10.0 among them).
std::string windowsVersionName(const OsVersionInfo& version, bool server);

/// "Get OS or SP Level": with p2 true (as written) windowsVersionName,
/// else the service pack number. "Get System Settings": the answer to the
/// question numbered p2 (as written; a text that is no number fails the
/// statement once the variable is defined), "" for a number outside 0 to 90.
void addSystemQueryStatements(StatementHandlers& handlers);

}  // namespace setup
