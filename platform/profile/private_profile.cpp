/*
 * Reads and edits profile files by loading the text into a ProfileDocument, asking or changing
 * that, and storing the text again if it changed. The value read, the two name lists and the write
 * take the process-wide lock themselves; the remaining calls go through them and add number
 * conversion, buffer layout or a missing argument. The lock is not recursive, so code holding it
 * must not call another of these public functions.
 */
#include "platform/profile/private_profile.h"

#include <mutex>

#include "platform/profile/profile_document.h"

namespace platform::profile {
namespace {

// One read-change-write at a time in the process, as Windows keeps it.
std::mutex& profileMutex() {
  static std::mutex m;
  return m;
}

// Missing and unreadable files both become an empty document here. The write does its own read
// because it has to tell the two apart.
ProfileDocument load(ProfileFiles& files, std::string_view path) {
  return ProfileDocument(files.read(path).value_or(std::string()));
}

std::string_view withoutTrailingSpaces(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// 99 is above every base in use, so a byte that is no digit ends the number just as a digit too
// large for the base does.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The integer conversion Windows applies to a profile value (base chosen by
// the prefix, wrapping at 32 bits).
std::uint32_t leadingInteger(std::string_view s) {
  // Control characters count as blanks too; the unsigned cast keeps bytes above 127 from passing
  // as negative and being skipped.
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  bool minus = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
  unsigned base = 10;
  // A prefix counts only when a letter follows the 0: "08" stays decimal and gives 8, while "0x"
  // alone is consumed and gives 0.
  if (i + 1 < s.size() && s[i] == '0') {
    char p = s[i + 1];
    base = p == 'x' || p == 'X' ? 16 : p == 'o' || p == 'O' ? 8 : p == 'b' || p == 'B' ? 2 : 10;
    if (base != 10) i += 2;
  }
  // Unsigned arithmetic makes the overflow well defined: 4294967297 ends as 1.
  std::uint32_t total = 0;
  for (; i < s.size(); ++i) {
    unsigned d = static_cast<unsigned>(digitValue(s[i]));
    if (d >= base) break;
    total = total * base + d;
  }
  return minus ? 0u - total : total;
}

}  // namespace

std::string getPrivateProfileString(ProfileFiles& files, std::string_view section,
                                    std::string_view key, std::string_view defaultValue,
                                    std::size_t bufferSize, std::string_view path) {
  // Without this, bufferSize - 1 would wrap to the largest size and return the whole text.
  if (bufferSize == 0) return {};
  std::optional<std::string> value;
  {
    std::lock_guard lock(profileMutex());
    value = load(files, path).value(section, key);
  }
  // Presence decides, not content: a value found empty is returned as it is.
  std::string_view text = value ? std::string_view(*value) : withoutTrailingSpaces(defaultValue);
  return std::string(text.substr(0, bufferSize - 1));
}

ProfileBuffer getPrivateProfileStringBuffer(ProfileFiles& files,
                                            std::optional<std::string_view> section,
                                            std::optional<std::string_view> key,
                                            std::string_view defaultValue, std::size_t bufferSize,
                                            std::string_view path) {
  if (!section) return getPrivateProfileSectionNames(files, bufferSize, path);
  if (key)
    return stringBuffer(
        getPrivateProfileString(files, *section, *key, defaultValue, bufferSize, path), bufferSize);
  std::vector<std::string> keys = profileKeyNames(files, *section, path);
  // An empty list would come out as a lone NUL, so the default is laid out as a single string
  // instead.
  if (keys.empty()) return stringBuffer(withoutTrailingSpaces(defaultValue), bufferSize);
  return listBuffer(keys, bufferSize);
}

std::int32_t getPrivateProfileInt(ProfileFiles& files, std::string_view section,
                                  std::string_view key, std::int32_t defaultValue,
                                  std::string_view path) {
  // The empty default makes a missing key and an empty value look alike, and both then give
  // defaultValue. At most 29 bytes of the value are converted.
  std::string text = getPrivateProfileString(files, section, key, "", 30, path);
  if (text.empty()) return defaultValue;
  return static_cast<std::int32_t>(leadingInteger(text));
}

ProfileBuffer getPrivateProfileSectionNames(ProfileFiles& files, std::size_t bufferSize,
                                            std::string_view path) {
  return listBuffer(profileSectionNames(files, path), bufferSize);
}

std::vector<std::string> profileSectionNames(ProfileFiles& files, std::string_view path) {
  std::lock_guard lock(profileMutex());
  return load(files, path).sectionNames();
}

std::vector<std::string> profileKeyNames(ProfileFiles& files, std::string_view section,
                                         std::string_view path) {
  std::lock_guard lock(profileMutex());
  return load(files, path).keyNames(section);
}

bool writePrivateProfileString(ProfileFiles& files, std::string_view section,
                               std::optional<std::string_view> key,
                               std::optional<std::string_view> value, std::string_view path) {
  // Held from the read to the write-back, or two threads setting different keys could each store a
  // copy lacking the other's change.
  std::lock_guard lock(profileMutex());
  std::optional<std::string> old = files.read(path);
  // Going on with an empty document would replace the existing file by just the new key.
  if (!old && files.exists(path)) return false;
  ProfileDocument document(old.value_or(std::string()));
  bool changed = !key     ? document.removeSection(section)
                 : !value ? document.removeKey(section, *key)
                          : document.setValue(section, *key, *value);
  // An unchanged text returns before the write is tried, so setting an equal value succeeds even
  // on a read-only file.
  if (!changed || files.write(path, document.text())) return true;
  // The write truncates before it writes: a full disk leaves the file cut
  // short. The old text fits where it stood, so put it back.
  if (old) files.write(path, *old);
  return false;
}

bool deletePrivateProfileKey(ProfileFiles& files, std::string_view section, std::string_view key,
                             std::string_view path) {
  return writePrivateProfileString(files, section, key, std::nullopt, path);
}

bool deletePrivateProfileSection(ProfileFiles& files, std::string_view section,
                                 std::string_view path) {
  return writePrivateProfileString(files, section, std::nullopt, std::nullopt, path);
}

}  // namespace platform::profile
