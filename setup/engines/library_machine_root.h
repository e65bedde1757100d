#pragma once
// The machine root as a library that setup writes out and loads finds it:
// a separate shared object sees none of setup's state, only the process
// environment. The environment variable KEVARUN_MACHINE_ROOT (ignored when
// empty or naming "/"; a relative value is made absolute), else
// $XDG_DATA_HOME (when absolute) or ~/.local/share, followed by
// "/kevarun-machine": as platform/machine finds it for the programs.
// Standard library only.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace setup {

inline std::string libraryMachineRoot() {
  if (const char* env = std::getenv("KEVARUN_MACHINE_ROOT"); env && *env && std::string(env) != "/")
    return std::filesystem::absolute(env).string();
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
    return std::string(data) + "/kevarun-machine";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/share/kevarun-machine";
}

}  // namespace setup
