// The service control manager stand-in: its calls, codes and pending states.
#include "setup/engines/system/service_table.h"

#include <gtest/gtest.h>

#include "platform/loop/clock.h"
#include "platform/registry/registry.h"

namespace setup {
namespace {

using namespace platform::registry;

// Reads a value's raw bytes straight from the registry, past the manager, so a test sees what was
// really stored. A missing key and a missing value both give nothing, and `type` is written only
// on success.
std::optional<std::string> serviceTableValue(Registry& registry, std::string_view service,
                                             std::string_view value, DWORD* type = nullptr) {
  HKEY key = 0;
  if (registry.RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                             std::string(kServicesKey) + "\\" + std::string(service), 0,
                             KEY_READ | KEY_WOW64_64KEY, &key) != 0)
    return std::nullopt;
  DWORD t = 0;
  // The size goes in as the buffer's capacity and comes back as the number of bytes read, which
  // the resize below relies on.
  DWORD size = 256;
  std::string data(size, '\0');
  LONG e = registry.RegQueryValueExA(key, value, &t, reinterpret_cast<BYTE*>(data.data()), &size);
  // Closed before the result is checked, so the failing path gives the key back too.
  registry.RegCloseKey(key);
  if (e != 0) return std::nullopt;
  if (type) *type = t;
  // Cuts off the unused part of the buffer. The callers compare whole strings, so every stored
  // byte counts: a multi-string has to match with its closing NULs.
  data.resize(size);
  return data;
}

// Gives each test an empty in-memory registry, a clock that moves only when told to, and one open
// manager handle. The registry and the clock are declared before the manager because it refers to
// both: members are built in this order and destroyed in reverse.
class ServiceManagerTest : public ::testing::Test {
 protected:
  std::unique_ptr<Registry> registry = memoryRegistry();
  platform::loop::VirtualClock clock;
  RegistryServiceManager manager{*registry, "SHOP-PC", &clock};
  ScHandle scm = 0;

  void SetUp() override { ASSERT_EQ(manager.OpenSCManager("", SC_MANAGER_ALL_ACCESS, &scm), 0u); }

