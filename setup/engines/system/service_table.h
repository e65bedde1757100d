#pragma once
// The state of services ("Check Service"). Services live in the registry
// stand-in, under the key Windows keeps them in
// (HKLM\SYSTEM\CurrentControlSet\Services\<name>); their current state,
// which Windows keeps in the running service manager, is the stand-in's own
// DWORD value "CurrentState" of that key (stopped when missing).

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {
class Registry;
}
namespace platform::loop {
class Clock;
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
/// A service marked for deletion carries this DWORD value 1 in its key.
inline constexpr std::string_view kServiceDeleteFlagValue = "DeleteFlag";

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

// Service settings (CreateService).
inline constexpr std::uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr std::uint32_t SERVICE_WIN32_SHARE_PROCESS = 0x20;
inline constexpr std::uint32_t SERVICE_INTERACTIVE_PROCESS = 0x100;
inline constexpr std::uint32_t SERVICE_AUTO_START = 2;
inline constexpr std::uint32_t SERVICE_DEMAND_START = 3;
inline constexpr std::uint32_t SERVICE_DISABLED = 4;
inline constexpr std::uint32_t SERVICE_ERROR_IGNORE = 0;
inline constexpr std::uint32_t SERVICE_ERROR_NORMAL = 1;
inline constexpr std::uint32_t SERVICE_ERROR_SEVERE = 2;
inline constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr std::uint32_t SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr std::uint32_t SC_MANAGER_ALL_ACCESS = 0xF003F;
inline constexpr std::uint32_t SERVICE_ALL_ACCESS = 0xF01FF;

// The Win32 codes the service manager answers with.
inline constexpr std::uint32_t kScOk = 0;
inline constexpr std::uint32_t kScInvalidHandle = 6;           // ERROR_INVALID_HANDLE
inline constexpr std::uint32_t kScInvalidParameter = 87;       // ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t kScInvalidName = 123;           // ERROR_INVALID_NAME
inline constexpr std::uint32_t kScAlreadyRunning = 1056;       // ERROR_SERVICE_ALREADY_RUNNING
inline constexpr std::uint32_t kScDisabled = 1058;             // ERROR_SERVICE_DISABLED
inline constexpr std::uint32_t kScDoesNotExist = 1060;         // ERROR_SERVICE_DOES_NOT_EXIST
inline constexpr std::uint32_t kScCannotAcceptControl = 1061;  // ERROR_SERVICE_CANNOT_ACCEPT_CTRL
inline constexpr std::uint32_t kScNotActive = 1062;            // ERROR_SERVICE_NOT_ACTIVE
inline constexpr std::uint32_t kScMarkedForDelete = 1072;      // ERROR_SERVICE_MARKED_FOR_DELETE
inline constexpr std::uint32_t kScExists = 1073;               // ERROR_SERVICE_EXISTS
inline constexpr std::uint32_t kScDuplicateName = 1078;        // ERROR_DUPLICATE_SERVICE_NAME
inline constexpr std::uint32_t kScMachineUnreachable = 1722;   // RPC_S_SERVER_UNAVAILABLE
inline constexpr std::uint32_t kScRegistryFailed = 1016;       // ERROR_REGISTRY_IO_FAILED

/// A service manager or service handle; 0 is none.
using ScHandle = std::uint32_t;

/// What CreateService is given. `dependencies` is the multi-string of
/// service names and "+"-marked load-order groups (each ended by a NUL, the
/// list by a second NUL); empty for none.
struct ServiceSettings {
  std::string displayName;
  std::uint32_t type = SERVICE_WIN32_OWN_PROCESS;
  std::uint32_t startType = SERVICE_DEMAND_START;
  std::uint32_t errorControl = SERVICE_ERROR_NORMAL;
  std::string imagePath;
  std::string loadOrderGroup;
  std::string dependencies;
  std::string account;  // empty: LocalSystem
  std::optional<std::string> password;
};

/// QueryServiceStatus's answer, as far as the stand-in keeps it.
struct ServiceStatus {
  std::uint32_t type = 0;
  std::uint32_t currentState = kServiceStopped;
};

/// Services in the registry stand-in, under the key Windows keeps them in:
/// "Type", "Start", "ErrorControl", "ImagePath", "DisplayName",
/// "DependOnService", "DependOnGroup", "Group", "ObjectName" as Windows
/// writes them. A password is never stored, only the flag value
/// "PasswordGiven". Only this machine has a manager: a machine name other
/// than "" or this computer's name (with or without a leading "\\")
/// cannot be reached.
///
/// Starting and stopping pass through SERVICE_START_PENDING and
/// SERVICE_STOP_PENDING for the durations set with setPendingDurations
/// (none by default), measured on the clock given; a pending state whose
/// time ran out settles at the next look. Not thread-safe: one job at a time.
class RegistryServiceManager : public ServiceManager {
 public:
  /// The registry (and the clock) must outlive the manager. Without a clock
  /// pending states settle at once.
  RegistryServiceManager(platform::registry::Registry& registry, std::string computerName,
                         const platform::loop::Clock* clock = nullptr);
  std::optional<std::uint32_t> queryServiceState(std::string_view machine,
                                                 std::string_view service) override;

