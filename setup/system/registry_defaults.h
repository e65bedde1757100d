#pragma once
// What every Windows keeps in its registry from its own installation and
// what setup reads there: the program files folders, the boot folder, the
// registered owner and organization, the user's application data folder
// among the shell folders, and the (empty) uninstall, run and run-once keys.
// A fresh machine root has none of it, so the program seeds it from the OS
// facts when it starts: only what is missing is written, so seeding again
// changes nothing, and a value a script or an earlier run changed stays as
// it is.

#include <string_view>

namespace platform::machine {
struct OsFacts;
}
namespace platform::registry {
class Registry;
}

namespace setup {

inline constexpr std::string_view kWindowsCurrentVersionKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
inline constexpr std::string_view kWindowsNtCurrentVersionKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

/// Writes the missing values and keys in every view the machine has; the
/// number of values written. Throws nothing: a value that cannot be written
/// is left out (the store failing).
int seedRegistryDefaults(platform::registry::Registry& registry,
                         const platform::machine::OsFacts& facts);

}  // namespace setup
