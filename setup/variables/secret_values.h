#pragma once
// The one rule that keeps secrets out of every trace: the values of the
// variables and properties whose names mark them as secret are masked.
// A name is secret when it contains PASSWORD, PASSWD, PWD or SECRET
// (ignoring case), or when it is listed in MSIHIDDENPROPERTIES (names
// separated by ";", ignoring case). The trace log applies the rule to every
// line it writes (maskSecretAssignments); the writers of name and value
// lists apply it to each pair (maskSecretPairs). Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace setup {

/// What a trace shows in place of a secret value (its length hidden too).
inline constexpr std::string_view kMaskedValue = "********";
/// The variable listing further names whose values are hidden.
inline constexpr std::string_view kHiddenPropertiesVariable = "MSIHIDDENPROPERTIES";

/// Whether `name` marks its value as secret; `hiddenNames` is the value of
/// MSIHIDDENPROPERTIES.
bool isSecretName(std::string_view name, std::string_view hiddenNames);

/// The value as a trace may show it: kMaskedValue for a secret name.
std::string traceableValue(std::string_view name, std::string_view value,
                           std::string_view hiddenNames);

/// The text with the value of every NAME=VALUE in it masked where NAME is
/// secret. NAME is the run of letters, digits, "_" and "." before the "=";
/// VALUE runs to the next blank, or, when it starts with a double quote,
/// to its closing quote (a doubled quote inside it is one quote).
std::string maskSecretAssignments(std::string_view text, std::string_view hiddenNames);

/// Name and value lines in turn (name, value, name, value...) with every
/// secret value masked; a last name without value stays as it is.
std::vector<std::string> maskSecretPairs(std::vector<std::string> pairs,
                                         std::string_view hiddenNames);

}  // namespace setup