  /// How long a start and a stop stay pending, in milliseconds.
  void setPendingDurations(std::int64_t startMs, std::int64_t stopMs);

  /// OpenSCManager: the manager handle, or 0 with the code.
  std::uint32_t OpenSCManager(std::string_view machine, std::uint32_t access, ScHandle* manager);
  /// CreateService: 1073 when the service exists (nothing of it changes),
  /// 1078 when the display name is another service's, 1072 when the name
  /// is marked for deletion, 123 for a bad name, 87 for an empty image path.
  std::uint32_t CreateService(ScHandle manager, std::string_view name,
                              const ServiceSettings& settings, std::uint32_t access,
                              ScHandle* service);
  /// OpenService: 1060 when the service does not exist.
  std::uint32_t OpenService(ScHandle manager, std::string_view name, std::uint32_t access,
                            ScHandle* service);
  /// StartService: 1058 disabled, 1056 not stopped. The service passes
  /// through SERVICE_START_PENDING to SERVICE_RUNNING.
  std::uint32_t StartService(ScHandle service, const std::vector<std::string>& arguments);
  /// ControlService: SERVICE_CONTROL_STOP (1062 when it is stopped, 1061
  /// while a start or a stop is pending) passes through
  /// SERVICE_STOP_PENDING to SERVICE_STOPPED; SERVICE_CONTROL_INTERROGATE
  /// reports; any other control gives 1061.
  std::uint32_t ControlService(ScHandle service, std::uint32_t control, ServiceStatus* status);
  /// DeleteService: marks the service for deletion in its key (1072 when it
  /// is already); its key goes when it is stopped and its last handle
  /// closed, in this process or a later one.
  std::uint32_t DeleteService(ScHandle service);
  /// QueryServiceStatus.
  std::uint32_t QueryServiceStatus(ScHandle service, ServiceStatus* status);
  /// CloseServiceHandle.
  std::uint32_t CloseServiceHandle(ScHandle handle);

  /// The start arguments the last start of `name` was given (tests).
  std::vector<std::string> lastStartArguments(std::string_view name) const;

 private:
  struct Pending {
    std::uint32_t finalState = kServiceStopped;
    std::int64_t until = 0;
  };
  std::string keyPath(std::string_view name) const;
  bool serviceExists(std::string_view name);
  bool markedForDeletion(std::string_view name);
  std::uint32_t readState(const std::string& name);
  bool writeState(const std::string& name, std::uint32_t state);
  std::int64_t now() const;
  /// Settles a pending state whose time ran out, and removes a service
  /// marked for deletion once it is stopped and no handle is open.
  void settle(const std::string& name);
  const std::string* serviceOf(ScHandle handle) const;
  std::optional<std::uint32_t> queryServiceStateRaw(std::string_view service);

  platform::registry::Registry& registry_;
  std::string computerName_;
  const platform::loop::Clock* clock_;
  std::int64_t startPendingMs_ = 0;
  std::int64_t stopPendingMs_ = 0;
  ScHandle nextHandle_ = 0x5C000010;
  std::set<ScHandle> managers_;
  std::map<ScHandle, std::string> services_;  // handle -> service name (as folded key)
  std::map<std::string, Pending> pending_;    // by folded name
  std::set<std::string> markedForDelete_;     // by folded name
  std::map<std::string, std::vector<std::string>> startArguments_;
};

}  // namespace setup
