#pragma once
// The machine's shortcut files (".lnk"): what Windows keeps in a shell link,
// stored under the machine root in a text format of our own. The first line
// is "[ShellLink]"; then one "Name=value" line per field, and one
// "Property={format id},<id>,<value type>,<value>" line per shell property
// set on the link. Percent signs, line breaks and commas inside a value are
// written as "%25", "%0D", "%0A" and "%2C", so a field may hold any text.
// Thread-safe as the file system is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::winpath {
class FileSystem;
}

namespace setup {

/// The format identifier of the application user model properties.
inline constexpr std::string_view kAppUserModelFormatId = "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}";
/// Their property identifiers.
inline constexpr std::uint32_t kAppUserModelId = 5;
inline constexpr std::uint32_t kAppUserModelExcludeFromShowInNewInstall = 8;
inline constexpr std::uint32_t kAppUserModelPreventPinning = 9;
inline constexpr std::uint32_t kAppUserModelStartPinOption = 12;
/// Value types (VT_*) of the properties.
inline constexpr std::uint16_t kVtBool = 11;
inline constexpr std::uint16_t kVtUi4 = 19;
inline constexpr std::uint16_t kVtLpwstr = 31;
/// The data-list flag of a link that runs as administrator (SLDF_RUNAS_USER).
inline constexpr std::uint32_t kLinkRunAsUser = 0x2000;

/// One shell property of a link: VT_BOOL as "-1" / "0", VT_UI4 as a
/// decimal number, VT_LPWSTR as the text.
struct ShellProperty {
  std::string formatId;
  std::uint32_t id = 0;
  std::uint16_t type = 0;
  std::string value;
  bool operator==(const ShellProperty&) const = default;
};

/// The fields of a shell link.
struct ShellLink {
  std::string target;
  std::string arguments;
  std::string workingDirectory;
  std::string description;
  std::string iconLocation;
  int iconIndex = 0;
  int showCommand = 1;  // SW_SHOWNORMAL
  std::uint16_t hotkey = 0;
  std::uint32_t dataFlags = 0;  // SLDF_*
  std::vector<ShellProperty> properties;

  /// The property of that key, or null.
  const ShellProperty* property(std::string_view formatId, std::uint32_t id) const;
  /// Sets (adds or replaces) a property.
  void setProperty(ShellProperty property);
  bool operator==(const ShellLink&) const = default;
};

/// The text of a link file.
std::string formatShellLink(const ShellLink& link);
/// The link of a text; nothing when it is not a link file of this store
/// (no "[ShellLink]" first line, a line without "=", a bad number).
std::optional<ShellLink> parseShellLink(std::string_view text);

/// Link files by Windows path.
class ShortcutStore {
 public:
  /// `files` must outlive the store.
  explicit ShortcutStore(platform::winpath::FileSystem& files) : files_(files) {}

  /// The link in the file; nothing when it is missing or no link file.
  std::optional<ShellLink> read(std::string_view path);
  /// Writes the whole file at once. Throws the file layer's errors.
  void write(std::string_view path, const ShellLink& link);
  /// Renames a link file (MoveFile). Throws the file layer's errors.
  void move(std::string_view from, std::string_view to);

 private:
  platform::winpath::FileSystem& files_;
};

}  // namespace setup
