/*
 * Creates, changes, reads, controls and deletes IIS web sites and virtual folders through
 * IisObjects, and maps the ASP.NET extensions to their library. A method starts at the web service
 * object and opens the site by number and then the folder below it, anew at each call. Properties
 * are put on an object first and written by setInfo, so the order of the two matters. Failures
 * arrive as exceptions and leave the public methods as false, 0, -1 or a text; what was written
 * before a failure is not taken back.
 */
#include "setup/engines/iis/iis_adsi_road.h"

#include <limits>

#include "setup/variables/comma_text.h"

namespace setup {
namespace {

/// The properties the routines write.
constexpr std::string_view kServerComment = "ServerComment";
constexpr std::string_view kMimeMap = "MimeMap";
constexpr std::string_view kScriptMaps = "ScriptMaps";

/// The protections that AppCreate2 numbers otherwise.
struct ProtectionMode {
  std::int32_t protection;
  std::int32_t mode;
};
constexpr ProtectionMode kProtectionModes[] = {{1, 0}, {2, 2}, {3, 1}};

/// The extensions the ASP.NET registration maps to its library.
constexpr std::string_view kAspNetExtensions[] = {".asax", ".ascx", ".ashx",
                                                  ".asmx", ".aspx", ".axd"};

/// `work`'s result, or `failure` when any call in it fails.
template <typename T, typename Work>
T iisTrapped(T failure, Work&& work) {
  // Catches what derives from std::exception and ends the work at the first call that throws.
  // Steps already written stay, so a failure answer does not mean that nothing changed.
  try {
    return work();
  } catch (const std::exception&) {
    return failure;
  }
}

/// The object, or a new one when it cannot be opened.
IisObject openOrCreateIis(IisObjects& objects, const IisObject& parent, std::string_view className,
                          std::string_view name) {
  // Any failure to open leads to the creation, not just a missing object. If that fails too, the
  // exception reaches the caller. A new object still needs the caller's setInfo.
  try {
    return objects.getObject(parent, className, name);
  } catch (const std::exception&) {
    return objects.create(parent, className, name);
  }
}

void putText(IisObjects& objects, IisObject& object, std::string_view property,
             std::string_view value) {
  objects.put(object, property, {std::string(value)});
}

void putFlag(IisObjects& objects, IisObject& object, std::string_view property, bool value) {
  putText(objects, object, property, iisBool(value));
}

void putNumber(IisObjects& objects, IisObject& object, std::string_view property,
               std::int32_t value) {
  putText(objects, object, property, std::to_string(value));
}

/// Adds `item` to a list property of the service unless it is there (the
/// service's EnableWebServiceExtension and EnableExtensionFile), ignoring
/// any error, as the routine does.
void enableServiceItem(IisObjects& objects, IisObject& service, std::string_view property,
                       std::string_view item) {
  try {
    // Reads the whole list, adds one entry and puts the list back, so the entries of others are
    // kept. The caller has to call setInfo on the service. An error here does not stop the
    // creation of the site.
    IisValue items = objects.get(service, property);
    for (const std::string& present : items) {
      if (sameIisName(present, item)) return;
    }
    items.emplace_back(item);
    objects.put(service, property, std::move(items));
  } catch (const std::exception&) {
  }
}

/// Maps the ASP.NET extensions of the library `isapi` in the object's
/// script maps, replacing what mapped them before.
void mapAspNetScripts(IisObjects& objects, IisObject object, const std::string& isapi, bool below) {
  // Taking out the old entries before adding the new ones keeps a repeated run from doubling them.
  // Entries for other extensions stay, in their order, ahead of the new ones.
  IisValue maps = objects.get(object, kScriptMaps);
  std::erase_if(maps, [](const std::string& map) {
    // The extension is the text before the first comma; an entry without a comma is compared
    // whole.
    std::string_view extension = std::string_view(map).substr(0, map.find(','));
    for (std::string_view ours : kAspNetExtensions) {
      if (sameIisName(extension, ours)) return true;
    }
    return false;
  });
  for (std::string_view extension : kAspNetExtensions)
    maps.push_back(std::string(extension) + "," + isapi + ",1,GET,HEAD,POST,DEBUG");
  objects.put(object, kScriptMaps, std::move(maps));
  // This object is written before its children are visited, so an error further down leaves the
  // maps above it changed.
  objects.setInfo(object);
  if (!below) return;
  for (const IisObject& child : objects.children(object))
    mapAspNetScripts(objects, child, isapi, true);
}

}  // namespace

// 1 gives 0, 3 gives 1, and a value without a row, such as 4, comes back unchanged.
std::int32_t appCreate2Mode(std::int32_t protection) {
  for (const ProtectionMode& row : kProtectionModes) {
    if (row.protection == protection) return row.mode;
  }
  return protection;
}

IisObject IisAdsiRoad::service() {
  return objects_.webService(serverName_);
}

IisObject IisAdsiRoad::site(std::int32_t number) {
  return objects_.getObject(service(), kIisWebServer, std::to_string(number));
}

// The site is opened in both cases, since the folder is looked up below it. Errors are left to the
// callers, which trap them.
IisObject IisAdsiRoad::propertyObject(std::int32_t number, bool onSite,
                                      std::string_view folderPath) {
  IisObject found = site(number);
  if (onSite) return found;
  return objects_.getObject(found, kIisWebVirtualDir, iisFolderObject(folderPath));
}

bool IisAdsiRoad::CreateWebSite(const WebSiteSettings& s) {
  return iisTrapped(false, [&] {
    // The number of an existing site reopens that site and overwrites its settings; a text that
    // gives no number takes the next free one.
    std::optional<std::int32_t> number = iisNumber(s.siteNumber);
    if (!number) number = NextFreeWebSiteId();
    IisObject web = service();
    IisObject site = openOrCreateIis(objects_, web, kIisWebServer, std::to_string(*number));
    putText(objects_, site, kServerComment, s.description);
    // Without a value the property is not put, so a reopened site keeps the bindings it has.
    if (auto bindings = s.serverBindings()) putText(objects_, site, "ServerBindings", *bindings);
    if (auto bindings = s.secureBindings()) putText(objects_, site, "SecureBindings", *bindings);
    putNumber(objects_, site, "ConnectionTimeout", s.connectionTimeout);
    putFlag(objects_, site, "AllowKeepAlive", s.keepAlive);
    putNumber(objects_, site, "LogType", s.logging ? 1 : 0);
    if (s.logging) putFlag(objects_, site, "DontLog", false);
    if (s.aspExtension) enableServiceItem(objects_, web, "EnabledWebServiceExtensions", "ASP");
    if (s.exeExtension) enableServiceItem(objects_, web, "EnabledExtensionFiles", "*.exe");
    // The service is an object of its own and needs its own setInfo. This call lies outside the
    // trap in enableServiceItem: if it fails, the method answers false before the site's settings
    // are written.
    if (s.aspExtension || s.exeExtension) objects_.setInfo(web);
    putNumber(objects_, site, "MaxConnections", s.unlimitedConnections ? -1 : s.maxConnections);
    putNumber(objects_, site, "ServerSize", s.serverSize);
    objects_.setInfo(site);
    return true;
  });
}

bool IisAdsiRoad::CreateVirtualDirectory(const VirtualFolderSettings& f) {
  return iisTrapped(false, [&] {
    IisObject web = service();
    // The site must exist already; only the folder is created when missing.
    IisObject site = objects_.getObject(web, kIisWebServer, std::to_string(f.siteNumber));
    IisObject folder =
        openOrCreateIis(objects_, site, kIisWebVirtualDir, iisFolderObject(f.folderPath));
    putText(objects_, folder, "Path", f.physicalPath);
    putFlag(objects_, folder, "AccessSource", f.sourceAccess);
    putFlag(objects_, folder, "AccessRead", f.read);
    putFlag(objects_, folder, "AccessWrite", f.write);
    putFlag(objects_, folder, "EnableDirBrowsing", f.directoryBrowsing);
    putFlag(objects_, folder, "DontLog", !f.logVisits);
    putFlag(objects_, folder, "ContentIndexed", f.indexed);
    // A copy, because it is cleared when the pool cannot be had, and the requested name is still
    // needed further down.
    std::string pool = f.applicationPool;
    if (!pool.empty()) {
      // A pool that can be neither opened nor made is left out.
      try {
        IisObject pools = objects_.getObject(web, kIisApplicationPools, "AppPools");
        // The inner try handles a pool that cannot be opened by creating it. The outer one handles
        // a missing "AppPools" container, as on IIS before version 6, or a failed creation; the
        // folder is then set up without AppPoolId.
        try {
          objects_.getObject(pools, kIisApplicationPool, pool);
        } catch (const std::exception&) {
          IisObject made = objects_.create(pools, kIisApplicationPool, pool);
          objects_.setInfo(made);
        }
      } catch (const std::exception&) {
        pool.clear();
      }
      if (!pool.empty()) putText(objects_, folder, "AppPoolId", pool);
    }
    // Mode 0 puts none of the three application properties, so a folder that already exists keeps
    // those it has.
    if (f.applicationMode != 0) {
      // AppCreate2: the folder becomes an application root.
      putNumber(objects_, folder, "AppIsolated", appCreate2Mode(f.applicationMode));
      putText(objects_, folder, "AppRoot", folder.path);
      // Takes the requested name and not `pool`, so it is set even when the pool was left out.
      putText(objects_, folder, "AppFriendlyName", f.applicationPool);
    }
    // Level 0 allows neither, level 1 scripts only, level 2 and above scripts and programs.
    putFlag(objects_, folder, "AccessScript", f.executeLevel > 0);
    putFlag(objects_, folder, "AccessExecute", f.executeLevel > 1);
    putFlag(objects_, folder, "EnableDefaultDoc", f.defaultDocumentEnabled);
    putText(objects_, folder, "DefaultDoc", f.defaultDocuments);
    // An empty footer switches the footer off but leaves the DefaultDocFooter text as it was.
    putFlag(objects_, folder, "EnableDocFooter", !f.footer.empty());
    if (!f.footer.empty()) putText(objects_, folder, "DefaultDocFooter", f.footer);
    putFlag(objects_, folder, "AuthAnonymous", f.anonymous);
    putFlag(objects_, folder, "AuthNTLM", f.ntlm);
    putFlag(objects_, folder, "AuthBasic", f.basic);
    // The folder has to be written before the mappings, so one that fails makes the answer false
    // but leaves the folder with its settings.
    objects_.setInfo(folder);
    // Each mapping is added and written on its own: one that fails keeps
    // those before it.
    for (const std::string& item : fromCommaText(f.mimeMap)) {
      IisValue map = objects_.get(folder, kMimeMap);
      std::size_t equals = item.find('=');
      std::string type = equals == std::string::npos ? std::string() : item.substr(equals + 1);
      // ".abc=text/plain" becomes ".abc,text/plain"; an item without "=" becomes ".abc," with an
      // empty type. Only the first "=" splits.
      map.push_back(item.substr(0, equals) + "," + type);
      objects_.put(folder, kMimeMap, std::move(map));
      objects_.setInfo(folder);
    }
    return true;
  });
}

std::string IisAdsiRoad::ListWebSites() {
  std::string list;
  // The descriptions gathered before an error are kept.
  try {
    // A flag and not a test for an empty list, because a description may be empty: "" and "B" must
    // give "$NEWLINE$B". The description is read before the separator is added, so an error leaves
    // no separator at the end.
    bool first = true;
    for (const IisObject& child : objects_.children(service())) {
      if (!sameIisName(child.className, kIisWebServer)) continue;
      std::string description = iisText(objects_.get(child, kServerComment));
      if (!first) list += "$NEWLINE$";
      list += description;
      first = false;
    }
  } catch (const std::exception&) {
  }
  return list;
}

std::int32_t IisAdsiRoad::FindWebSiteId(std::string_view description) {
  return iisTrapped(0, [&] {
    for (const IisObject& child : objects_.children(service())) {
      if (!sameIisName(child.className, kIisWebServer)) continue;
      if (iisText(objects_.get(child, kServerComment)) != description) continue;
      if (std::optional<std::int32_t> number = iisNumber(child.name())) return *number;
      // Ends the search with 0, the same answer as for no match, even if a later site has the same
      // description. Otherwise the first site whose description matches exactly wins.
      throw IisObjectError(child.path + " has no number");
    }
    return 0;
  });
}

IisServices::PropertyValue IisAdsiRoad::GetIISProperty(std::int32_t site, bool onSite,
                                                       std::string_view folderPath,
                                                       std::string_view property) {
  return iisTrapped(IisServices::PropertyValue{false, std::string(kIisPropertyError)}, [&] {
    return IisServices::PropertyValue{
        true, iisText(objects_.get(propertyObject(site, onSite, folderPath), property))};
  });
}

bool IisAdsiRoad::SetIISProperty(std::int32_t site, bool onSite, std::string_view folderPath,
                                 std::string_view property, std::string_view value) {
  return iisTrapped(false, [&] {
    IisObject object = propertyObject(site, onSite, folderPath);
    putText(objects_, object, property, value);
    objects_.setInfo(object);
    return true;
  });
}

bool IisAdsiRoad::DeleteWebSite(std::int32_t site) {
  return iisTrapped(false, [&] {
    objects_.deleteObject(service(), kIisWebServer, std::to_string(site));
    return true;
  });
}

bool IisAdsiRoad::DeleteVirtualDirectory(std::int32_t number, std::string_view folderPath) {
  return iisTrapped(false, [&] {
    objects_.deleteObject(site(number), kIisWebVirtualDir, iisFolderObject(folderPath));
    return true;
  });
}

std::int32_t IisAdsiRoad::GetWebSiteStatus(std::int32_t number) {
  return iisTrapped(-1, [&] { return objects_.status(site(number)); });
}

bool IisAdsiRoad::ControlWebSite(std::int32_t number, std::int32_t operation) {
  // The status read serves as a probe: a site that cannot be reached gets no control call.
  if (GetWebSiteStatus(number) == -1) return false;
  // 0 starts and 1 stops; 2 sends Start and then Pause, 3 Start and then Continue. If the second
  // call of a pair fails, the answer is false although the site may have been started.
  return iisTrapped(false, [&] {
    IisObject found = site(number);
    if (operation == 0) objects_.control(found, SiteControl::Start);
    if (operation == 1) objects_.control(found, SiteControl::Stop);
    // Pause and Continue need a running site.
    if (operation > 1) objects_.control(found, SiteControl::Start);
    if (operation == 2) objects_.control(found, SiteControl::Pause);
    if (operation == 3) objects_.control(found, SiteControl::Continue);
    return true;
  });
}

std::string IisAdsiRoad::GetIISAnonymousUser() {
  std::int32_t number = NextFreeWebSiteId();
  if (number == -1) return {};
  return iisTrapped(std::string(), [&] {
    IisObject web = service();
    IisObject temporary = objects_.create(web, kIisWebServer, std::to_string(number));
    // The temporary site has to be written before its inherited account is read.
    objects_.setInfo(temporary);
    // The account is the one a new site inherits; the site goes again
    // whether or not it could be read.
    std::optional<std::string> user;
    // Has its own try so that a failed read still reaches the deletion below. If the deletion
    // fails, the answer is empty even though the account was read.
    try {
      user = iisText(objects_.get(temporary, "AnonymousUserName"));
    } catch (const std::exception&) {
    }
    objects_.deleteObject(web, kIisWebServer, std::to_string(number));
    return user.value_or(std::string());
  });
}

// Tries 1, 2, 3 and so on, and answers the first number that cannot be opened: with sites 1 and 2
// present, 3. The number is not reserved, so it holds only until another site takes it. -1 means
// that the service could not be opened or no number was left.
std::int32_t IisAdsiRoad::NextFreeWebSiteId() {
  return iisTrapped(-1, [&] {
    IisObject web = service();
    for (std::int32_t number = 1;; ++number) {
      try {
        objects_.getObject(web, kIisWebServer, std::to_string(number));
      } catch (const std::exception&) {
        return number;
      }
      // Tested before the increment, which would overflow at the largest number.
      if (number == std::numeric_limits<std::int32_t>::max()) return -1;
    }
  });
}

std::int32_t registerAspNetScriptMaps(IisObjects& objects, std::string_view toolPath,
                                      const std::vector<std::string>& arguments) {
  // The first "-s" or "-sn" with a value after it decides and the rest is ignored; "-s" also
  // covers the objects below. An option in last place has no path and is passed over. Without
  // either option nothing is changed and the answer is 0.
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    bool below = sameIisName(arguments[i], "-s");
    if (!below && !sameIisName(arguments[i], "-sn")) continue;
    std::string_view path = arguments[i + 1];
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (path.size() >= 3 && sameIisName(path.substr(0, 3), "LM/")) path.remove_prefix(3);
    // "/LM/W3SVC/1/ROOT" has been cut to "W3SVC/1/ROOT" by now, which leaves "1/ROOT" as the rest.
    // A plain "W3SVC" leaves an empty rest, meaning the service itself; the std::min calls keep
    // substr within the text in that case.
    std::size_t slash = std::min(path.find('/'), path.size());
    if (!sameIisName(path.substr(0, slash), "w3svc")) return 1;
    std::string_view rest = path.substr(std::min(slash + 1, path.size()));
    // The library is taken from the tool's own folder, including the separator. A tool path
    // without one gives npos + 1, which is 0, and so the bare file name.
    std::string isapi(toolPath.substr(0, toolPath.find_last_of("\\/") + 1));
    isapi += "aspnet_isapi.dll";
    return iisTrapped(1, [&] {
      IisObject web = objects.webService("localhost");
      mapAspNetScripts(objects, rest.empty() ? web : objects.getObject(web, "", rest), isapi,
                       below);
      return 0;
    });
  }
  return 0;
}

}  // namespace setup
