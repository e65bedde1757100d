#pragma once
// The statements that create or update web publishing on IIS at once when
// they are reached (no undo entry): "Create IIS Site" and "Create Virtual
// Folder". Both report nothing: an error (a number that is none, no IIS)
// ends the statement silently and the script goes on.

#include <cstdint>
#include <string>

namespace setup {

class Statement;
class StatementHandlers;

/// "Create IIS Site": `CreateWebSite` with parameters 1 to 15 (the
/// description translated; all expanded and normalised; 7, 14 and 15
/// numbers, 8 to 13 flags), its result not looked at.
/// "Create Virtual Folder": `CreateVirtualDirectory` with parameters 1 to
/// 18 (1, 12, 13 translated; 9 and 10 split at their first "|" into a
/// number and a text: application mode and pool, execute level and ASP.NET
/// version), redirection off meanwhile. When it succeeds with a version
/// and the IIS 7 helper libraries are not in use, the version's
/// aspnet_regiis.exe registers ASP.NET for the folder ("-s" and the
/// metabase path "w3svc/<site>/<folder object>"), started hidden in its own
/// folder and waited for.
void addIisSiteStatements(StatementHandlers& handlers);

/// The IIS statements' first step: `IisHostName` from `IISHOST` ("" when
/// undefined).
void setIisHost(Statement& statement);

}  // namespace setup