  // Fills in an image path when the test gives none, since CreateService answers an empty one with
  // 87. The service handle stays open even if the caller drops the result, which would hold back a
  // deletion.
  ScHandle create(std::string_view name, ServiceSettings settings = {}) {
    if (settings.imagePath.empty()) settings.imagePath = "\"C:\\App\\svc.exe\"";
    ScHandle service = 0;
    EXPECT_EQ(manager.CreateService(scm, name, settings, SERVICE_ALL_ACCESS, &service), 0u);
    return service;
  }
  // The cast lets the result be compared with the unsigned state constants. A failure, -1, turns
  // into 0xFFFFFFFF and so equals no state.
  std::uint32_t state(std::string_view name) {
    return static_cast<std::uint32_t>(GetServiceStateCode(manager, "", name));
  }
};

TEST_F(ServiceManagerTest, CreateWritesTheServiceKeyAndKeepsNoPassword) {
  ServiceSettings settings;
  settings.displayName = "Shop Bridge";
  settings.type = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
  settings.startType = SERVICE_AUTO_START;
  settings.errorControl = SERVICE_ERROR_SEVERE;
  settings.imagePath = "\"C:\\App\\svc.exe\" -run";
  // The explicit length is needed because the list holds NULs; built from the bare literal, the
  // string would end after "Tcpip".
  settings.dependencies = std::string("Tcpip\0+NetGroup\0\0", 18);
  settings.account = ".\\shop";
  settings.password = "s3cret";
  ScHandle service = create("ShopSvc", settings);
  EXPECT_NE(service, 0u);

  DWORD type = 0;
  EXPECT_EQ(serviceTableValue(*registry, "ShopSvc", "ImagePath", &type), settings.imagePath);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_EQ(serviceTableValue(*registry, "ShopSvc", "DisplayName"), "Shop Bridge");
  EXPECT_EQ(serviceTableValue(*registry, "ShopSvc", "ObjectName"), ".\\shop");
  // One list is split over two values: plain names go here and "+" entries to DependOnGroup
  // without their mark. Each keeps its own double NUL, so 5 + 2 = 7 bytes here and 8 + 2 = 10
  // there.
  EXPECT_EQ(serviceTableValue(*registry, "ShopSvc", "DependOnService"),
            std::string("Tcpip\0\0", 7));
  EXPECT_EQ(serviceTableValue(*registry, "ShopSvc", "DependOnGroup"),
            std::string("NetGroup\0\0", 10));
  std::string start = *serviceTableValue(*registry, "ShopSvc", "Start");
  // A DWORD is stored low byte first, so byte 0 holds the whole of a small value. The type 0x10 |
  // 0x100 = 0x110 is stored as 10 01 00 00, which is why byte 1 is checked for the interactive
  // flag.
  EXPECT_EQ(static_cast<unsigned char>(start[0]), SERVICE_AUTO_START);
  EXPECT_EQ(static_cast<unsigned char>((*serviceTableValue(*registry, "ShopSvc", "Type"))[1]),
            0x01);  // 0x110
  // Only the fact that a password was given.
  EXPECT_TRUE(serviceTableValue(*registry, "ShopSvc", "PasswordGiven"));
  EXPECT_FALSE(serviceTableValue(*registry, "ShopSvc", "Password"));
  EXPECT_EQ(state("ShopSvc"), kServiceStopped);
}

TEST_F(ServiceManagerTest, CodesOfTheCallsThatFail) {
  create("ShopSvc");
  ScHandle other = 0;
  ServiceSettings settings;
  settings.imagePath = "C:\\Other\\other.exe";
  // An existing service is left as it is.
  EXPECT_EQ(manager.CreateService(scm, "shopsvc", settings, SERVICE_ALL_ACCESS, &other), kScExists);
  EXPECT_EQ(serviceTableValue(*registry, "ShopSvc", "ImagePath"), "\"C:\\App\\svc.exe\"");
  // ShopSvc was created without a display name, yet its name still counts as taken when another
  // service wants it as display name.
  settings.displayName = "ShopSvc";
  EXPECT_EQ(manager.CreateService(scm, "Second", settings, SERVICE_ALL_ACCESS, &other),
            kScDuplicateName);
  // The name becomes one step of a registry path, where a backslash would start a subkey.
  EXPECT_EQ(manager.CreateService(scm, "a\\b", settings, SERVICE_ALL_ACCESS, &other),
            kScInvalidName);
  EXPECT_EQ(manager.OpenService(scm, "Missing", SERVICE_ALL_ACCESS, &other), kScDoesNotExist);
  // The service exists, so only the handle, which this manager never gave out, can cause the
  // failure.
  EXPECT_EQ(manager.OpenService(0x1234, "ShopSvc", SERVICE_ALL_ACCESS, &other), kScInvalidHandle);
  ScHandle remote = 0;
  EXPECT_EQ(manager.OpenSCManager("\\\\OTHER-PC", SC_MANAGER_ALL_ACCESS, &remote),
            kScMachineUnreachable);
  // The computer name matches regardless of case and with its leading backslashes.
  EXPECT_EQ(manager.OpenSCManager("\\\\shop-pc", SC_MANAGER_ALL_ACCESS, &remote), kScOk);

  ScHandle service = 0;
  ASSERT_EQ(manager.OpenService(scm, "ShopSvc", SERVICE_ALL_ACCESS, &service), kScOk);
  ServiceStatus status;
  EXPECT_EQ(manager.ControlService(service, SERVICE_CONTROL_STOP, &status), kScNotActive);
  // No pending durations are set, so the start settles at once and the second one meets a service
  // that is no longer stopped.
  EXPECT_EQ(manager.StartService(service, {}), kScOk);
  EXPECT_EQ(manager.StartService(service, {}), kScAlreadyRunning);
  EXPECT_EQ(manager.ControlService(service, 2 /* pause */, &status), kScCannotAcceptControl);

  ServiceSettings disabled;
  disabled.startType = SERVICE_DISABLED;
  ScHandle off = create("OffSvc", disabled);
  EXPECT_EQ(manager.StartService(off, {}), kScDisabled);
}

TEST_F(ServiceManagerTest, StartAndStopPassThroughPendingStatesInVirtualTime) {
  // The two durations differ, so mixing them up would show in the checks below.
  manager.setPendingDurations(2500, 1500);
  ScHandle service = create("ShopSvc");
  ASSERT_EQ(manager.StartService(service, {"-fast"}), kScOk);
  EXPECT_EQ(manager.lastStartArguments("SHOPSVC"), std::vector<std::string>{"-fast"});
  ServiceStatus status;
  ASSERT_EQ(manager.QueryServiceStatus(service, &status), kScOk);
  EXPECT_EQ(status.currentState, kServiceStartPending);
  clock.advance(2000);
  EXPECT_EQ(state("ShopSvc"), kServiceStartPending);
  // No stop while a start is pending.
  EXPECT_EQ(manager.ControlService(service, SERVICE_CONTROL_STOP, &status), kScCannotAcceptControl);
  // 2000 + 500 reaches exactly 2500 ms: the pending state ends at its limit, not one millisecond
  // later. The stop below is tested the same way with 1499 + 1.
  clock.advance(500);
  EXPECT_EQ(state("ShopSvc"), kServiceRunning);

  ASSERT_EQ(manager.ControlService(service, SERVICE_CONTROL_STOP, &status), kScOk);
  EXPECT_EQ(status.currentState, kServiceStopPending);
  clock.advance(1499);
  EXPECT_EQ(state("ShopSvc"), kServiceStopPending);
  clock.advance(1);
  EXPECT_EQ(state("ShopSvc"), kServiceStopped);
}

TEST_F(ServiceManagerTest, DeleteMarksTheServiceUntilItStopsAndItsHandlesClose) {
  ScHandle service = create("ShopSvc");
  // A running service with two open handles has both reasons to outlive its deletion, and the
  // steps below take them away one by one.
  ASSERT_EQ(manager.StartService(service, {}), kScOk);
  ScHandle second = 0;
  ASSERT_EQ(manager.OpenService(scm, "ShopSvc", SERVICE_ALL_ACCESS, &second), kScOk);
  EXPECT_EQ(manager.DeleteService(service), kScOk);
  EXPECT_EQ(manager.DeleteService(second), kScMarkedForDelete);
  ServiceSettings settings;
  settings.imagePath = "x.exe";
  ScHandle again = 0;
  EXPECT_EQ(manager.CreateService(scm, "ShopSvc", settings, SERVICE_ALL_ACCESS, &again),
            kScMarkedForDelete);
  ServiceStatus status;
  ASSERT_EQ(manager.ControlService(service, SERVICE_CONTROL_STOP, &status), kScOk);
  EXPECT_EQ(manager.CloseServiceHandle(service), kScOk);
  EXPECT_TRUE(serviceTableValue(*registry, "ShopSvc", "ImagePath"));  // one handle still open
  EXPECT_EQ(manager.CloseServiceHandle(second), kScOk);
  EXPECT_FALSE(serviceTableValue(*registry, "ShopSvc", "ImagePath"));
  // Calls the function directly, because state() would turn the -1 into an unsigned number.
  EXPECT_EQ(GetServiceStateCode(manager, "", "ShopSvc"), -1);
  EXPECT_EQ(manager.CloseServiceHandle(second), kScInvalidHandle);
}

TEST_F(ServiceManagerTest, AMarkForDeletionOutlivesTheProcessThatMadeIt) {
  ScHandle service = create("ShopSvc");
  ASSERT_EQ(manager.StartService(service, {}), kScOk);
  EXPECT_EQ(manager.DeleteService(service), kScOk);
  // The last service handle is gone, but the key stays because the service still runs.
  EXPECT_EQ(manager.CloseServiceHandle(service), kScOk);
  EXPECT_EQ(state("ShopSvc"), kServiceRunning) << "running, it stays";
  DWORD type = 0;
  EXPECT_EQ(std::string("\x01\0\0\0", 4),
            serviceTableValue(*registry, "ShopSvc", "DeleteFlag", &type));

  // A later process (its own manager) finds the mark and removes the
  // service once it is stopped.
  RegistryServiceManager later{*registry, "SHOP-PC", &clock};
  // Handles belong to the manager that issued them, so the second manager needs its own; the two
  // share only the registry and the clock.
  ScHandle laterScm = 0;
  ASSERT_EQ(later.OpenSCManager("", SC_MANAGER_ALL_ACCESS, &laterScm), kScOk);
  ScHandle again = 0;
  ServiceSettings settings;
  settings.imagePath = "x.exe";
  EXPECT_EQ(later.CreateService(laterScm, "ShopSvc", settings, SERVICE_ALL_ACCESS, &again),
            kScMarkedForDelete);
  ScHandle stopping = 0;
  // A marked service can still be opened, which is what allows it to be stopped. With no pending
  // time the stop is immediate, and closing this only handle then removes the key.
  ASSERT_EQ(later.OpenService(laterScm, "ShopSvc", SERVICE_ALL_ACCESS, &stopping), kScOk);
  ServiceStatus status;
  ASSERT_EQ(later.ControlService(stopping, SERVICE_CONTROL_STOP, &status), kScOk);
  EXPECT_EQ(later.CloseServiceHandle(stopping), kScOk);
  EXPECT_FALSE(serviceTableValue(*registry, "ShopSvc", "ImagePath"));
}

}  // namespace
}  // namespace setup
