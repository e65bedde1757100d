// The assembly-cache tool setup carries for "Remove Assemblies" and writes
// into the support folder: it takes the framework tool's command line
// "/u NAME,Version=V" and removes the assembly from the cache stand-in of
// the machine root it runs under (the root setup gives its programs, by the
// programs' own rule: platform/machine/machine_root_rule.h), as the
// framework's tool removes it from the global assembly cache.
//
// Exit codes: 0 when the assembly went or was not there; 1 when install
// references still hold it, when it cannot be removed, without a machine
// root, or for a command line it does not take (the chain of "Remove
// Assemblies" then tries its next tool).

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/machine/machine_root_rule.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "platform/winpath/host_file_system.h"
#include "setup/engines/stores/assembly_cache_store.h"

namespace {

constexpr int kGacToolFailed = 1;

int uninstallFromCache(const std::string& name) {
  platform::machine::MachineRootChoice machine = platform::machine::machineRootOfEnvironment();
  if (machine.root.empty()) {
    std::cerr << "Unable to uninstall " << platform::text::toUtf8(name) << ": " << machine.whyNot
              << "\n";
    return kGacToolFailed;
  }
  platform::winpath::HostFileSystem files(machine.root);
  setup::AssemblyCacheStore cache(files);
  std::uint32_t disposition = 0;
  std::int32_t result = cache.UninstallAssembly(0, name, nullptr, &disposition);
  if (result < 0) {
    std::cerr << "Unable to uninstall " << platform::text::toUtf8(name) << "\n";
    return kGacToolFailed;
  }
  if (disposition == setup::kAssemblyHasInstallReferences) {
    std::cerr << "Unable to uninstall " << platform::text::toUtf8(name)
              << ": other applications need it\n";
    return kGacToolFailed;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(platform::text::fromUtf8(argv[i]));
  if (arguments.size() != 2 || !platform::text::equalsNoCase(arguments[0], "/u") ||
      arguments[1].empty()) {
    std::cerr << "Usage: /u NAME,Version=VERSION\n";
    return kGacToolFailed;
  }
  try {
    return uninstallFromCache(arguments[1]);
  } catch (const std::exception& e) {
    std::cerr << "Unable to uninstall: " << e.what() << "\n";
    return kGacToolFailed;
  }
}
