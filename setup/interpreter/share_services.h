#pragma once
// What "Create Share" and "Delete Share" ask of the machine's network
// shares. Each call answers 0 or the system's status, which the statements
// drop. A computer name "" is this computer. Main thread only.

#include <cstdint>
#include <string_view>

namespace setup {

class ShareServices {
 public:
  virtual ~ShareServices() = default;

  /// Shares `folder` as `share` with `remark`: unlimited users, no
  /// password, full share permissions.
  virtual std::uint32_t CreateShare(std::string_view folder, std::string_view share,
                                    std::string_view remark, std::string_view computer) = 0;
  /// Opens the share by name and deletes it.
  virtual std::uint32_t DeleteShare(std::string_view share, std::string_view computer) = 0;
};

}  // namespace setup
