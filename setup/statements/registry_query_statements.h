#pragma once
// The statements that look into the registry without changing it: "Find
// All Registry", "Read Registry" and "Check Registry". Each runs in the
// script's registry view (the standing 32-bit view comes back at its end,
// also after a failure), defines its result variable p1 first (result
// convention) and stores its result last. The root is p2 as written (a
// number 0 to 4 as for "Delete Registry"; a text that is no number fails
// the statement once the variable is defined; another number names no
// key); the key p3 and the value name p4 are paths.

#include <string>
#include <string_view>

#include "platform/registry/registry_types.h"

namespace setup {

class RegistryHelpers;
class StatementHandlers;

/// The markers of "Check Registry", which "Read Registry" stores as "".
inline constexpr std::string_view kNoKey = "NO$KEY";
inline constexpr std::string_view kNoValue = "NO$VALUE";
inline constexpr std::string_view kUnknownType = "UNKNOWN$TYPE";
inline constexpr std::string_view kReadError = "READ$ERROR";
inline constexpr std::string_view kBinaryValue = "BINARY$VALUE";

/// A value as the two reading statements give it: a string or an
/// expandable string as stored (up to its first NUL), a double word as
/// signed decimal, binary data as two upper-case hexadecimal digits a byte,
/// a multi-string as its strings joined by "$NEWLINE$"; "NO$KEY" for a key
/// that cannot be opened for reading, "NO$VALUE" for a value it lacks,
/// "UNKNOWN$TYPE" for any other type, "READ$ERROR" when a read fails after
/// that. The key and the value name are passed apart, so a name holding
/// "\" reads its own value.
std::string readValueText(RegistryHelpers& helpers, platform::registry::HKEY root,
                          std::string_view key, std::string_view name);

/// "Find All Registry": the names of the subkeys (p4 true) or of the
/// values ("(Default)" for the default value) of the key, in the
/// registry's order, joined by "$NEWLINE$"; "" for a key that cannot be
/// opened. "Read Registry": readValueText, a marker stored as "". "Check
/// Registry": readValueText with its markers.
void addRegistryQueryStatements(StatementHandlers& handlers);

}  // namespace setup
