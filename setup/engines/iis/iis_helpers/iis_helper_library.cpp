// The IIS 7 helper library that setup carries as its resource "DLL" (the
// twelve plain exports) or, built with KV_IIS_HELPER_EXTENDED, "DLLEX" (the
// same and GetIISPropertyEx, SetIISPropertyEx), writes into its support
// folder and loads by full path for each call. It configures the IIS of this
// machine: the stand-in store of web_server_store.h in the machine root
// (named by the programs' own rule, platform/machine/machine_root_rule.h), through the same
// routines as the older road (iis_adsi_road.h), so both roads see one configuration.
//
// What is this library's own choice:
// - CreateIISSite's flag of statement parameter 13 starts the site once it
//   is made or updated.
// - CreateIISSiteFolder keeps the framework code (1, 2 or 4) as the
//   folder's ManagedRuntimeVersion ("v1.1", "v2.0", "v4.0"); 0 sets none.
// - GetIISSiteState gives 2 (started), 4 (stopped) or 6 (paused).
// - The plain property calls read and write the folder object ("Root" for
//   an empty folder path); a read finds a value the folder inherits from its
//   site or the service. The extended calls work on the site object itself
//   when the folder path is empty.
// - A failed property read writes "!ERROR!"; every text is cut to fit the
//   buffer with its NUL.
// No exception leaves an export; a null pointer for a text is an empty text,
// for a buffer or an out-number a failure.

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "platform/machine/machine_root_rule.h"
#include "setup/engines/iis/iis_adsi_road.h"
#include "setup/engines/iis/iis_helper_exports.h"
#include "setup/engines/iis/web_server_store.h"

