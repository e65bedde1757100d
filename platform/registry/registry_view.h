#pragma once
// The 32-bit and 64-bit views of the registry on a 64-bit machine. A 32-bit
// program under WOW64 sees HKLM\SOFTWARE\X at HKLM\SOFTWARE\WOW6432Node\X
// unless it asks for the 64-bit view (KEY_WOW64_64KEY); the class keys
// under HKLM\SOFTWARE\Classes are shared by both views, except the few that
// hold per-bitness registrations (CLSID, Interface, ...), which the 32-bit
// view finds under HKLM\SOFTWARE\WOW6432Node\Classes. HKEY_CLASSES_ROOT is
// HKLM\SOFTWARE\Classes. HKEY_CURRENT_USER has no separate 32-bit view.
// A 32-bit machine has one registry: the view flags are ignored.

#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry_types.h"

namespace platform::registry {

/// The machine and program as the registry sees them (from the OS facts).
struct Bitness {
  bool is64BitOs = true;
  bool wow64 = true;  // the program is 32-bit on a 64-bit machine
};

enum class View { Bits32, Bits64 };

/// The view a program uses without flags: 32-bit under WOW64 and on a
/// 32-bit machine, else 64-bit.
View defaultView(Bitness bitness);

/// The view the flags of `access` ask for, else `inherited`. Nothing when
/// both flags are set (ERROR_INVALID_PARAMETER).
std::optional<View> viewOf(REGSAM access, View inherited);

/// The stored key for a path below a root, as the names of the levels from
/// the stored root ("HKEY_LOCAL_MACHINE", "SOFTWARE", ...). `root` is one of
/// the predefined keys; `levels` are the names below it.
std::vector<std::string> physicalPath(Bitness bitness, View view, HKEY root,
                                      const std::vector<std::string>& levels);

}  // namespace platform::registry
