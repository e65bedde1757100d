#pragma once
// The rule that names the machine root from the process's environment. It
// is header-only over the standard library and POSIX, so that the libraries
// setup writes out and loads, and the programs it starts, apply the very
// rule the programs apply without linking anything of theirs.
//
// In order: KEVARUN_MACHINE_ROOT when set and not empty (a relative value is
// made absolute against the current folder); else $XDG_DATA_HOME when
// absolute, or the home folder ($HOME when absolute, else the user's entry
// of the password database) followed by "/.local/share", followed by
// "/kevarun-machine". The root is absolute and lexically normal, without a
// trailing slash. A root that would be the host's "/" (KEVARUN_MACHINE_ROOT
// "/", "//", "/x/.."), or that has nowhere to be (no home folder), is none:
// nothing is ever mapped onto the real "/".

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::machine {

/// The machine root the environment names, or why there is none.
struct MachineRootChoice {
  std::string root;    // "" when there is none
  std::string whyNot;  // set when there is none
};

/// `path` absolute (against the current folder), lexically normal, without
/// a trailing slash; "" for "" and for a path that is "/".
inline std::string cleanMachineRoot(std::string_view path) {
  if (path.empty()) return {};
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return {};
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s == "/" ? std::string() : s;
}

/// The root below the user's data folder; "" without a home folder.
inline std::string dataFolderMachineRoot() {
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    data = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    data = std::string(home) + "/.local/share";
  } else if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && *pw->pw_dir == '/') {
    data = std::string(pw->pw_dir) + "/.local/share";
  } else {
    return {};
  }
  return cleanMachineRoot(data + "/kevarun-machine");
}

/// The machine root by the rule above.
inline MachineRootChoice machineRootOfEnvironment() {
  if (const char* named = std::getenv("KEVARUN_MACHINE_ROOT"); named && *named) {
    std::string root = cleanMachineRoot(named);
    if (root.empty())
      return {{},
              "KEVARUN_MACHINE_ROOT=" + std::string(named) + " names the host's own root folder"};
    return {root, {}};
  }
  std::string root = dataFolderMachineRoot();
  if (root.empty())
    return {{}, "KEVARUN_MACHINE_ROOT is not set and there is no home folder to keep one in"};
  return {root, {}};
}

}  // namespace platform::machine
