/*
 * Turns the parameters of the two creating statements into settings structures and passes these to
 * the IIS services. All numbers are parsed while the structure is filled, inside `runGuarded`, so
 * a bad one ends the statement before anything is created. A virtual folder may need a second
 * step: once it is created, `registerAspNet` runs the framework's tool for it, unless the IIS 7
 * helper has taken the version already. `setIisHost` is shared with the other IIS statements.
 */
#include "setup/statements/iis_site_statements.h"

#include <vector>

#include "setup/interpreter/iis_services.h"
#include "setup/interpreter/program_starter.h"
#include "setup/interpreter/statement_table.h"
#include "setup/statements/statement_support.h"
#include "setup/system/shell_folders.h"
#include "setup/system/wow64.h"

namespace setup {
namespace {

/// The ASP.NET versions parameter 10 names: the framework's folder and the
/// code the IIS routines take.
struct AspNetVersion {
  std::string_view text;
  std::string_view folder;
  // Not always the number in `text`: "3" stands for framework 4 and has code 4.
  std::int32_t code;
};
constexpr AspNetVersion kAspNetVersions[] = {
    {"1", "v1.1.4322", 1}, {"2", "v2.0.50727", 2}, {"3", "v4.0.30319", 4}};

// Gives null for text outside the table, such as "0" or nothing; the folder is then created with
// framework code 0 and not registered.
const AspNetVersion* aspNetVersion(std::string_view text) {
  for (const AspNetVersion& v : kAspNetVersions) {
    if (v.text == text) return &v;
  }
  return nullptr;
}

void createIisSite(Statement& s) {
  setIisHost(s);
  runGuarded([&] {
    WebSiteSettings site;
    site.description = localizedPath(s, 1, 1);
    // Kept as text, unlike the numbers below: "next" is passed on to `CreateWebSite`, where a
    // time-out of "2 min" would end the statement.
    site.siteNumber = s.path(2);
    site.ip = s.path(3);
    site.hostHeader = s.path(4);
    site.port = s.path(5);
    site.securePort = s.path(6);
    site.connectionTimeout = wholeNumber(s.path(7));
    site.keepAlive = pathFlag(s, 8);
    site.logging = pathFlag(s, 9);
    site.aspExtension = pathFlag(s, 10);
    site.exeExtension = pathFlag(s, 11);
    site.unlimitedConnections = pathFlag(s, 12);
    site.helperFlag = pathFlag(s, 13);
    site.maxConnections = wholeNumber(s.path(14));
    site.serverSize = wholeNumber(s.path(15));
    s.parts().iis.CreateWebSite(site);
  });
}

/// Registers ASP.NET `version` for the folder with the framework's own
/// tool, as older IIS needs.
void registerAspNet(Statement& s, const AspNetVersion& version,
                    const VirtualFolderSettings& folder) {
  Wow64& wow64 = s.parts().wow64;
  // The 64-bit tool is taken only when Windows is 64-bit and the script has left the 32-bit
  // platform.
  bool framework64 = wow64.IsWow64() && wow64.platform() != kPlatformWin32;
  std::string toolFolder = std::string(kWindowsFolder) + "\\Microsoft.NET\\" +
                           (framework64 ? "Framework64\\" : "Framework\\") +
                           std::string(version.folder);
  // Site 1 and folder "shop" give "w3svc/1/Root/shop"; an empty folder path gives "w3svc/1/Root".
  std::string metabasePath =
      "w3svc/" + std::to_string(folder.siteNumber) + "/" + iisFolderObject(folder.folderPath);
  s.parts().programs.ShellExecuteAndWait({toolFolder + "\\aspnet_regiis.exe", "-s", metabasePath},
                                         toolFolder, false, true);
}

void createVirtualFolder(Statement& s) {
  setIisHost(s);
  // Split after expansion, so one variable may hold both parts, as in "2|ShopPool".
  auto [mode, pool] = splitAtFirstBar(s.path(9));
  auto [execute, versionText] = splitAtFirstBar(s.path(10));
  const AspNetVersion* version = aspNetVersion(versionText);
  // Lasts until the handler returns, so it covers the start of the registration tool as well.
  ScopedScriptPlatform redirectionOff(s.parts().wow64, false);
  runGuarded([&] {
    IisServices& iis = s.parts().iis;
    VirtualFolderSettings folder;
    folder.folderPath = localizedPath(s, 1, 1);
    folder.defaultDocuments = localizedPath(s, 12, 2);
    folder.footer = localizedPath(s, 13, 3);
    folder.siteNumber = wholeNumber(s.path(18));
    folder.physicalPath = s.path(2);
    folder.sourceAccess = pathFlag(s, 3);
    folder.read = pathFlag(s, 4);
    folder.write = pathFlag(s, 5);
    folder.directoryBrowsing = pathFlag(s, 6);
    folder.logVisits = pathFlag(s, 7);
    folder.indexed = pathFlag(s, 8);
    folder.applicationMode = wholeNumber(mode);
    folder.applicationPool = pool;
    folder.executeLevel = wholeNumber(execute);
    folder.defaultDocumentEnabled = pathFlag(s, 11);
    folder.anonymous = pathFlag(s, 14);
    folder.ntlm = pathFlag(s, 15);
    folder.basic = pathFlag(s, 16);
    folder.mimeMap = s.path(17);
    folder.frameworkCode = version ? version->code : 0;
    // The order matters: the folder is created with or without a version, and only then is a
    // missing version a reason to stop.
    if (!iis.CreateVirtualDirectory(folder) || !version) return;
    // The IIS 7 helper libraries take the version with the folder.
    if (!iis.UseIis7Helper()) registerAspNet(s, *version, folder);
  });
}

}  // namespace

void setIisHost(Statement& statement) {
  // Read anew for each statement, so a script can change IISHOST between two of them.
  statement.parts().iis.setIisHostName(statement.variables().GetVariable("IISHOST"));
}

void addIisSiteStatements(StatementHandlers& handlers) {
  handlers.set("Create IIS Site", createIisSite);
  handlers.set("Create Virtual Folder", createVirtualFolder);
}

}  // namespace setup
