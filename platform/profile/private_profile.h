#pragma once
// The Windows private-profile functions (GetPrivateProfileStringA and
// friends) over a ProfileFiles. Each call reads the whole file, and a write
// writes it back whole; the text rules are those of profile_document.h.
//
// A missing or unreadable file reads as empty. Calls may come from any
// thread: as on Windows, one process-wide lock keeps a read-change-write of
// one call from interleaving with another's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/profile_buffer.h"
#include "platform/profile/profile_files.h"

namespace platform::profile {

/// GetPrivateProfileStringA for one key: the value (blanks around it and one
/// pair of enclosing quotes removed) or, when the file, the section or the
/// key is missing, `defaultValue` without its trailing spaces (quotes kept);
/// cut to `bufferSize` - 1 bytes, as the caller's buffer receives it. The
/// result's size is the count the Windows call returns.
std::string getPrivateProfileString(ProfileFiles& files, std::string_view section,
                                    std::string_view key, std::string_view defaultValue,
                                    std::size_t bufferSize, std::string_view path);

/// GetPrivateProfileStringA with every form of its arguments:
/// - no section: the section names (as getPrivateProfileSectionNames);
/// - a section and no key: the key names of the section, or the default as a
///   plain string when the section is missing or has no key;
/// - both: as getPrivateProfileString.
ProfileBuffer getPrivateProfileStringBuffer(ProfileFiles& files,
                                            std::optional<std::string_view> section,
                                            std::optional<std::string_view> key,
                                            std::string_view defaultValue, std::size_t bufferSize,
                                            std::string_view path);

/// GetPrivateProfileIntA: `defaultValue` when the key is missing or its value
/// is empty; otherwise the leading number of the value read as Windows does
/// (blanks skipped, an optional + or -, then "0x" hexadecimal, "0o" octal,
/// "0b" binary or decimal digits up to the first other byte; no digits give
/// 0, so a word gives 0, not the default; overflow wraps at 32 bits). The
/// value is read through a buffer of 30 bytes, as Windows does.
std::int32_t getPrivateProfileInt(ProfileFiles& files, std::string_view section,
                                  std::string_view key, std::int32_t defaultValue,
                                  std::string_view path);

/// GetPrivateProfileSectionNamesA: the section names as a NUL-separated list
/// cut to the buffer (profile_buffer.h).
ProfileBuffer getPrivateProfileSectionNames(ProfileFiles& files, std::size_t bufferSize,
                                            std::string_view path);

/// The section names in file order (duplicates included), uncut.
std::vector<std::string> profileSectionNames(ProfileFiles& files, std::string_view path);

/// The key names of the first section `section` in file order, uncut; empty
/// when the file or the section is missing.
std::vector<std::string> profileKeyNames(ProfileFiles& files, std::string_view section,
                                         std::string_view path);

/// WritePrivateProfileStringA:
/// - key and value: sets the key (ProfileDocument::setValue), creating the
///   file, the section or the key as needed;
/// - key and no value: deletes the key (ProfileDocument::removeKey);
/// - no key: deletes the section (ProfileDocument::removeSection).
/// The file is written only when its text changed; every byte the change is
/// not about stays as it was. True when done (also when there was nothing to
/// change or delete); false when the file could not be written, or exists
/// but could not be read (it is then left alone).
bool writePrivateProfileString(ProfileFiles& files, std::string_view section,
                               std::optional<std::string_view> key,
                               std::optional<std::string_view> value, std::string_view path);

/// writePrivateProfileString with no value.
bool deletePrivateProfileKey(ProfileFiles& files, std::string_view section, std::string_view key,
                             std::string_view path);

/// writePrivateProfileString with no key.
bool deletePrivateProfileSection(ProfileFiles& files, std::string_view section,
                                 std::string_view path);

}  // namespace platform::profile
