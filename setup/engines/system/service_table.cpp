/*
 * Plays the service control manager on top of the registry: a service is a key below kServicesKey
 * and its state a value in that key, so starting or stopping one changes the value and runs no
 * program. Callers open a manager, create or open a service with that handle, control it and close
 * it. Handles, pending state changes and start arguments live in this object's memory, while the
 * settings, the state and the deletion mark are in the registry. No timer runs: settle, reached
 * from most operations, completes a pending change whose time has come and removes a marked
 * service once nothing holds it.
 */
#include "setup/engines/system/service_table.h"

#include "platform/loop/clock.h"
#include "platform/registry/registry.h"
#include "platform/text/casefold.h"

namespace setup {

using namespace platform::registry;

int GetServiceStateCode(ServiceManager& manager, std::string_view machine,
                        std::string_view service) {
  // An absent state becomes -1, which no state converted from a small code can equal, so callers
  // can tell it from a stopped service.
  std::optional<std::uint32_t> state = manager.queryServiceState(machine, service);
  return state ? static_cast<int>(*state) : -1;
}

namespace {

using platform::registry::HKEY;

// The maps in memory use this upper-case form as their key, so "Spooler" and "SPOOLER" share one
// entry.
std::string serviceFoldedName(std::string_view name) {
  return platform::text::upper(name);
}

// A backslash would turn the name into a path to a deeper key once keyPath has joined it.
bool serviceNameIsValid(std::string_view name) {
  return !name.empty() && name.size() <= 256 && name.find_first_of("\\/") == std::string_view::npos;
}

// Deletes a key with every key below it.
void deleteServiceKeyTree(Registry& registry, HKEY parent, const std::string& path) {
  // Goes depth first, because a registry key that still has subkeys cannot be deleted by
  // RegDeleteKeyEx.
  HKEY key = 0;
  if (registry.RegOpenKeyExA(parent, path, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) == 0) {
    std::vector<std::string> children;
    // All names are gathered before any child is deleted; deleting while enumerating would shift
    // the indexes and skip keys.
    for (DWORD i = 0;; ++i) {
      char name[kMaxKeyNameLength + 1];
      // Set anew in each round, since the call replaces the buffer size with the length of the
      // name found.
      DWORD size = sizeof name;
      if (registry.RegEnumKeyExA(key, i, name, &size) != 0) break;
      children.emplace_back(name, size);
    }
    registry.RegCloseKey(key);
    for (const std::string& child : children)
      deleteServiceKeyTree(registry, parent, path + "\\" + child);
  }
  registry.RegDeleteKeyExA(parent, path, KEY_WOW64_64KEY);
}

bool setServiceValue(Registry& registry, HKEY key, std::string_view name, DWORD type,
                     std::string_view data) {
  return registry.RegSetValueExA(key, name, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size())) == 0;
}

bool setServiceDword(Registry& registry, HKEY key, std::string_view name, DWORD value) {
  return registry.RegSetValueExA(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                 sizeof value) == 0;
}

// Asks for the size first, with no buffer, then reads into a string of that size.
std::optional<std::string> queryServiceText(Registry& registry, HKEY key, std::string_view name) {
  DWORD type = 0;
  DWORD size = 0;
  if (registry.RegQueryValueExA(key, name, &type, nullptr, &size) != 0) return std::nullopt;
  std::string data(size, '\0');
  if (registry.RegQueryValueExA(key, name, &type, reinterpret_cast<BYTE*>(data.data()), &size) != 0)
    return std::nullopt;
  // The second call may report fewer bytes than the first. Ending nulls go too, so that the text
  // compares equal whether or not a terminator was stored.
  data.resize(size);
  while (!data.empty() && data.back() == '\0') data.pop_back();
  return data;
}

}  // namespace

// A null clock is allowed: starts and stops then take effect at once. The registry, and the clock
// when given, must outlive the manager.
RegistryServiceManager::RegistryServiceManager(Registry& registry, std::string computerName,
                                               const platform::loop::Clock* clock)
    : registry_(registry), computerName_(std::move(computerName)), clock_(clock) {}

// Counts for later starts and stops only; a change already pending keeps the end time worked out
// when it began.
void RegistryServiceManager::setPendingDurations(std::int64_t startMs, std::int64_t stopMs) {
  startPendingMs_ = startMs;
  stopPendingMs_ = stopMs;
}

