#pragma once
// What the IIS statements ask of the IIS routines: web sites and the
// virtual folders inside them, on the IIS of this machine (through the IIS
// 7 helper libraries) or of the machine `IisHostName` names (older IIS).
// The routines answer failure through their results (false, 0, "") and
// raise only when the helper libraries cannot be written. Site numbers are
// the sites' identifiers (1 is the first site); folder paths use "/"
// between levels. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace setup {

/// The IIS form of a site binding: IP address, port and host header joined
/// by ":"; none when the port is empty.
std::optional<std::string> iisBinding(std::string_view ip, std::string_view port,
                                      std::string_view hostHeader);
/// The object of a virtual folder below its site: "Root", or "Root/" and
/// the folder path.
std::string iisFolderObject(std::string_view folderPath);

/// What `CreateWebSite` is given, in its order.
struct WebSiteSettings {
  std::string description;
  /// A text that is not a number asks for the first free site number.
  std::string siteNumber;
  std::string ip;
  std::string hostHeader;
  std::string port;
  std::string securePort;
  std::int32_t connectionTimeout = 0;
  bool keepAlive = false;
  bool logging = false;
  bool aspExtension = false;
  bool exeExtension = false;
  bool unlimitedConnections = false;
  /// Passed to the IIS 7 helper library only.
  bool helperFlag = false;
  std::int32_t maxConnections = 0;
  std::int32_t serverSize = 0;

  /// ServerBindings and SecureBindings (iisBinding).
  std::optional<std::string> serverBindings() const { return iisBinding(ip, port, hostHeader); }
  std::optional<std::string> secureBindings() const {
    return iisBinding(ip, securePort, hostHeader);
  }
};

/// What `CreateVirtualDirectory` is given, in its order.
struct VirtualFolderSettings {
  std::string folderPath;  // "" = the site's root
  std::int32_t siteNumber = 0;
  std::string physicalPath;
  bool sourceAccess = false;
  bool read = false;
  bool write = false;
  bool directoryBrowsing = false;
  bool logVisits = false;
  bool indexed = false;
  /// 0 no application, 1 in-process, 2 pooled, 3 out-of-process.
  std::int32_t applicationMode = 0;
  /// 0 none, 1 scripts, 2 scripts and executables.
  std::int32_t executeLevel = 0;
  bool defaultDocumentEnabled = false;
  std::string defaultDocuments;
  std::string footer;  // "" = no footer
  bool anonymous = false;
  bool ntlm = false;
  bool basic = false;
  /// Comma text of "extension=type" items.
  std::string mimeMap;
  std::string applicationPool;  // "" = none
  /// The ASP.NET version: 0 none, 1 (1.1), 2 (2.0) or 4 (4.0).
  std::int32_t frameworkCode = 0;
};

class IisServices {
 public:
  virtual ~IisServices() = default;

  /// `IisHostName`: the machine whose IIS objects older IIS uses.
  virtual void setIisHostName(std::string_view host) = 0;
  /// `UseIis7Helper`: the IIS 7 helper libraries are in use (then they are
  /// written into the support folder; throws when they cannot be).
  virtual bool UseIis7Helper() = 0;
  /// `CreateWebSite`: creates the site, or updates the one with that number.
  virtual bool CreateWebSite(const WebSiteSettings& site) = 0;
  /// `CreateVirtualDirectory`: creates the folder, or updates it.
  virtual bool CreateVirtualDirectory(const VirtualFolderSettings& folder) = 0;
  /// `ListWebSites`: the sites' descriptions joined by "$NEWLINE$".
  virtual std::string ListWebSites() = 0;
  /// `FindWebSiteId`: the number of the first site with that description;
  /// 0 when none.
  virtual std::int32_t FindWebSiteId(std::string_view description) = 0;
  /// `GetIISProperty`: a property of the site itself (`onSite`) or of a
  /// folder; `extended` asks for the helper's extended call. False and
  /// "!ERROR!" (older IIS) or the helper's text on failure.
  struct PropertyValue {
    bool ok = false;
    std::string text;
  };
  virtual PropertyValue GetIISProperty(std::int32_t site, bool onSite, std::string_view folderPath,
                                       std::string_view property, bool extended) = 0;
  /// `SetIISProperty`
  virtual bool SetIISProperty(std::int32_t site, bool onSite, std::string_view folderPath,
                              std::string_view property, std::string_view value, bool extended) = 0;
  /// `DeleteWebSite`
  virtual bool DeleteWebSite(std::int32_t site) = 0;
  /// `DeleteVirtualDirectory`
  virtual bool DeleteVirtualDirectory(std::int32_t site, std::string_view folderPath) = 0;
  /// `ControlWebSite`: 0 start, 1 stop, 2 pause, 3 continue.
  virtual bool ControlWebSite(std::int32_t site, std::int32_t operation) = 0;
  /// `GetIISAnonymousUser`: the account of anonymous access; "" on failure.
  virtual std::string GetIISAnonymousUser() = 0;
};

}  // namespace setup
