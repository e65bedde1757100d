#pragma once
// ODBC data sources, as the ODBC installer's data-source configuration
// (`SQLConfigDataSource`) keeps them in the registry: the drivers under
// HKLM\SOFTWARE\ODBC\ODBCINST.INI\<driver> (value "Driver": the driver's
// library), the data sources under SOFTWARE\ODBC\ODBC.INI\<name> of
// HKEY_CURRENT_USER (user sources) or HKEY_LOCAL_MACHINE (system sources),
// each with its driver's library and its attributes as string values, and
// listed by name with the driver's name under ...\ODBC.INI\ODBC Data
// Sources. The registry is the machine's, in the 32-bit program's own view.

#include <cstdint>
#include <string_view>

namespace platform::registry {
class Registry;
}

namespace setup {

class SystemLibraries;

// The requests of SQLConfigDataSource that setup makes.
inline constexpr std::uint16_t ODBC_ADD_DSN = 1;
inline constexpr std::uint16_t ODBC_REMOVE_DSN = 3;
inline constexpr std::uint16_t ODBC_ADD_SYS_DSN = 4;
inline constexpr std::uint16_t ODBC_REMOVE_SYS_DSN = 6;

inline constexpr std::string_view kOdbcDriversKey = "SOFTWARE\\ODBC\\ODBCINST.INI";
inline constexpr std::string_view kOdbcSourcesKey = "SOFTWARE\\ODBC\\ODBC.INI";
inline constexpr std::string_view kOdbcSourceListKey = "SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources";

/// `ConfigureOdbcDataSource`: `attributes` is the attribute block:
/// "NAME=value" texts each ended by a NUL, the block by a second NUL, with
/// "DSN=" and the data source's name among them. False when the ODBC
/// installer is missing, for a request other than the four above, when the
/// driver is not registered, for a missing or invalid data source name (one
/// longer than 32 characters or holding one of []{}(),;?*=!@\), for the
/// removal of a data source that does not exist, and when the registry
/// cannot be written. An added data source replaces one of that name.
bool ConfigureOdbcDataSource(platform::registry::Registry& registry,
                             const SystemLibraries& libraries, std::uint32_t window,
                             std::uint16_t request, std::string_view driver,
                             std::string_view attributes);

}  // namespace setup
