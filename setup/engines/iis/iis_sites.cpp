/*
 * Carries out IIS requests by one of two roads and hands back what the chosen road answers. Each
 * request method defined here first asks UseIis7Helper, which reads the version numbers through a
 * short-lived InetStpKey and has the helper libraries written if that is still to be done. Only
 * then does the request go to helpers_ or adsi_, so the libraries are on disk before one of them
 * is called. Two requests in a row can take different roads if the key changes between them.
 */
#include "setup/engines/iis/iis_sites.h"

#include "platform/machine/os_facts.h"
#include "platform/registry/registry.h"
#include "setup/engines/iis/iis_helper_libraries.h"
#include "setup/variables/script_variables.h"

namespace setup {
namespace {

namespace reg = platform::registry;

constexpr std::string_view kInetStpKey = "SOFTWARE\\Microsoft\\INetStp";
/// Above this version (6.9) the helper libraries configure IIS.
constexpr std::int32_t kLastOlderIis = 69;

/// The key, open for reading, closed with the object.
struct InetStpKey {
  explicit InetStpKey(reg::Registry& r) : registry(r) {
    // 0 marks a key that did not open: the destructor, iisVersion and iisInstalled test for it, so
    // a failed open must not leave another value here.
    if (registry.RegOpenKeyExA(reg::HKEY_LOCAL_MACHINE, kInetStpKey, 0, reg::KEY_READ, &key) !=
        reg::ERROR_SUCCESS)
      key = 0;
  }
  ~InetStpKey() {
    if (key) registry.RegCloseKey(key);
  }
  // Gives a value only when it is a REG_DWORD that fills the four bytes; a version stored as text
  // yields nothing. `size` goes in as the room available and comes back as the length read, hence
  // the second check.
  std::optional<std::int32_t> number(std::string_view name) const {
    reg::DWORD type = 0;
    reg::DWORD value = 0;
    reg::DWORD size = sizeof value;
    if (registry.RegQueryValueExA(key, name, &type, reinterpret_cast<reg::BYTE*>(&value), &size) !=
            reg::ERROR_SUCCESS ||
        type != reg::REG_DWORD || size != sizeof value)
      return std::nullopt;
    return static_cast<std::int32_t>(value);
  }

  reg::Registry& registry;
  reg::HKEY key = 0;
};

}  // namespace

std::optional<std::int32_t> iisVersion(reg::Registry& registry) {
  InetStpKey key(registry);
  if (!key.key) return std::nullopt;
  std::optional<std::int32_t> major = key.number("MajorVersion");
  std::optional<std::int32_t> minor = key.number("MinorVersion");
  if (!major || !minor) return std::nullopt;
  // 7 and 5 give 75, 10 and 0 give 100. The sum is done unsigned because huge registry values
  // would overflow a signed product, which is undefined.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(*major) * 10u +
                                   static_cast<std::uint32_t>(*minor));
}

bool iisInstalled(reg::Registry& registry) {
  return InetStpKey(registry).key != 0;
}

WebServerMachine localWebServer(const platform::machine::OsFacts& facts, reg::Registry& registry) {
  // WebServerStore::webService compares the requested server with these names and calls the lambda
  // each time, so an IIS installed meanwhile is noticed.
  return {{"localhost", "127.0.0.1", facts.computerName},
          [&registry] { return iisInstalled(registry); }};
}

bool IisSites::UseIis7Helper() {
  std::optional<std::int32_t> version = iisVersion(registry_);
  // 6.9 gives 69 and stays on the older road, 7.0 gives 70 and takes the helpers. An unreadable
  // version also means the older road.
  if (!version || *version <= kLastOlderIis) return false;
  // SUPPORTDIR is read only while the libraries are unwritten, so changing it later does not move
  // them. If writing throws, the request behind this call is not passed on and the next one tries
  // again.
  if (!helpers_.written()) helpers_.WriteIisHelpers(variables_.GetVariable("SUPPORTDIR"));
  return true;
}

bool IisSites::CreateWebSite(const WebSiteSettings& site) {
  return UseIis7Helper() ? helpers_.CreateIISSite(site) : adsi_.CreateWebSite(site);
}

bool IisSites::CreateVirtualDirectory(const VirtualFolderSettings& folder) {
  return UseIis7Helper() ? helpers_.CreateIISSiteFolder(folder)
                         : adsi_.CreateVirtualDirectory(folder);
}

std::string IisSites::ListWebSites() {
  return UseIis7Helper() ? helpers_.GetIISSiteList() : adsi_.ListWebSites();
}

std::int32_t IisSites::FindWebSiteId(std::string_view description) {
  return UseIis7Helper() ? helpers_.GetIISSiteIndex(description) : adsi_.FindWebSiteId(description);
}

IisServices::PropertyValue IisSites::GetIISProperty(std::int32_t site, bool onSite,
                                                    std::string_view folderPath,
                                                    std::string_view property, bool extended) {
  // `onSite` goes to the older road alone and `extended` to the helpers alone; SetIISProperty
  // divides them the same way.
  return UseIis7Helper() ? helpers_.GetIISProperty(site, folderPath, property, extended)
                         : adsi_.GetIISProperty(site, onSite, folderPath, property);
}

bool IisSites::SetIISProperty(std::int32_t site, bool onSite, std::string_view folderPath,
                              std::string_view property, std::string_view value, bool extended) {
  return UseIis7Helper() ? helpers_.SetIISProperty(site, folderPath, property, value, extended)
                         : adsi_.SetIISProperty(site, onSite, folderPath, property, value);
}

bool IisSites::DeleteWebSite(std::int32_t site) {
  return UseIis7Helper() ? helpers_.DeleteIISSite(site) : adsi_.DeleteWebSite(site);
}

bool IisSites::DeleteVirtualDirectory(std::int32_t site, std::string_view folderPath) {
  return UseIis7Helper() ? helpers_.DeleteIISSiteFolder(site, folderPath)
                         : adsi_.DeleteVirtualDirectory(site, folderPath);
}

bool IisSites::ControlWebSite(std::int32_t site, std::int32_t operation) {
  return UseIis7Helper() ? helpers_.ControlIISSite(site, operation)
                         : adsi_.ControlWebSite(site, operation);
}

std::string IisSites::GetIISAnonymousUser() {
  return UseIis7Helper() ? helpers_.GetIISAnonUser() : adsi_.GetIISAnonymousUser();
}

std::int32_t IisSites::GetWebSiteStatus(std::int32_t site) {
  return UseIis7Helper() ? helpers_.GetIISSiteState(site) : adsi_.GetWebSiteStatus(site);
}

std::int32_t IisSites::NextFreeWebSiteId() {
  return UseIis7Helper() ? helpers_.GetIISUniqueAccountID() : adsi_.NextFreeWebSiteId();
}

}  // namespace setup
