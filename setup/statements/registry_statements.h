#pragma once
// The registry statements that act at once, on either engine route and
// without an undo entry: "Delete Registry" and "Is MSI Setup Installed".
// (Writing a value is deferred to "Apply Changes".)

#include <cstdint>
#include <optional>

#include "platform/registry/registry_types.h"

namespace setup {

class StatementHandlers;

/// The root a script names by number: 0 HKEY_CLASSES_ROOT, 1
/// HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 3 HKEY_USERS, 4
/// HKEY_CURRENT_CONFIG; nothing for any other number.
std::optional<platform::registry::HKEY> scriptRegistryRoot(std::int32_t number);

/// "Delete Registry": in the script's registry view, below the root p1
/// (HKEY_CURRENT_USER for a number outside 0 to 4; a text that is no
/// number fails the statement), deletes the key p2 (a path) with its
/// subkeys when p4 is true, else its value p3 (a path; the key is never
/// made). Under WOW64 with a 64-bit platform the key goes in the 64-bit
/// view and only when it has no subkeys. The key's security is saved (the
/// permission override) before and put back after a value's delete, and
/// after a key's delete that left the key in place. A missing key or value
/// is no failure; the empty key path deletes nothing (a root is never
/// emptied).
/// "Is MSI Setup Installed": the variable p2 (result convention; the set's
/// context "MsiQueryProductState") becomes "TRUE" when the product p1 (a
/// path) is installed (`GetProductInstallState` 5), else "FALSE".
void addRegistryStatements(StatementHandlers& handlers);

}  // namespace setup
