/*
 * Turns one uninstall entry of the registry into the folder of the program it starts. A missing
 * entry, a command without a folder and a raised exception all end in the same empty string, so a
 * caller has one case to test.
 */
#include "setup/interpreter/installed_setup_folder.h"

#include <exception>
#include <string_view>

#include "platform/machine/os_facts.h"
#include "platform/registry/registry_types.h"
#include "setup/interpreter/interpreter_parts.h"
#include "setup/interpreter/predefined_variables.h"
#include "setup/script/engine_globals.h"
#include "setup/system/file_helpers.h"
#include "setup/system/registry_helpers.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {

namespace {
constexpr std::string_view kUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
}  // namespace

std::string InstalledSetupFolder(const InterpreterParts& parts) {
  const ScriptVariables& vars = parts.globals.variables;
  try {
    RegistryHelpers registry(parts.registry, parts.viewMask);
    auto root = TextToBool(vars.GetVariable("ALLUSERS")) || !platform::machine::osFacts().platformNt
                    ? platform::registry::HKEY_LOCAL_MACHINE
                    : platform::registry::HKEY_CURRENT_USER;
    auto value = registry.RegGetString(root, std::string(kUninstallKey) + vars.GetVariable("TITLE"),
                                       "UninstallString");
    if (!value) return {};
    std::string command = value.value;
    // With "C:\Cache\setup.exe" /x the first step leaves C:\Cache\setup.exe" /x, and the next cuts
    // at the remaining quote, dropping the argument too. A value without quotes passes unchanged.
    if (std::size_t quote = command.find('"'); quote != std::string::npos) command.erase(quote, 1);
    if (std::size_t quote = command.find('"'); quote != std::string::npos) command.erase(quote);
    std::string folder = folderOfPath(command);
    // Tested first, so that "no folder" stays empty whatever a backslash would make of it.
    return folder.empty() ? std::string() : AddBackslash(folder);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace setup
