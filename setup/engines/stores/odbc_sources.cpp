/*
 * Adds or removes one ODBC data source in the registry, checking the whole request before the
 * first write, so a refused one leaves the registry as it was. The driver is looked up under
 * HKEY_LOCAL_MACHINE for user and system sources alike; only the source's own key and its entry in
 * the source list follow the request's root. The attribute block is split into pairs once, which
 * supply first the source's name and then its values.
 */
#include "setup/engines/stores/odbc_sources.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/text/casefold.h"
#include "setup/engines/system/system_libraries.h"
#include "setup/system/registry_helpers.h"

namespace setup {
namespace {

using platform::registry::HKEY_CURRENT_USER;
using platform::registry::HKEY_LOCAL_MACHINE;

constexpr std::size_t kMaxDsnLength = 32;
constexpr std::string_view kInvalidDsnCharacters = "[]{}(),;?*=!@\\";

/// The "NAME=value" pairs of an attribute block, up to its end.
std::vector<std::pair<std::string, std::string>> attributePairs(std::string_view block) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!block.empty()) {
    std::size_t end = block.find('\0');
    std::string_view item = block.substr(0, end);
    // An empty item is the block's closing NUL: "DSN=A\0Database=x\0\0" yields two pairs and stops
    // here.
    if (item.empty()) break;
    std::size_t eq = item.find('=');
    // Split at the first "=", so a value may hold more of them; an item without one becomes a name
    // with an empty value.
    pairs.emplace_back(std::string(item.substr(0, eq)),
                       eq == std::string_view::npos ? "" : std::string(item.substr(eq + 1)));
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return pairs;
}

// The name becomes the last part of a registry key path, where a backslash would open a further
// level.
bool validDsn(const std::string& name) {
  return !name.empty() && name.size() <= kMaxDsnLength &&
         name.find_first_of(kInvalidDsnCharacters) == std::string::npos;
}

}  // namespace

bool ConfigureOdbcDataSource(platform::registry::Registry& registry,
                             const SystemLibraries& libraries, std::uint32_t,
                             std::uint16_t request, std::string_view driver,
                             std::string_view attributes) {
  if (!libraries.hasEntry(kOdbcInstaller, kSqlConfigDataSource)) return false;
  bool adding = request == ODBC_ADD_DSN || request == ODBC_ADD_SYS_DSN;
  bool removing = request == ODBC_REMOVE_DSN || request == ODBC_REMOVE_SYS_DSN;
  if (!adding && !removing) return false;
  auto root = request == ODBC_ADD_SYS_DSN || request == ODBC_REMOVE_SYS_DSN ? HKEY_LOCAL_MACHINE
                                                                            : HKEY_CURRENT_USER;
  RegistryViewMask ownView;
  RegistryHelpers helpers(registry, ownView);
  const std::string driverKey = std::string(kOdbcDriversKey) + "\\" + std::string(driver);
  // An empty driver is refused by itself, since driverKey would then end in a bare backslash and
  // name no driver.
  if (driver.empty() || !helpers.RegKeyExists(HKEY_LOCAL_MACHINE, driverKey)) return false;

  auto pairs = attributePairs(attributes);
  std::string dsn;
  for (const auto& [name, value] : pairs) {
    // When DSN occurs more than once, the last one counts.
    if (platform::text::equalsNoCaseAscii(name, "DSN")) dsn = value;
  }
  if (!validDsn(dsn)) return false;
  const std::string sourceKey = std::string(kOdbcSourcesKey) + "\\" + dsn;

  if (removing) {
    if (!helpers.RegKeyExists(root, sourceKey)) return false;
    helpers.RegRemoveValue(root, kOdbcSourceListKey, dsn);
    return helpers.RegRemoveKey(root, sourceKey).ok;
  }
  std::string library = helpers.RegGetString(HKEY_LOCAL_MACHINE, driverKey, "Driver").value;
  // The old key goes first, or attributes missing from the new block would survive from the
  // earlier source.
  if (helpers.RegKeyExists(root, sourceKey)) helpers.RegRemoveKey(root, sourceKey);
  bool ok = helpers.RegPutString(root, sourceKey, "Driver", library).ok;
  for (const auto& [name, value] : pairs) {
    // DSN is already the key's name and is not stored as a value. The write stands before "&& ok"
    // so that one failure does not skip the remaining attributes.
    if (!platform::text::equalsNoCaseAscii(name, "DSN") && !name.empty())
      ok = helpers.RegPutString(root, sourceKey, name, value).ok && ok;
  }
  return helpers.RegPutString(root, kOdbcSourceListKey, dsn, driver).ok && ok;
}

}  // namespace setup