std::string RegistryServiceManager::keyPath(std::string_view name) const {
  return std::string(kServicesKey) + "\\" + std::string(name);
}

std::int64_t RegistryServiceManager::now() const {
  return clock_ ? clock_->nowMs() : 0;
}

bool RegistryServiceManager::serviceExists(std::string_view name) {
  HKEY key = 0;
  if (registry_.RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath(name), 0, KEY_READ | KEY_WOW64_64KEY,
                              &key) != 0)
    return false;
  registry_.RegCloseKey(key);
  return true;
}

// A service that cannot be queried reads as stopped, so callers check serviceExists first where
// the difference matters. The empty machine means this computer.
std::uint32_t RegistryServiceManager::readState(const std::string& name) {
  std::optional<std::uint32_t> state = queryServiceState("", name);
  return state ? *state : kServiceStopped;
}

bool RegistryServiceManager::writeState(const std::string& name, std::uint32_t state) {
  HKEY key = 0;
  // Opens and never creates, so a state cannot bring back the key of a deleted service.
  if (registry_.RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath(name), 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                              &key) != 0)
    return false;
  bool ok = setServiceDword(registry_, key, kServiceStateValue, state);
  registry_.RegCloseKey(key);
  return ok;
}

// The set answers quickly for marks made through this object; otherwise the key's own value
// decides, and it counts only as a nonzero DWORD.
bool RegistryServiceManager::markedForDeletion(std::string_view name) {
  if (markedForDelete_.count(serviceFoldedName(name)) != 0) return true;
  // The mark of an earlier process stays in the key, as Windows keeps it.
  HKEY key = 0;
  if (registry_.RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath(name), 0, KEY_READ | KEY_WOW64_64KEY,
                              &key) != 0)
    return false;
  DWORD type = 0;
  DWORD flag = 0;
  DWORD size = sizeof flag;
  LONG e = registry_.RegQueryValueExA(key, kServiceDeleteFlagValue, &type,
                                      reinterpret_cast<BYTE*>(&flag), &size);
  registry_.RegCloseKey(key);
  return e == 0 && type == REG_DWORD && flag != 0;
}

// Brings a service up to date in two steps: first a pending change that is due, then the removal
// of a marked service. The order matters, because a stop completed in the first step may be what
// allows the removal in the second.
void RegistryServiceManager::settle(const std::string& name) {
  std::string folded = serviceFoldedName(name);
  auto p = pending_.find(folded);
  // With a start at 1000 ms and a duration of 500, until is 1500: a call at 1400 changes nothing,
  // a call at 1500 writes the final state.
  if (p != pending_.end() && (clock_ == nullptr || now() >= p->second.until)) {
    writeState(name, p->second.finalState);
    pending_.erase(p);
  }
  // A change still under way means the service has not come to rest, so the removal waits for a
  // later call.
  if (pending_.count(folded) != 0 || !markedForDeletion(name)) return;
  // Any open handle to the service keeps its key, as Windows does; closing the last one calls
  // settle again.
  for (const auto& [handle, service] : services_)
    if (service == folded) return;
  // Must be the raw query: queryServiceState calls settle itself, and the two would call each
  // other without end.
  std::optional<std::uint32_t> state = queryServiceStateRaw(name);
  if (state && *state != kServiceStopped) return;
  deleteServiceKeyTree(registry_, HKEY_LOCAL_MACHINE, keyPath(name));
  // Dropped with the key, so that a new service of the same name is not taken for a marked one.
  markedForDelete_.erase(folded);
}

// Gives null for an unknown handle and for a manager's handle. The pointer leads into the map and
// is good only until that entry is erased.
const std::string* RegistryServiceManager::serviceOf(ScHandle handle) const {
  auto it = services_.find(handle);
  return it == services_.end() ? nullptr : &it->second;
}

