/*
 * Joins the free helper functions to the state they need, held in one object, and words the
 * messages about a session end that was asked for.
 */
#include "setup/engines/system/system_services.h"

namespace setup {

// The environment is built from the member, not from the parameter, which has been moved from;
// facts_ must therefore stay declared before environment_.
HostSystemHelpers::HostSystemHelpers(platform::winpath::FileSystem& files,
                                     platform::machine::OsFacts facts)
    : files_(files),
      facts_(std::move(facts)),
      environment_(machineEnvironment(facts_)),
      registrar_(files) {}

std::string HostSystemHelpers::ExpandEnvironmentText(std::string_view text) {
  // The qualifier is needed because the member of the same name hides the free function.
  return setup::ExpandEnvironmentText(text, environment_);
}

bool HostSystemHelpers::ShutdownWindows(std::uint32_t exitFlags) {
  return setup::ShutdownWindows(session_, token_, facts_, exitFlags);
}

bool HostSystemHelpers::RegisterLibrary(std::string_view file, bool registering) {
  return setup::RegisterLibrary(registrar_, files_, file, registering);
}

std::string sessionEndTraceLine(std::uint32_t exitFlags) {
  // The reboot flag is tested as a bit, so a restart combined with other flags still reads
  // "restart".
  return "<SessionEnd flags=\"" + std::to_string(exitFlags) + "\">" +
         ((exitFlags & kExitWindowsReboot) != 0 ? "restart" : "shutdown") + " requested, not done" +
         "</SessionEnd>";
}

std::string sessionEndReport(std::uint32_t exitFlags) {
  return (exitFlags & kExitWindowsReboot) != 0
             ? "the script asked for a restart of the machine; setup never restarts it: "
               "restart it to finish the installation"
             : "the script asked for the session to end (flags " + std::to_string(exitFlags) +
                   "); setup never ends it";
}

}  // namespace setup
