#pragma once
// The IIS routines behind the IIS statements. Every call first chooses its
// road afresh (`UseIis7Helper`): IIS 7 and later, as the machine's registry
// says, are configured through the helper libraries (written into the
// support folder on the first such call), older IIS through its automation
// objects (the older road). Both roads act on the same configuration, the
// stand-in store of web_server_store.h. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "setup/engines/iis/iis_adsi_road.h"
#include "setup/engines/iis/web_server_store.h"
#include "setup/interpreter/iis_services.h"

namespace platform::machine {
struct OsFacts;
}
namespace platform::registry {
class Registry;
}

namespace setup {

class IisHelperLibraries;
class IisObjects;
class ScriptVariables;

/// The IIS version from HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\INetStp"
/// (the program's own view): MajorVersion * 10 + MinorVersion, both double
/// words; nothing when the key cannot be opened or a value read.
std::optional<std::int32_t> iisVersion(platform::registry::Registry& registry);
/// Whether IIS is installed: the key opens.
bool iisInstalled(platform::registry::Registry& registry);

/// The machine the IIS configuration stands for: reached as "localhost",
/// "127.0.0.1" or its computer name; IIS installed while the registry says
/// so (read at each call). The registry must outlive the result.
WebServerMachine localWebServer(const platform::machine::OsFacts& facts,
                                platform::registry::Registry& registry);

class IisSites : public IisServices {
 public:
  /// Everything must outlive the routines. `objects` is the configuration
  /// the older road drives; `helpers` the libraries of IIS 7 and later.
  IisSites(platform::registry::Registry& registry, ScriptVariables& variables, IisObjects& objects,
           IisHelperLibraries& helpers)
      : registry_(registry), variables_(variables), helpers_(helpers), adsi_(objects) {}

  void setIisHostName(std::string_view host) override { adsi_.setServerName(host); }
  /// True above version 6.9; the libraries are then written into the
  /// folder SUPPORTDIR names unless they were in this run (a failure to
  /// write them raises platform::winpath::FileError).
  bool UseIis7Helper() override;
  bool CreateWebSite(const WebSiteSettings& site) override;
  bool CreateVirtualDirectory(const VirtualFolderSettings& folder) override;
  std::string ListWebSites() override;
  std::int32_t FindWebSiteId(std::string_view description) override;
  PropertyValue GetIISProperty(std::int32_t site, bool onSite, std::string_view folderPath,
                               std::string_view property, bool extended) override;
  bool SetIISProperty(std::int32_t site, bool onSite, std::string_view folderPath,
                      std::string_view property, std::string_view value, bool extended) override;
  bool DeleteWebSite(std::int32_t site) override;
  bool DeleteVirtualDirectory(std::int32_t site, std::string_view folderPath) override;
  bool ControlWebSite(std::int32_t site, std::int32_t operation) override;
  std::string GetIISAnonymousUser() override;

  /// `GetWebSiteStatus`: the site's state; -1 on failure.
  std::int32_t GetWebSiteStatus(std::int32_t site);
  /// `NextFreeWebSiteId`: the lowest free site number; -1 on failure.
  std::int32_t NextFreeWebSiteId();

 private:
  platform::registry::Registry& registry_;
  ScriptVariables& variables_;
  IisHelperLibraries& helpers_;
  IisAdsiRoad adsi_;
};

}  // namespace setup