// Reads the stored state without settling it first, which lets settle use it. Nothing means a bad
// name or no key.
std::optional<std::uint32_t> RegistryServiceManager::queryServiceStateRaw(
    std::string_view service) {
  if (!serviceNameIsValid(service)) return std::nullopt;
  HKEY key = 0;
  if (registry_.RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath(service), 0, KEY_READ | KEY_WOW64_64KEY,
                              &key) != 0)
    return std::nullopt;
  DWORD type = 0;
  DWORD state = 0;
  DWORD size = sizeof state;
  LONG e = registry_.RegQueryValueExA(key, kServiceStateValue, &type,
                                      reinterpret_cast<BYTE*>(&state), &size);
  registry_.RegCloseKey(key);
  // A key with no usable state value still is a service, so it counts as stopped and not as
  // missing.
  if (e != 0 || type != REG_DWORD || size != sizeof state) return kServiceStopped;
  return state;
}

std::optional<std::uint32_t> RegistryServiceManager::queryServiceState(std::string_view machine,
                                                                       std::string_view service) {
  // Both "\\NAME" and "NAME" are taken, and an empty name is this computer; for any other the
  // state is simply not known.
  if (machine.starts_with("\\\\")) machine.remove_prefix(2);
  if (!machine.empty() && !platform::text::equalsNoCase(machine, computerName_))
    return std::nullopt;
  if (!serviceNameIsValid(service)) return std::nullopt;
  settle(std::string(service));
  return queryServiceStateRaw(service);
}

std::uint32_t RegistryServiceManager::OpenSCManager(std::string_view machine, std::uint32_t,
                                                    ScHandle* manager) {
  *manager = 0;
  if (machine.starts_with("\\\\")) machine.remove_prefix(2);
  if (!machine.empty() && !platform::text::equalsNoCase(machine, computerName_))
    return kScMachineUnreachable;
  *manager = nextHandle_++;
  // Managers and services draw their handles from one counter, so a number is never in both maps.
  // The access rights asked for are not looked at.
  managers_.insert(*manager);
  return kScOk;
}

std::uint32_t RegistryServiceManager::CreateService(ScHandle manager, std::string_view name,
                                                    const ServiceSettings& settings, std::uint32_t,
                                                    ScHandle* service) {
  *service = 0;
  // All refusals come before the first write, so a refused creation leaves the registry's settings
  // for the new name untouched.
  if (managers_.count(manager) == 0) return kScInvalidHandle;
  if (!serviceNameIsValid(name)) return kScInvalidName;
  if (settings.imagePath.empty()) return kScInvalidParameter;
  std::string folded = serviceFoldedName(name);
  // Settled first, so that a marked service which has stopped and has no open handles disappears
  // now and its name is free again. One that must still wait gives kScMarkedForDelete below.
  settle(std::string(name));
  if (markedForDeletion(name)) return kScMarkedForDelete;
  if (serviceExists(name)) return kScExists;
  // Another service with that display name (or named so) is a clash.
  std::string display = settings.displayName.empty() ? std::string(name) : settings.displayName;
  HKEY services = 0;
  if (registry_.RegOpenKeyExA(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ | KEY_WOW64_64KEY,
                              &services) == 0) {
    bool clash = false;
    // Compares the new display name with each service's key name and display name, ignoring case:
    // a new "Print" clashes with a service whose key is "PRINT" as well as with one displayed as
    // "print". A key that cannot be opened is passed over.
    for (DWORD i = 0; !clash; ++i) {
      char other[kMaxKeyNameLength + 1];
      DWORD size = sizeof other;
      if (registry_.RegEnumKeyExA(services, i, other, &size) != 0) break;
      std::string otherName(other, size);
      HKEY key = 0;
      if (registry_.RegOpenKeyExA(services, otherName, 0, KEY_READ, &key) != 0) continue;
      std::optional<std::string> otherDisplay = queryServiceText(registry_, key, "DisplayName");
      registry_.RegCloseKey(key);
      clash = platform::text::equalsNoCase(otherName, display) ||
              (otherDisplay && platform::text::equalsNoCase(*otherDisplay, display));
    }
    registry_.RegCloseKey(services);
    if (clash) return kScDuplicateName;
  }

  HKEY key = 0;
  DWORD disposition = 0;
  if (registry_.RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath(name), 0,
                                KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key, &disposition) != 0)
    return kScRegistryFailed;
  // Services and "+"-marked groups of the multi-string go to their own values.
  std::string dependOnService;
  std::string dependOnGroup;
  std::string_view rest = settings.dependencies;
  // Cuts the list at its nulls. "A\0+G\0" puts "A" among the services and "G", without its plus
  // sign, among the groups. An empty item ends the list, as the double null of a multi-string
  // does.
  while (!rest.empty()) {
    std::size_t end = rest.find('\0');
    std::string_view item = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (item.empty()) break;
    if (item.front() == '+')
      dependOnGroup.append(item.substr(1)).push_back('\0');
    else
      dependOnService.append(item).push_back('\0');
  }
  // The && chain stops at the first failed write, leaving ok false for the cleanup below. The
  // service starts out as stopped, and an empty account is stored as "LocalSystem".
  bool ok = setServiceDword(registry_, key, "Type", settings.type) &&
            setServiceDword(registry_, key, "Start", settings.startType) &&
            setServiceDword(registry_, key, "ErrorControl", settings.errorControl) &&
            setServiceValue(registry_, key, "ImagePath", REG_EXPAND_SZ, settings.imagePath) &&
            setServiceValue(registry_, key, "DisplayName", REG_SZ, display) &&
            setServiceValue(registry_, key, "ObjectName", REG_SZ,
                            settings.account.empty() ? "LocalSystem" : settings.account) &&
            setServiceDword(registry_, key, kServiceStateValue, kServiceStopped);
  if (ok && !settings.loadOrderGroup.empty())
    ok = setServiceValue(registry_, key, "Group", REG_SZ, settings.loadOrderGroup);
  // Each item already ends in a null; the added one closes the list, so "A" and "B" are stored as
  // "A\0B\0\0".
  if (ok && !dependOnService.empty())
    ok = setServiceValue(registry_, key, "DependOnService", REG_MULTI_SZ, dependOnService + '\0');
  if (ok && !dependOnGroup.empty())
    ok = setServiceValue(registry_, key, "DependOnGroup", REG_MULTI_SZ, dependOnGroup + '\0');
  // The password itself stays with the caller: the store only knows one was given.
  if (ok && settings.password) ok = setServiceDword(registry_, key, "PasswordGiven", 1);
  registry_.RegCloseKey(key);
  // A key left half written would count as a service, and the next attempt would fail with
  // kScExists, so it is removed whole.
  if (!ok) {
    deleteServiceKeyTree(registry_, HKEY_LOCAL_MACHINE, keyPath(name));
    return kScRegistryFailed;
  }
  *service = nextHandle_++;
  services_[*service] = folded;
  return kScOk;
}

