#pragma once
// The machine's network shares: the stand-in of the server service's share
// table, kept where Windows keeps it, one REG_MULTI_SZ value per share below
// HKLM\SYSTEM\CurrentControlSet\Services\LanmanServer\Shares ("CSCFlags=0",
// "MaxUses=4294967295", "Path=C:\Data", "Permissions=255", "Remark=...",
// "Type=0"). Nothing is shared on the host: share the folder with Samba where
// it must be reached over the network. Only this computer is reachable: ""
// or its name, with or without a leading "\\". Status codes as the server
// service's calls give them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "setup/interpreter/share_services.h"
#include "setup/system/registry_helpers.h"

namespace platform::registry {
class Registry;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

inline constexpr std::string_view kSharesKey =
    "SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares";

inline constexpr std::uint32_t kErrorInvalidName = 123;
inline constexpr std::uint32_t kNerrUnknownDevDir = 2116;  // the folder does not exist
inline constexpr std::uint32_t kNerrDuplicateShare = 2118;
inline constexpr std::uint32_t kNerrNetNameNotFound = 2310;

/// A share as the table keeps it.
struct StoredShare {
  std::string path;
  std::string remark;
  std::uint32_t maxUses = 0;
  std::uint32_t permissions = 0;
};

class ShareStore : public ShareServices {
 public:
  /// Both must outlive the store.
  ShareStore(platform::registry::Registry& registry, platform::winpath::FileSystem& files,
             std::string computerName);

  /// NetShareAdd (a disk share, unlimited users, no password, permissions
  /// 0xFF): ERROR_INVALID_NAME for a name Windows refuses, NERR_UnknownDevDir
  /// when the folder is none, NERR_DuplicateShare when the name is taken.
  std::uint32_t CreateShare(std::string_view folder, std::string_view share,
                            std::string_view remark, std::string_view computer) override;
  /// NetShareDel: the share and its security go; NERR_NetNameNotFound when
  /// there is no such share.
  std::uint32_t DeleteShare(std::string_view share, std::string_view computer) override;

  std::optional<StoredShare> share(std::string_view name);

 private:
  RegistryViewMask nativeView_;  // 0: SYSTEM is one key in both views
  RegistryHelpers helpers_;
  platform::winpath::FileSystem& files_;
  std::string computerName_;
};

}  // namespace setup
