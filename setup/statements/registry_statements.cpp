#include "setup/statements/registry_statements.h"

#include <memory>
#include <string>

#include "platform/registry/registry.h"
#include "setup/interpreter/access_control_services.h"
#include "setup/interpreter/native_log_services.h"
#include "setup/interpreter/statement_table.h"
#include "setup/statements/statement_support.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"

namespace setup {
namespace {

using namespace platform::registry;

/// The context of the installed-product answer.
constexpr std::string_view kProductStateContext = "MsiQueryProductState";

/// Deletes the key p2 with its subkeys: in the 64-bit view (where a key
/// with subkeys stays) when a 64-bit script runs under WOW64, else the
/// whole tree in the view in force.
void deleteKey(Statement& s, HKEY root, const std::string& key) {
  const InterpreterParts& parts = s.parts();
  if (key.empty()) return;
  RegistryHelpers helpers(parts.registry, parts.viewMask);
  std::unique_ptr<SavedKeySecurity> saved = parts.accessControl.SaveRegistryPermissions(root, key);
  if (parts.wow64.IsWow64() && parts.wow64.platform() != kPlatformWin32) {
    DeleteRegistryKey64(parts.registry, root, key);
  } else {
    helpers.RegRemoveKeyTree(root, key);
  }
  // A key that is still there (one with subkeys in the 64-bit view) keeps
  // its own security, not the one the override gave it.
  if (saved && helpers.RegKeyExists(root, key))
    parts.accessControl.RestorePermissions(std::move(saved));
}

void deleteValue(Statement& s, HKEY root, const std::string& key, const std::string& name) {
  const InterpreterParts& parts = s.parts();
  std::unique_ptr<SavedKeySecurity> saved = parts.accessControl.SaveRegistryPermissions(root, key);
  RegistryHelpers(parts.registry, parts.viewMask).RegRemoveValue(root, key, name);
  if (saved) parts.accessControl.RestorePermissions(std::move(saved));
}

void runDeleteRegistry(Statement& s) {
  ScopedRegistryView view(s.parts().wow64);
  HKEY root = scriptRegistryRoot(wholeNumber(s.param(1))).value_or(HKEY_CURRENT_USER);
  std::string key = s.path(2);
  if (TextToBool(s.param(4))) {
    deleteKey(s, root, key);
  } else {
    deleteValue(s, root, key, s.path(3));
  }
}

void runIsMsiSetupInstalled(Statement& s) {
  defineResultVariable(s, 2);
  int state = s.parts().nativeLog.GetProductInstallState(s.path(1));
  std::string target = s.param(2);
  if (target.empty()) return;
  s.variables().SetVariable(target, BoolToText(state == kInstallStateDefault),
                            kProductStateContext);
}

}  // namespace

std::optional<HKEY> scriptRegistryRoot(std::int32_t number) {
  static constexpr HKEY kRoots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
                                    HKEY_USERS, HKEY_CURRENT_CONFIG};
  if (number < 0 || number >= static_cast<std::int32_t>(std::size(kRoots))) return std::nullopt;
  return kRoots[number];
}

void addRegistryStatements(StatementHandlers& handlers) {
  handlers.set("Delete Registry", runDeleteRegistry);
  handlers.set("Is MSI Setup Installed", runIsMsiSetupInstalled);
}

}  // namespace setup
