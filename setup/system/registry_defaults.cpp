/*
 * Fills a registry with the values and keys that a Windows installation leaves behind. For each
 * view, seedRegistryDefaults takes the list from valuesOf and writes what is absent through
 * RegistryHelpers, then creates the keys of keysOf directly on the Registry. The view is passed
 * twice, once in a mask for the helpers and once in the access flags for the keys, and both must
 * name the same half.
 */
#include "setup/system/registry_defaults.h"

#include <string>
#include <vector>

#include "platform/machine/os_facts.h"
#include "platform/registry/registry.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/shell_folders.h"

namespace setup {
namespace {

using namespace platform::registry;

struct DefaultValue {
  HKEY root;
  std::string key;
  std::string name;
  std::string text;
};

constexpr std::string_view kProgramFiles = "C:\\Program Files";
constexpr std::string_view kProgramFilesX86 = "C:\\Program Files (x86)";
constexpr std::string_view kCommonFiles = "\\Common Files";

/// The values of one view: `bits32` is the 32-bit view of a 64-bit machine.
std::vector<DefaultValue> valuesOf(const platform::machine::OsFacts& facts, bool bits32) {
  const std::string version(kWindowsCurrentVersionKey);
  // The NT family keeps the owner under the "Windows NT" key, Windows 9x under the plain one.
  const std::string ownerKey(facts.platformNt ? kWindowsNtCurrentVersionKey
                                              : kWindowsCurrentVersionKey);
  // The program files folder a program of the view's bitness is given.
  std::string programFiles(bits32 ? kProgramFilesX86 : kProgramFiles);
  std::vector<DefaultValue> values = {
      {HKEY_LOCAL_MACHINE, ownerKey, "RegisteredOwner", facts.registeredOwner},
      {HKEY_LOCAL_MACHINE, ownerKey, "RegisteredOrganization", facts.registeredOrganization},
      {HKEY_LOCAL_MACHINE, version, "ProgramFilesDir", programFiles},
      {HKEY_LOCAL_MACHINE, version, "CommonFilesDir", programFiles + std::string(kCommonFiles)},
      {HKEY_LOCAL_MACHINE, version + "\\Setup", "BootDir", "C:\\"},
  };
  // These four are the same in both views, so a program of either bitness can find the other's
  // folders.
  if (facts.is64BitOs) {
    const std::string x86(kProgramFilesX86);
    const std::string w64(kProgramFiles);
    values.push_back({HKEY_LOCAL_MACHINE, version, "ProgramFilesDir (x86)", x86});
    values.push_back({HKEY_LOCAL_MACHINE, version, "CommonFilesDir (x86)", x86 + std::string(kCommonFiles)});
    values.push_back({HKEY_LOCAL_MACHINE, version, "ProgramW6432Dir", w64});
    values.push_back({HKEY_LOCAL_MACHINE, version, "CommonW6432Dir", w64 + std::string(kCommonFiles)});
  }
  // A folder without a default is left out instead of being stored as an empty text.
  if (auto appData = defaultShellFolder(0x1A, facts)) {
    values.push_back(
        {HKEY_CURRENT_USER, version + "\\Explorer\\Shell Folders", "AppData", *appData});
  }
  return values;
}

/// The keys that exist on every machine, values or not.
std::vector<std::pair<HKEY, std::string>> keysOf() {
  const std::string version(kWindowsCurrentVersionKey);
  std::vector<std::pair<HKEY, std::string>> keys;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const char* leaf : {"\\Uninstall", "\\Run", "\\RunOnce"}) keys.emplace_back(root, version + leaf);
  }
  // The usage counts of shared files: an uninstall empties it, never removes it.
  keys.emplace_back(HKEY_LOCAL_MACHINE, version + "\\SharedDlls");
  return keys;
}

}  // namespace

int seedRegistryDefaults(Registry& registry, const platform::machine::OsFacts& facts) {
  int written = 0;
  std::vector<DWORD> views = {KEY_WOW64_64KEY};
  if (facts.is64BitOs) views.push_back(KEY_WOW64_32KEY);
  for (DWORD view : views) {
    // A local mask keeps the seeding from changing the view that the rest of the run uses.
    RegistryViewMask mask;
    mask.set(view);
    RegistryHelpers helpers(registry, mask);
    for (const DefaultValue& v : valuesOf(facts, view == KEY_WOW64_32KEY && facts.is64BitOs)) {
      // Only the name is tested, so an existing value stays whatever its type or data.
      if (helpers.RegValueExists(v.root, v.key, v.name)) continue;
      // A failed write is not counted and does not stop the others.
      if (helpers.RegPutString(v.root, v.key, v.name, v.text)) ++written;
    }
    for (const auto& [root, key] : keysOf()) {
      HKEY handle = 0;
      // Creating a key that exists just opens it, so its contents stay.
      if (registry.RegCreateKeyExA(root, key, REG_OPTION_NON_VOLATILE, KEY_WRITE | view, &handle) ==
          ERROR_SUCCESS)
        registry.RegCloseKey(handle);
    }
  }
  return written;
}

}  // namespace setup
