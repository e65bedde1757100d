#pragma once
// Test benches of the engines: a temporary machine with its registry, the
// run's variables and the stand-ins the engines reach the system through.

#include <memory>
#include <string>

#include "platform/machine/os_facts.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_view.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/system/installer_cache.h"
#include "setup/script/engine_globals.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"

namespace setup {

/// An installer cache whose roots are fixed folders.
class FakeInstallerCache : public InstallerCache {
 public:
  std::string GetInstallerCacheRoot(bool allUsers) override {
    return allUsers ? "C:\\ProgramData\\Cache\\" : "C:\\Users\\Me\\Cache\\";
  }
  bool CachedSetupDataIsAllUsers() override { return allUsers; }
  bool allUsers = true;
};

/// A machine for the engines: a temporary root with drive C:, an in-memory
/// registry of a 64-bit Windows running the 32-bit setup, and a run's
/// globals with its product and revision codes.
struct EngineMachine {
  EngineMachine() {
    globals.variables.SetVariable("PRODUCTCODE", "{PRODUCT}", "test");
    globals.variables.SetVariable("REVISIONCODE", "{REVISION}", "test");
  }
  platform::winpath::FileSystem& fs() { return machine.fs(); }

  platform::machine::OsFacts facts;
  platform::winpath::TempMachine machine;
  std::unique_ptr<platform::registry::Registry> registry =
      platform::registry::memoryRegistry(platform::registry::Bitness{true, true});
  RegistryViewMask viewMask;
  RegistryHelpers registryHelpers{*registry, viewMask};
  Wow64 wow64{facts, viewMask};
  ScriptEngineGlobals globals;
  FakeInstallerCache cache;
};

}  // namespace setup