namespace {

using setup::iis_helper::Int;
using setup::iis_helper::Text;

/// The configuration file of the machine root; throws without a root (the
/// call then fails), never a file of the host's own root folder.
std::string storeFile() {
  platform::machine::MachineRootChoice machine = platform::machine::machineRootOfEnvironment();
  if (machine.root.empty()) throw std::runtime_error(machine.whyNot);
  return setup::webServerStoreFile(machine.root);
}

/// The configuration and the routines over it, for one call.
struct HelperRoad {
  setup::WebServerStore store{storeFile(), setup::WebServerMachine{{"localhost"}, {}}};
  setup::IisAdsiRoad road{store};
};

std::string textOf(Text text) {
  return text ? text : "";
}

/// Writes `text` into the buffer, cut to fit with its NUL.
bool writeBuffer(const std::string& text, char* buffer, Int size) {
  if (!buffer || size <= 0) return false;
  std::size_t length = std::min(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return true;
}

/// The export's result, 0 for anything that escapes.
template <typename Work>
Int exported(Work&& work) {
  try {
    return work() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

/// The runtime versions the framework codes stand for.
struct FrameworkVersion {
  Int code;
  const char* version;
};
constexpr FrameworkVersion kFrameworkVersions[] = {{1, "v1.1"}, {2, "v2.0"}, {4, "v4.0"}};

Int getProperty(Int site, Text folder, Text property, char* buffer, Int size, bool extended) {
  if (!buffer || size <= 0) return 0;
  std::string value(setup::kIisPropertyError);
  bool ok = false;
  try {
    HelperRoad helper;
    std::string path = textOf(folder);
    setup::IisObject object = helper.road.propertyObject(site, extended && path.empty(), path);
    value = setup::iisText(helper.store.get(object, textOf(property)));
    ok = true;
  } catch (...) {
  }
  writeBuffer(value, buffer, size);
  return ok ? 1 : 0;
}

Int setProperty(Int site, Text folder, Text property, Text value, bool extended) {
  return exported([&] {
    HelperRoad helper;
    std::string path = textOf(folder);
    return helper.road.SetIISProperty(site, extended && path.empty(), path, textOf(property),
                                      textOf(value));
  });
}

}  // namespace

#define KV_IIS_EXPORT extern "C" __attribute__((visibility("default")))

KV_IIS_EXPORT Int CreateIISSite(Text description, Text siteNumber, Text ip, Text hostHeader,
                                Text port, Text securePort, Int timeout, Int keepAlive, Int logging,
                                Int asp, Int executables, Int unlimited, Int startSite,
                                Int maxConnections, Int serverSize) {
  return exported([&] {
    HelperRoad helper;
    setup::WebSiteSettings site{
        textOf(description), textOf(siteNumber), textOf(ip),       textOf(hostHeader),
        textOf(port),        textOf(securePort), timeout,          keepAlive != 0,
        logging != 0,        asp != 0,           executables != 0, unlimited != 0,
        startSite != 0,      maxConnections,     serverSize};
    std::optional<std::int32_t> number = setup::iisNumber(site.siteNumber);
    if (!number) number = helper.road.NextFreeWebSiteId();
    site.siteNumber = std::to_string(*number);
    if (!helper.road.CreateWebSite(site)) return false;
    return !site.helperFlag || helper.road.ControlWebSite(*number, 0);
  });
}

KV_IIS_EXPORT Int GetIISSiteList(char* buffer, Int size) {
  return exported([&] { return writeBuffer(HelperRoad().road.ListWebSites(), buffer, size); });
}

KV_IIS_EXPORT Int GetIISProperty(Int site, Text folder, Text property, char* buffer, Int size) {
  return getProperty(site, folder, property, buffer, size, false);
}

KV_IIS_EXPORT Int SetIISProperty(Int site, Text folder, Text property, Text value) {
  return setProperty(site, folder, property, value, false);
}

KV_IIS_EXPORT Int CreateIISSiteFolder(Text folderPath, Int site, Text physicalPath,
                                      Int sourceAccess, Int read, Int write, Int browsing,
                                      Int logVisits, Int indexed, Int protection, Int execute,
                                      Int defaultDocument, Text documents, Text footer,
                                      Int anonymous, Int ntlm, Int basic, Text mimeMap, Text pool,
                                      Int framework) {
  return exported([&] {
    HelperRoad helper;
    setup::VirtualFolderSettings folder{textOf(folderPath), site,           textOf(physicalPath),
                                        sourceAccess != 0,  read != 0,      write != 0,
                                        browsing != 0,      logVisits != 0, indexed != 0,
                                        protection,         execute,        defaultDocument != 0,
                                        textOf(documents),  textOf(footer), anonymous != 0,
                                        ntlm != 0,          basic != 0,     textOf(mimeMap),
                                        textOf(pool),       framework};
    if (!helper.road.CreateVirtualDirectory(folder)) return false;
    for (const FrameworkVersion& row : kFrameworkVersions) {
      if (row.code != framework) continue;
      setup::IisObject object = helper.road.propertyObject(site, false, folder.folderPath);
      helper.store.put(object, "ManagedRuntimeVersion", {row.version});
      helper.store.setInfo(object);
    }
    return true;
  });
}

KV_IIS_EXPORT Int DeleteIISSiteFolder(Int site, Text folderPath) {
  return exported(
      [&] { return HelperRoad().road.DeleteVirtualDirectory(site, textOf(folderPath)); });
}

KV_IIS_EXPORT Int DeleteIISSite(Int site) {
  return exported([&] { return HelperRoad().road.DeleteWebSite(site); });
}

KV_IIS_EXPORT Int GetIISSiteState(Int site, Int* state) {
  return exported([&] {
    if (!state) return false;
    *state = HelperRoad().road.GetWebSiteStatus(site);
    return *state != -1;
  });
}

KV_IIS_EXPORT Int ControlIISSite(Int site, Int operation) {
  return exported([&] { return HelperRoad().road.ControlWebSite(site, operation); });
}

KV_IIS_EXPORT Int GetIISSiteIndex(Text description, Int* site) {
  return exported([&] {
    if (!site) return false;
    *site = HelperRoad().road.FindWebSiteId(textOf(description));
    return *site != 0;
  });
}

KV_IIS_EXPORT Int GetIISAnonUser(char* buffer, Int size) {
  return exported([&] {
    std::string user = HelperRoad().road.GetIISAnonymousUser();
    return writeBuffer(user, buffer, size) && !user.empty();
  });
}

KV_IIS_EXPORT Int GetIISUniqueAccountID(Int* site) {
  return exported([&] {
    if (!site) return false;
    *site = HelperRoad().road.NextFreeWebSiteId();
    return *site != -1;
  });
}

#ifdef KV_IIS_HELPER_EXTENDED
KV_IIS_EXPORT Int GetIISPropertyEx(Int site, Text folder, Text property, char* buffer, Int size) {
  return getProperty(site, folder, property, buffer, size, true);
}

KV_IIS_EXPORT Int SetIISPropertyEx(Int site, Text folder, Text property, Text value) {
  return setProperty(site, folder, property, value, true);
}
#endif

namespace exports = setup::iis_helper;
static_assert(std::is_same_v<decltype(&CreateIISSite), exports::CreateIISSite>);
static_assert(std::is_same_v<decltype(&GetIISSiteList), exports::TextInBuffer>);
static_assert(std::is_same_v<decltype(&GetIISProperty), exports::GetIISProperty>);
static_assert(std::is_same_v<decltype(&SetIISProperty), exports::SetIISProperty>);
static_assert(std::is_same_v<decltype(&CreateIISSiteFolder), exports::CreateIISSiteFolder>);
static_assert(std::is_same_v<decltype(&DeleteIISSiteFolder), exports::DeleteIISSiteFolder>);
static_assert(std::is_same_v<decltype(&DeleteIISSite), exports::DeleteIISSite>);
static_assert(std::is_same_v<decltype(&GetIISSiteState), exports::GetIISSiteState>);
static_assert(std::is_same_v<decltype(&ControlIISSite), exports::ControlIISSite>);
static_assert(std::is_same_v<decltype(&GetIISSiteIndex), exports::GetIISSiteIndex>);
static_assert(std::is_same_v<decltype(&GetIISAnonUser), exports::TextInBuffer>);
static_assert(std::is_same_v<decltype(&GetIISUniqueAccountID), exports::GetIISUniqueAccountID>);
