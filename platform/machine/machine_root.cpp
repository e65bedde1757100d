/*
 * Finds the host folder that stands for the machine and translates paths between it and their
 * Windows form. A scoped override, kept in globals under a mutex, wins over the environment rule,
 * which wins over the data folder and then the temporary folder. The mapping functions take the
 * root as an argument and touch no shared state.
 */
#include "platform/machine/machine_root.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "platform/machine/machine_root_rule.h"
#include "platform/text/codepage.h"

namespace platform::machine {
namespace {

std::mutex overrideMutex;
std::string overrideRoot;  // guarded by overrideMutex; empty: none
bool hasOverride = false;  // guarded by overrideMutex

std::string defaultRoot() {
  if (MachineRootChoice choice = machineRootOfEnvironment(); !choice.root.empty())
    return choice.root;
  // The bridge runs on regardless: a KEVARUN_MACHINE_ROOT of "/" is passed
  // over, and without a home folder the temporary folder stands for it.
  if (std::string root = dataFolderMachineRoot(); !root.empty()) return root;
  return cleanMachineRoot(std::filesystem::temp_directory_path().string() +
                          "/.local/share/kevarun-machine");
}

}  // namespace

std::string machineRoot() {
  {
    // The inner block releases the lock before the environment and the password database are read.
    std::lock_guard<std::mutex> lock(overrideMutex);
    if (hasOverride) return overrideRoot;
  }
  return defaultRoot();
}

ScopedMachineRoot::ScopedMachineRoot(std::string hostPath) {
  if (hostPath.empty()) throw std::invalid_argument("machine root: empty path");
  std::string root = cleanMachineRoot(hostPath);
  if (root.empty()) throw std::invalid_argument("machine root: \"/\" is not allowed");
  // Both checks come before the lock and the globals, so a constructor that throws leaves the
  // override in force as it was; no destructor runs for such an object.
  std::lock_guard<std::mutex> lock(overrideMutex);
  previous_ = overrideRoot;
  hadPrevious_ = hasOverride;
  overrideRoot = root;
  hasOverride = true;
}

ScopedMachineRoot::~ScopedMachineRoot() {
  std::lock_guard<std::mutex> lock(overrideMutex);
  overrideRoot = previous_;
  hasOverride = hadPrevious_;
}

std::string driveFolder(char letter, std::string_view root) {
  // Folder names use lower case, so 'C' and 'c' both give "/drive_c" on a case-sensitive host.
  char lower = (letter >= 'A' && letter <= 'Z') ? static_cast<char>(letter - 'A' + 'a') : letter;
  return std::string(root) + "/drive_" + lower;
}

std::string uncFolder(std::string_view root) {
  return std::string(root) + "/unc";
}

std::string windowsFormOfHostPath(std::string_view hostPath, std::string_view root) {
  auto below = [&](std::string_view folder) -> std::optional<std::string_view> {
    if (hostPath.size() < folder.size() || hostPath.substr(0, folder.size()) != folder)
      return std::nullopt;
    std::string_view rest = hostPath.substr(folder.size());
    // The match must end at a path separator: "/m/drive_cx/a" starts with "/m/drive_c", but its
    // rest "x/a" does not begin with '/', so it is refused.
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    return rest;
  };
  auto backslashed = [](std::string_view s) {
    std::string out = platform::text::fromUtf8(s);
    for (char& c : out)
      if (c == '/') c = '\\';
    return out;
  };
  std::string drivePrefix = std::string(root) + "/drive_";
  if (hostPath.size() > drivePrefix.size() &&
      hostPath.substr(0, drivePrefix.size()) == drivePrefix) {
    char letter = hostPath[drivePrefix.size()];
    if (letter >= 'a' && letter <= 'z') {
      if (auto rest = below(driveFolder(letter, root))) {
        std::string out(1, static_cast<char>(letter - 'a' + 'A'));
        out += ':';
        // A bare drive folder has an empty rest and gets a backslash, because "C:" alone would
        // mean the current folder of that drive.
        out += rest->empty() ? std::string("\\") : backslashed(*rest);
        return out;
      }
    }
  }
  // A rest of "" or "/" names no server, so "<root>/unc" itself falls through and stays a host
  // path.
  if (auto rest = below(uncFolder(root)); rest && rest->size() > 1) {
    // The rest brings one leading slash: "/srv/sh/x" becomes "\srv\sh\x", and the added backslash
    // completes the "\\" of a UNC path.
    return "\\" + backslashed(*rest);
  }
  return platform::text::fromUtf8(hostPath);
}

}  // namespace platform::machine
