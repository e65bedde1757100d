/*
 * Answers service state queries from registry values. GetServiceStateCode hands the query to a
 * ServiceManager and flattens its optional answer into one int. RegistryServiceManager tests the
 * machine name, then the service name, and touches the registry only when both pass.
 */
#include "setup/engines/service_table.h"

#include "platform/registry/registry.h"
#include "platform/text/casefold.h"

namespace setup {

using namespace platform::registry;

int GetServiceStateCode(ServiceManager& manager, std::string_view machine,
                        std::string_view service) {
  std::optional<std::uint32_t> state = manager.queryServiceState(machine, service);
  return state ? static_cast<int>(*state) : -1;
}

RegistryServiceManager::RegistryServiceManager(Registry& registry, std::string computerName)
    : registry_(registry), computerName_(std::move(computerName)) {}

// An empty result means another machine, a malformed name or a key that does not open; a key that
// opens but has no usable state value still counts as a known, stopped service.
std::optional<std::uint32_t> RegistryServiceManager::queryServiceState(std::string_view machine,
                                                                       std::string_view service) {
  if (machine.starts_with("\\\\")) machine.remove_prefix(2);
  if (!machine.empty() && !platform::text::equalsNoCase(machine, computerName_))
    return std::nullopt;
  // A service name is one key: no separators, not empty.
  if (service.empty() || service.find_first_of("\\/") != std::string_view::npos)
    return std::nullopt;
  std::string path = std::string(kServicesKey) + "\\" + std::string(service);
  HKEY key = 0;
  if (registry_.RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) != 0)
    return std::nullopt;
  DWORD type = 0;
  DWORD state = 0;
  DWORD size = sizeof state;
  LONG e = registry_.RegQueryValueExA(key, kServiceStateValue, &type,
                                      reinterpret_cast<BYTE*>(&state), &size);
  // Closed before the result is judged, so neither return below leaves the key open.
  registry_.RegCloseKey(key);
  if (e != 0 || type != REG_DWORD || size != sizeof state) return kServiceStopped;
  return state;
}

}  // namespace setup
