#pragma once
// The IIS routines on older IIS: each drives the automation objects of the
// IIS namespace (iis_objects.h), starting from the web service of the server
// `IisServerName` names, traps every error of those calls and answers with
// its failure value (false, -1, 0, "" or "!ERROR!"). The IIS 7 helper
// libraries run the same routines over the same store for their own exports.
//
// Uses only the standard library and the std-only helpers of
// setup/interpreter/iis_services.h and setup/variables/comma_text.h (the
// helper libraries are built from it). One thread at a time.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "setup/engines/iis/iis_objects.h"
#include "setup/interpreter/iis_services.h"

namespace setup {

/// What a failed property read gives on the older road.
inline constexpr std::string_view kIisPropertyError = "!ERROR!";

/// The AppCreate2 mode an application protection asks for (1 in-process
/// gives 0, 2 pooled gives 2, 3 out-of-process gives 1; others unchanged).
std::int32_t appCreate2Mode(std::int32_t protection);

class IisAdsiRoad {
 public:
  /// `objects` must outlive the road.
  explicit IisAdsiRoad(IisObjects& objects) : objects_(objects) {}

  /// `IisServerName`: the server whose web service is used.
  void setServerName(std::string_view name) { serverName_ = name; }
  const std::string& serverName() const { return serverName_; }

  bool CreateWebSite(const WebSiteSettings& site);
  bool CreateVirtualDirectory(const VirtualFolderSettings& folder);
  std::string ListWebSites();
  std::int32_t FindWebSiteId(std::string_view description);
  IisServices::PropertyValue GetIISProperty(std::int32_t site, bool onSite,
                                            std::string_view folderPath, std::string_view property);
  bool SetIISProperty(std::int32_t site, bool onSite, std::string_view folderPath,
                      std::string_view property, std::string_view value);
  bool DeleteWebSite(std::int32_t site);
  bool DeleteVirtualDirectory(std::int32_t site, std::string_view folderPath);
  /// `GetWebSiteStatus`: the site's state; -1 on failure.
  std::int32_t GetWebSiteStatus(std::int32_t site);
  /// 0 start, 1 stop, 2 start and pause, 3 start and continue, other values
  /// above 1 start only, negative ones nothing; false (and no call) when
  /// the state cannot be read.
  bool ControlWebSite(std::int32_t site, std::int32_t operation);
  /// Read on a temporary site made under the lowest free number and
  /// deleted again (also when the read fails); "" on failure.
  std::string GetIISAnonymousUser();
  /// The lowest site number that cannot be opened; -1 on failure.
  std::int32_t NextFreeWebSiteId();

  /// The object a property call works on: the site, or its folder.
  IisObject propertyObject(std::int32_t site, bool onSite, std::string_view folderPath);
  /// The site object with that number.
  IisObject site(std::int32_t number);

 private:
  IisObject service();

  IisObjects& objects_;
  std::string serverName_ = "localhost";
};

/// What the ASP.NET registration tool does to the IIS objects: "-s PATH"
/// (and "-sn PATH", without the folders below) maps the ASP.NET extensions
/// of the tool's version (the folder of `toolPath`) to its ISAPI library in
/// the ScriptMaps of the object at the metabase path "w3svc/...". Its exit
/// code: 0, or 1 when the object cannot be changed; other switches change
/// nothing.
std::int32_t registerAspNetScriptMaps(IisObjects& objects, std::string_view toolPath,
                                      const std::vector<std::string>& arguments);

}  // namespace setup