std::uint32_t RegistryServiceManager::OpenService(ScHandle manager, std::string_view name,
                                                  std::uint32_t, ScHandle* service) {
  *service = 0;
  if (managers_.count(manager) == 0) return kScInvalidHandle;
  if (!serviceNameIsValid(name)) return kScInvalidName;
  // A marked service that settle cannot remove yet still opens, and the new handle then holds its
  // key as well.
  settle(std::string(name));
  if (!serviceExists(name)) return kScDoesNotExist;
  *service = nextHandle_++;
  services_[*service] = serviceFoldedName(name);
  return kScOk;
}

std::uint32_t RegistryServiceManager::StartService(ScHandle service,
                                                   const std::vector<std::string>& arguments) {
  const std::string* name = serviceOf(service);
  if (name == nullptr) return kScInvalidHandle;
  // A copy of the folded name, used as the key for the registry and for the maps from here on.
  std::string folded = *name;
  settle(folded);
  if (markedForDeletion(folded)) return kScMarkedForDelete;
  if (!serviceExists(folded)) return kScDoesNotExist;
  HKEY key = 0;
  // The default when the key cannot be opened for reading.
  DWORD startType = SERVICE_DEMAND_START;
  if (registry_.RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath(folded), 0, KEY_READ | KEY_WOW64_64KEY,
                              &key) == 0) {
    DWORD type = 0;
    DWORD size = sizeof startType;
    registry_.RegQueryValueExA(key, "Start", &type, reinterpret_cast<BYTE*>(&startType), &size);
    registry_.RegCloseKey(key);
  }
  if (startType == SERVICE_DISABLED) return kScDisabled;
  // Any state but stopped is refused, a pending stop included; the caller has to wait until the
  // service has stopped.
  if (readState(folded) != kServiceStopped) return kScAlreadyRunning;
  startArguments_[folded] = arguments;
  if (clock_ != nullptr && startPendingMs_ > 0) {
    // The final state is noted with its end time and the pending one is written to the key. A
    // later settle makes it running.
    pending_[folded] = {kServiceRunning, now() + startPendingMs_};
    return writeState(folded, kServiceStartPending) ? kScOk : kScRegistryFailed;
  }
  return writeState(folded, kServiceRunning) ? kScOk : kScRegistryFailed;
}

