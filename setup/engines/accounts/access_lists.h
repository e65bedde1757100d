#pragma once
// The access lists of files and folders, shares, registry keys, services
// and printers: the stand-in of the objects' discretionary access lists,
// each kept with its object as security descriptor text in the system's
// own descriptor language ("D:(A;OICI;0x1f01ff;;;S-1-5-32-544)";
// "D:NO_ACCESS_CONTROL" for no list):
//
//   files, folders  the extended attribute "user.kevarun.security" of the host file
//   shares          values of the key
//                   HKLM\SYSTEM\CurrentControlSet\Services\LanmanServer\Shares\Security,
//                   named by the share
//   registry keys   the key's own security (RegGetKeySecurity, RegSetKeySecurity)
//   services        the value "Security" of ...\Services\<name>\Security
//   printers        the value "Security" of the key
//                   HKLM\SYSTEM\CurrentControlSet\Control\Print\Printers\<name>
//
// An object that was never given a list has the default one: full control
// for Administrators and SYSTEM, read for Users, inherited by files and
// folders. Accounts are looked up in the account store. Nothing of the
// host's own permissions changes, and a host path ("/srv/x") is refused
// (ERROR_ACCESS_DENIED): its file is not the machine's. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/interpreter/access_control_services.h"
#include "setup/system/registry_helpers.h"

namespace platform::registry {
class Registry;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

class AccountStore;

inline constexpr std::uint32_t kErrorServiceDoesNotExist = 1060;
inline constexpr std::uint32_t kErrorInvalidSecurityDescr = 1338;
inline constexpr std::uint32_t kErrorInvalidPrinterName = 1801;

/// Access rights.
inline constexpr std::uint32_t kFileGenericRead = 0x1200A9;
inline constexpr std::uint32_t kFileAllAccess = 0x1F01FF;

/// An access-allowed entry: the account, its rights and their inheritance.
struct AccessEntry {
  std::string sid;
  std::uint32_t mask = 0;
  std::uint8_t inheritance = 0;
  bool operator==(const AccessEntry&) const = default;
};
/// A discretionary access list: none (everybody may do everything), or its
/// entries (none of them: nobody may do anything).
using AccessList = std::optional<std::vector<AccessEntry>>;

/// The descriptor text of a list, and the list of a descriptor text that
/// descriptorText wrote (none for any other text).
std::string descriptorText(const AccessList& list);
std::optional<AccessList> parseDescriptorText(std::string_view text);
/// The list of an object that was never given one.
AccessList defaultAccessList();

class AccessListStore : public AccessControlServices {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  /// Everything must outlive the store. `trace` takes the lines of the
  /// interim answers below.
  AccessListStore(platform::registry::Registry& registry, platform::winpath::FileSystem& files,
                  AccountStore& accounts, TraceSink trace = {});

  /// The object's list: 0 and the list, or the error code (the object does
  /// not exist, its descriptor cannot be read).
  struct Read {
    std::uint32_t error = 0;
    AccessList list;
  };
  Read read(SecuredObjectKind kind, std::string_view name);
  Read readKey(platform::registry::HKEY key);
  /// Stores the list on the object: 0 or the error code.
  std::uint32_t write(SecuredObjectKind kind, std::string_view name, const AccessList& list);
  std::uint32_t writeKey(platform::registry::HKEY key, const AccessList& list);

  std::unique_ptr<SecurityObject> securityObject(SecuredObjectKind kind,
                                                 std::string_view name) override;
  std::unique_ptr<SecurityObject> keySecurityObject(platform::registry::HKEY key) override;
  std::string processUserSid() override;
  std::string accountSid(std::string_view name) override;

  /// The permission override is not built yet: a key's security is left as
  /// it is (nothing saved, traced), so there is never anything to put back.
  std::unique_ptr<SavedKeySecurity> SaveRegistryPermissions(platform::registry::HKEY root,
                                                            std::string_view key) override;
  bool RestorePermissions(std::unique_ptr<SavedKeySecurity> saved) override;

 private:
  /// Where the descriptor of a share, service or printer is kept: the key
  /// and value; the key that must exist for the object to exist; the
  /// error when it does not.
  struct Place {
    std::string key;
    std::string value;
    std::string objectKey;
    std::string objectValue;  // a value of objectKey that must exist ("" none)
    std::uint32_t missing = 0;
  };
  std::optional<Place> placeOf(SecuredObjectKind kind, std::string_view name) const;
  Read fromText(std::optional<std::string> text) const;
  /// The host path of an existing file or folder below the machine root;
  /// else the error code.
  struct HostFile {
    std::uint32_t error = 0;
    std::string path;
  };
  HostFile hostFile(std::string_view path) const;

  platform::registry::Registry& registry_;
  RegistryViewMask nativeView_;  // 0: SYSTEM is one key in both views
  RegistryHelpers helpers_;
  platform::winpath::FileSystem& files_;
  AccountStore& accounts_;
  TraceSink trace_;
};

}  // namespace setup
