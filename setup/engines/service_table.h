#pragma once
// The state of services ("Check Service"). Services live in the registry
// stand-in, under the key Windows keeps them in
// (HKLM\SYSTEM\CurrentControlSet\Services\<name>); their current state,
// which Windows keeps in the running service manager, is the stand-in's own
// DWORD value "CurrentState" of that key (stopped when missing).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::registry {
class Registry;
}

namespace setup {

// Service states as the service manager reports them.
inline constexpr std::uint32_t kServiceStopped = 1;
inline constexpr std::uint32_t kServiceStartPending = 2;
inline constexpr std::uint32_t kServiceStopPending = 3;
inline constexpr std::uint32_t kServiceRunning = 4;
inline constexpr std::uint32_t kServiceContinuePending = 5;
inline constexpr std::uint32_t kServicePausePending = 6;
inline constexpr std::uint32_t kServicePaused = 7;

inline constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
inline constexpr std::string_view kServiceStateValue = "CurrentState";

/// The stand-in of the service control manager, as far as states go.
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  /// The current state of `service` on `machine` ("" for this machine), or
  /// nothing when the manager cannot be reached or the service is unknown.
  virtual std::optional<std::uint32_t> queryServiceState(std::string_view machine,
                                                         std::string_view service) = 0;
};

/// `GetServiceStateCode`: the state code (1..7), or -1 when it cannot be had.
int GetServiceStateCode(ServiceManager& manager, std::string_view machine,
                        std::string_view service);

/// Services in the registry stand-in. Only this machine has a manager: a
/// machine name other than "" or this computer's name (with or without a
/// leading "\\") cannot be reached.
class RegistryServiceManager : public ServiceManager {
 public:
  /// The registry must outlive the manager.
  RegistryServiceManager(platform::registry::Registry& registry, std::string computerName);
  std::optional<std::uint32_t> queryServiceState(std::string_view machine,
                                                 std::string_view service) override;

 private:
  platform::registry::Registry& registry_;
  std::string computerName_;
};

}  // namespace setup