// Knows two controls: interrogate reports the state and stop changes it. Both fail with
// kScNotActive on a stopped service.
std::uint32_t RegistryServiceManager::ControlService(ScHandle service, std::uint32_t control,
                                                     ServiceStatus* status) {
  const std::string* name = serviceOf(service);
  if (name == nullptr) return kScInvalidHandle;
  std::string folded = *name;
  settle(folded);
  if (!serviceExists(folded)) return kScDoesNotExist;
  std::uint32_t state = readState(folded);
  if (control == SERVICE_CONTROL_INTERROGATE) {
    if (state == kServiceStopped) return kScNotActive;
  } else if (control == SERVICE_CONTROL_STOP) {
    if (state == kServiceStopped) return kScNotActive;
    // A service between two states takes no stop, so a second stop during a slow one is refused
    // and the end time of the first is kept.
    if (state == kServiceStartPending || state == kServiceStopPending)
      return kScCannotAcceptControl;
    if (clock_ != nullptr && stopPendingMs_ > 0) {
      pending_[folded] = {kServiceStopped, now() + stopPendingMs_};
      state = kServiceStopPending;
    } else {
      state = kServiceStopped;
    }
    if (!writeState(folded, state)) return kScRegistryFailed;
  } else {
    // Pause, continue and all other controls end here without changing the state.
    return kScCannotAcceptControl;
  }
  // Reports the state just written, which is stop-pending when stopping takes time. The caller may
  // pass null when it does not need it.
  if (status != nullptr) *status = {SERVICE_WIN32_OWN_PROCESS, state};
  return kScOk;
}

// Only marks the service. The handle passed in is itself open, so the key can go at the earliest
// when that handle is closed.
std::uint32_t RegistryServiceManager::DeleteService(ScHandle service) {
  const std::string* name = serviceOf(service);
  if (name == nullptr) return kScInvalidHandle;
  std::string folded = *name;
  if (markedForDeletion(folded)) return kScMarkedForDelete;
  if (!serviceExists(folded)) return kScDoesNotExist;
  // The mark goes into the key: a service still running when this process
  // ends goes once it stops, whoever stops it.
  HKEY key = 0;
  if (registry_.RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath(folded), 0,
                              KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != 0)
    return kScRegistryFailed;
  // The registry is marked before the set in memory, so a failed write leaves the service unmarked
  // in both.
  bool marked = setServiceDword(registry_, key, kServiceDeleteFlagValue, 1);
  registry_.RegCloseKey(key);
  if (!marked) return kScRegistryFailed;
  markedForDelete_.insert(folded);
  return kScOk;
}

std::uint32_t RegistryServiceManager::QueryServiceStatus(ScHandle service, ServiceStatus* status) {
  const std::string* name = serviceOf(service);
  if (name == nullptr) return kScInvalidHandle;
  std::string folded = *name;
  settle(folded);
  // The raw query is enough, as the service has just been settled. Nothing here means that the key
  // is gone although the handle is still open.
  std::optional<std::uint32_t> state = queryServiceStateRaw(folded);
  if (!state) return kScDoesNotExist;
  *status = {SERVICE_WIN32_OWN_PROCESS, *state};
  return kScOk;
}

std::uint32_t RegistryServiceManager::CloseServiceHandle(ScHandle handle) {
  // Closing a manager leaves the service handles opened through it in use.
  if (managers_.erase(handle) != 0) return kScOk;
  auto it = services_.find(handle);
  if (it == services_.end()) return kScInvalidHandle;
  std::string folded = it->second;
  // Erased before settling: settle would otherwise find this very handle and keep a marked
  // service.
  services_.erase(it);
  settle(folded);
  return kScOk;
}

// Covers starts made through this object only; each start replaces the arguments of the one
// before, and a service not started gives an empty list.
std::vector<std::string> RegistryServiceManager::lastStartArguments(std::string_view name) const {
  auto it = startArguments_.find(serviceFoldedName(name));
  return it == startArguments_.end() ? std::vector<std::string>() : it->second;
}

}  // namespace setup
