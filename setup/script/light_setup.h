#pragma once
// "Run Light Mode Setup" and small system queries of single statements.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winpath/file_system.h"

namespace setup {

/// `BuildLightSetup`: turns the payload file F into a setup program: F + ".to"
/// gets the running program's image (`programPath`, without any payload it
/// carries) followed by F's content and execute bits; then F becomes
/// F + ".nox" and F + ".to" becomes F. True when the new program is in
/// place. On any failure (a file that cannot be read or written, an
/// existing F + ".nox", a rename that fails) the temporary file is removed,
/// F is left as it was (moved back when the second rename failed), and the
/// result is false.
bool BuildLightSetup(platform::winpath::FileSystem& fs, std::string_view programPath,
                     std::string_view payloadFile);

/// `GetEnvironmentBlockText`: the process environment, NAME=VALUE entries
/// in the system code page, joined by "$NEWLINE$".
std::string GetEnvironmentBlockText();
/// The joining of GetEnvironmentBlockText.
std::string joinEnvironmentEntries(const std::vector<std::string>& entries);

/// Reads a string value under HKEY_LOCAL_MACHINE (key path, value name);
/// nothing when the key or the value is missing or cannot be read.
using MachineStringReader =
    std::function<std::optional<std::string>(std::string_view key, std::string_view value)>;
/// `GetInternetExplorerVersion`: "Version" of
/// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Internet Explorer, or "".
std::string GetInternetExplorerVersion(const MachineStringReader& readMachineString);

/// `GetPhysicalMemoryMB`: the total physical memory in MB, rounded to the
/// nearest integer, halves to the even neighbour.
std::int64_t GetPhysicalMemoryMB();
/// The rounding of GetPhysicalMemoryMB.
std::int64_t bytesToRoundedMegabytes(std::uint64_t bytes);

}  // namespace setup
